// The reconnect schedule both engines share, fed times instead of a clock:
// a try every second while the outage is young, then pauses doubling up to
// the longest, each spread so that players don't come back in step.
#include "engine/limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A try takes this long before it fails and the next pause begins.
constexpr auto TryTakes = 50ms;

struct Try {
    double At;  // seconds after the drop
    unsigned PauseMs;
};

// The tries of an outage lasting `seconds`, from the drop.
std::vector<Try> Outage(ReconnectSchedule* schedule, const EngineLimits& limits,
                        Clock::time_point dropped, double seconds) {
    std::vector<Try> tries;
    Clock::time_point now = dropped;
    while (now - dropped < std::chrono::duration<double>(seconds)) {
        const unsigned pause = NextReconnectPause(schedule, limits, now);
        tries.push_back({std::chrono::duration<double>(now - dropped).count(), pause});
        now += std::chrono::milliseconds(pause) + TryTakes;
    }
    return tries;
}

bool Within(unsigned pauseMs, unsigned nominalMs) {
    return pauseMs >= nominalMs * 0.8 && pauseMs <= nominalMs * 1.2;
}

TEST(ReconnectSchedule, EverySecondWhileTheOutageIsYoungThenDoublingUpToTheLongest) {
    const EngineLimits limits;
    ReconnectSchedule schedule;
    schedule.Random = 12345;
    const auto tries = Outage(&schedule, limits, Clock::time_point{} + 1h, 300);

    size_t inFirstHalfMinute = 0;
    std::vector<unsigned> backedOff;
    for (const Try& t : tries) {
        if (t.At < 30)
            ++inFirstHalfMinute;
        if (t.At < limits.YoungOutageMs / 1000.0) {
            EXPECT_TRUE(Within(t.PauseMs, limits.FirstRetryMs)) << t.At << " s: " << t.PauseMs;
        } else {
            backedOff.push_back(t.PauseMs);
        }
    }
    EXPECT_LE(inFirstHalfMinute, 60u);
    EXPECT_GE(inFirstHalfMinute, 25u) << "a station back within half a minute is tried often";
    const std::vector<unsigned> nominal = {2000, 4000, 8000, 16000, 30000, 30000, 30000};
    ASSERT_GE(backedOff.size(), nominal.size());
    for (size_t i = 0; i < nominal.size(); ++i)
        EXPECT_TRUE(Within(backedOff[i], nominal[i])) << i << ": " << backedOff[i];
    // Past the young phase, at most one try a pause: never more than one
    // in any stretch as long as the shortest backed-off pause.
    EXPECT_GE(*std::min_element(backedOff.begin(), backedOff.end()), 1600u);
}

// Audio that flowed steadily ends the outage: the next drop is young again,
// however long ago the first one began; the limits come from the caller.
TEST(ReconnectSchedule, SteadyAudioStartsTheNextOutageAfresh) {
    EngineLimits limits;
    limits.FirstRetryMs = 100;
    limits.YoungOutageMs = 1000;
    limits.BackoffMs = 400;
    limits.LongestRetryMs = 1500;
    ReconnectSchedule schedule;
    schedule.Random = 7;
    const auto start = Clock::time_point{} + 1h;
    const auto first = Outage(&schedule, limits, start, 10);
    EXPECT_TRUE(Within(first.front().PauseMs, 100));
    EXPECT_TRUE(Within(first.back().PauseMs, 1500)) << first.back().PauseMs;

    ResetReconnects(&schedule);
    const auto second = Outage(&schedule, limits, start + 1h, 3);
    std::vector<unsigned> backedOff;
    for (const Try& t : second) {
        if (t.At < 1.0) {
            EXPECT_TRUE(Within(t.PauseMs, 100)) << t.At << " s: " << t.PauseMs;
        } else {
            backedOff.push_back(t.PauseMs);
        }
    }
    ASSERT_FALSE(backedOff.empty());
    EXPECT_TRUE(Within(backedOff.front(), 400)) << "the backing off starts again from its first";
}

// The spread covers the whole band around the pause, evenly, and differs
// between players.
TEST(ReconnectSchedule, PausesAreSpreadEvenlyAndDifferBetweenPlayers) {
    const EngineLimits limits;
    const auto now = Clock::time_point{} + 1h;
    ReconnectSchedule one, two;
    one.Random = 1;
    two.Random = 2;
    unsigned lowest = ~0u, highest = 0;
    double sum = 0;
    int same = 0;
    constexpr int Draws = 2000;
    for (int i = 0; i < Draws; ++i) {
        const unsigned a = NextReconnectPause(&one, limits, now);
        const unsigned b = NextReconnectPause(&two, limits, now);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
        sum += a;
        same += a == b;
    }
    EXPECT_GE(lowest, 800u);
    EXPECT_LE(highest, 1200u);
    EXPECT_LT(lowest, 820u);
    EXPECT_GT(highest, 1180u);
    EXPECT_NEAR(sum / Draws, 1000.0, 20.0);
    EXPECT_LT(same, Draws / 20) << "two players' pauses fell in step";

    // Unseeded schedules seed themselves, each its own way.
    ReconnectSchedule fresh, other;
    std::vector<unsigned> a, b;
    for (int i = 0; i < 8; ++i) {
        a.push_back(NextReconnectPause(&fresh, limits, now));
        b.push_back(NextReconnectPause(&other, limits, now));
    }
    EXPECT_NE(a, b);
}

}  // namespace
