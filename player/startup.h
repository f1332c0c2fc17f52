// The player's start-up and shutdown sequences.
#pragma once

#include <string>

// Start-up up to the shown window, with the engine library at enginePath
// and the catalogue at catalogueUrl, from the start values that
// ResetPlayerState gave the state. false (with one line in *error) when
// the display or the engine cannot be used; nothing was shown and no file
// was touched then. false with an empty *error when another player runs in
// the current folder: it was asked to show its window.
bool StartUp(const std::string& enginePath, const std::string& catalogueUrl, std::string* error);
// Saves the settings, stops the sound, releases the engine, frees the skin
// and the GUI layer.
void ShutDown();
// The whole program: start-up, event loop, shutdown. Returns the exit code.
int RunPlayer();
