// The engines the carried-engine tests put beside a player: the fake engine
// as this build made it, stating a version far above any release, and the
// fake that stands for an engine from before the version call.
#pragma once

#include <cstdint>
#include <string>

namespace vvtest {

inline const std::string FakeEngine = FAKE_ENGINE_PATH;         // states 99.99.99
inline const std::string FakeEngineOld = FAKE_ENGINE_OLD_PATH;  // states nothing, no version call
inline constexpr uint32_t FakeEngineVersion = (99 << 16) | (99 << 8) | 99;

}  // namespace vvtest
