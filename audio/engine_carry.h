// The engine the player carries: a release replaces only the player's file,
// so an engine fix reaches an installed player inside the player, which
// puts it in place of an older engine beside itself at start-up, before the
// engine is bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class EngineCarry : uint8_t {
    Kept,         // the installed engine stays: as new or newer, none there, or nothing carried
    Replaced,     // the carried engine is in its place now
    NotReplaced,  // it is older, but could not be replaced: it is bound as it is
};

// Puts image (an engine library of the given version, as
// FMOD_Engine_GetVersion numbers it) at enginePath when the library there
// states no version (it is older than the version call) or an older one.
// Only where an engine is installed (a missing one is the installer's
// business), and only in a folder that is the user's own and no one else
// may write, as the updater file is written; the new file is made as
// ReplaceLibraryFile says: never through a link, never half. On NotReplaced
// *reason says why.
EngineCarry PlaceCarriedEngine(const std::string& enginePath, std::string_view image,
                               uint32_t version, std::string* reason);
