// The engine's time limits from the environment, and the reconnect
// schedule.
#include "engine/limits.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <random>
#include <string_view>

namespace {

// A limit from the environment in milliseconds, or fallback.
unsigned LimitFromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    const std::string_view digits(text);
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole text, so "500ms", " 500" and "+500" all give the fallback, as
    // does a value too large for the type.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1 ||
        value > 3600000)
        return fallback;
    return static_cast<unsigned>(value);
}

// The next number of a xorshift generator: enough to spread pauses.
uint32_t NextRandom(uint32_t* state) {
    uint32_t x = *state;
    // These shifts never turn a nonzero state into 0, but a state of 0 would stay 0 for good.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

}  // namespace

EngineLimits ReadEngineLimits() {
    // Starts from the defaults, which double as fallbacks below; EndGraceMs has no variable and
    // keeps its own.
    EngineLimits limits;
    limits.OpenMs = LimitFromEnvironment("VELNOR_ENGINE_OPEN_MS", limits.OpenMs);
    limits.FirstRetryMs = LimitFromEnvironment("VELNOR_ENGINE_RETRY_MS", limits.FirstRetryMs);
    limits.YoungOutageMs =
        LimitFromEnvironment("VELNOR_ENGINE_YOUNG_OUTAGE_MS", limits.YoungOutageMs);
    limits.BackoffMs = LimitFromEnvironment("VELNOR_ENGINE_BACKOFF_MS", limits.BackoffMs);
    limits.LongestRetryMs =
        LimitFromEnvironment("VELNOR_ENGINE_LONGEST_RETRY_MS", limits.LongestRetryMs);
    limits.WatchdogMs = LimitFromEnvironment("VELNOR_ENGINE_WATCHDOG_MS", limits.WatchdogMs);
    limits.SteadyMs = LimitFromEnvironment("VELNOR_ENGINE_STEADY_MS", limits.SteadyMs);
    return limits;
}

unsigned NextReconnectPause(ReconnectSchedule* schedule, const EngineLimits& limits,
                            std::chrono::steady_clock::time_point now) {
    // The set low bit rules out 0, which would both mean "not seeded" and stall NextRandom.
    if (schedule->Random == 0)
        schedule->Random = std::random_device{}() | 1u;
    // Later calls in the same outage skip this, so its age is measured from the first call.
    if (!schedule->Dropped) {
        schedule->Dropped = true;
        schedule->DroppedAt = now;
        schedule->BackoffMs = 0;
    }
    unsigned pause = limits.FirstRetryMs;
    // With the defaults, tries come about every 1000 ms for the first minute, then after 2000,
    // 4000, 8000, 16000 and 30000 ms, where the pause stays. Doubling in 64 bits keeps the product
    // from wrapping before the cap.
    if (now - schedule->DroppedAt >= std::chrono::milliseconds(limits.YoungOutageMs)) {
        const uint64_t doubled =
            schedule->BackoffMs == 0 ? limits.BackoffMs : uint64_t{schedule->BackoffMs} * 2;
        schedule->BackoffMs =
            static_cast<unsigned>(std::min<uint64_t>(doubled, limits.LongestRetryMs));
        pause = schedule->BackoffMs;
    }
    // Evenly within pause ± RetrySpreadPercent.
    const uint64_t spread = uint64_t{pause} * RetrySpreadPercent / 100;
    // A pause of 1000 has a spread of 200, so the offset is 0 to 400 and the result 800 to 1200.
    // The spread comes after the cap, so 30000 may become 36000.
    const uint64_t offset = NextRandom(&schedule->Random) % (2 * spread + 1);
    return static_cast<unsigned>(std::max<uint64_t>(pause - spread + offset, 1));
}

void ResetReconnects(ReconnectSchedule* schedule) {
    // DroppedAt may stay stale, because NextReconnectPause sets it again once Dropped is false.
    schedule->Dropped = false;
    schedule->BackoffMs = 0;
}
