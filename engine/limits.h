// The engine's time limits and the schedule of reconnects built on them,
// shared by both back ends; free of the media framework and of any clock of
// its own, so they are tested directly (tests/engine/limits_test.cpp).
#pragma once

#include <chrono>
#include <cstdint>

// Time limits of opening and playing. Tests shorten them through the
// environment (ReadEngineLimits).
struct EngineLimits {
    unsigned OpenMs = 15000;  // an open gives up after this
    // A stream that dropped is tried again every FirstRetryMs while the
    // outage is younger than YoungOutageMs, so a station back on air is
    // heard at once; after that the pauses double from BackoffMs up to
    // LongestRetryMs. Every pause is spread by RetrySpreadPercent either way,
    // so many players don't come back in step.
    unsigned FirstRetryMs = 1000;
    unsigned YoungOutageMs = 60000;
    unsigned BackoffMs = 2000;
    unsigned LongestRetryMs = 30000;
    unsigned EndGraceMs = 1500;   // an end of stream with no new chain within this is the end
    unsigned WatchdogMs = 15000;  // play requested and no audio at the sink this long: reconnect
    unsigned SteadyMs = 5000;     // audio still flowing this long after the first buffer of a
                                  // connection ends the outage: the next drop starts afresh
};

inline constexpr unsigned RetrySpreadPercent = 20;

// The limits, with VELNOR_ENGINE_OPEN_MS, VELNOR_ENGINE_RETRY_MS,
// VELNOR_ENGINE_YOUNG_OUTAGE_MS, VELNOR_ENGINE_BACKOFF_MS,
// VELNOR_ENGINE_LONGEST_RETRY_MS, VELNOR_ENGINE_WATCHDOG_MS and
// VELNOR_ENGINE_STEADY_MS from the environment where set to a number of
// milliseconds from 1 to 3600000; anything else keeps the default.
EngineLimits ReadEngineLimits();

// Where a sound's reconnects stand: one per sound, kept by the thread that
// reconnects it.
struct ReconnectSchedule {
    bool Dropped = false;                             // an outage is under way
    std::chrono::steady_clock::time_point DroppedAt;  // when it began
    unsigned BackoffMs = 0;                           // the last backed-off pause, 0 before one
    uint32_t Random = 0;                              // the spread's generator; 0: not seeded yet
};

// The pause before the next try of a stream found dropped (or failed again)
// at now; the first call of an outage marks its start. A schedule not
// seeded yet is seeded from the system's random source.
unsigned NextReconnectPause(ReconnectSchedule* schedule, const EngineLimits& limits,
                            std::chrono::steady_clock::time_point now);

// Ends the outage (audio flowed steadily, the sound was opened anew or
// stopped): the next drop starts one afresh. The seed stays.
void ResetReconnects(ReconnectSchedule* schedule);
