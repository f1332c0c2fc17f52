// What the engine contract suite (engine_contract_test.cpp) needs that
// differs between the two platforms, one file each: linux/engine_platform.cpp
// (run in the Linux build), windows/engine_platform.cpp (under wine).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/engine_api.h"

namespace vvtest {

// Addresses that are not http or https, as each system writes local files,
// devices, pipes and shares: the engine refuses each at once.
extern const std::vector<std::string> UnsupportedAddresses;

// What an open in the test's own process needs from outside, held for as
// long as the pointer lives: on Linux a sound server of the test's own (a
// stream's sink connects to it before any audio flows), on Windows nothing
// (the output opens only once a sound plays). Null, with *why, when it
// can't be had.
std::shared_ptr<void> StartSoundServer(std::string* why);

// Sets (or, with an empty value, removes) a variable of this process's
// environment, as the engine reads it.
void SetEnvironment(const std::string& name, const std::string& value);

// Threads of this process now.
int ThreadCount();

// One open of url, the engine's log asked for or not.
struct LoggedOpen {
    int Result = -1;
    std::string Out;  // what the engine printed on stdout
    std::string Err;  // ... and on stderr
    std::string Log;  // the engine's log, where asked for and seen
};
LoggedOpen OpenWithLog(EngineApi& api, const std::string& url, bool asked);

// What the log says besides the open's result when url refused the
// connection: the element or step that failed, with the address.
std::string RefusedConnectionTrace(const std::string& url);

}  // namespace vvtest
