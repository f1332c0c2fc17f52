// The main window and its skin: images, fonts, controls, tray icon, menu,
// shortcut and timers.
#pragma once

// Decodes the skin images from the program's data, cuts the two sheets,
// frees them, and loads the two display fonts.
void LoadSkin();
// Where the window opens: centred when WX and WY are both exactly "0".
void WindowPlacement(int* left, int* top);
// Creates the window hidden with everything on it, then fetches the
// catalogue and fills the lists. Creates nothing when the window cannot be
// opened.
void BuildMainWindow();
// Frees the four images cut from the sheets.
void FreeSkinImages();
