// The USERPREF group of the settings file: load at start-up, save at quit
// and at each language switch.
#pragma once

#include <string>

// Loads USERPREF into the player state; creates the file with defaults on a
// first run. Sets nothing when the file can neither be found nor created.
void LoadSettings();

// Writes USERPREF; windowLeft and windowTop are the window's screen position.
// false, with the reason, when the file could not be written.
bool SaveSettings(int windowLeft, int windowTop, std::string* reason = nullptr);

// VOL as written: ten decimals of the float widened to double, trailing
// zeros and then a trailing "." removed ("0.75", "1", "0", "0.6000000238").
std::string VolumeText(float volume);
