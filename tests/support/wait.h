// Waiting for a state in tests: a bounded poll, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace vvtest {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Polls done every 50 ms for at most limit; true once it held.
template <typename F>
bool WaitUntil(Seconds limit, F done) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace vvtest
