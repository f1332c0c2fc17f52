// The skin files carried in the player's own data (generated from assets/).
#pragma once

#include <cstddef>

struct SkinFile {
    const unsigned char* data;
    size_t size;
};

extern const SkinFile SkinFlagES;      // flag_es.png, 16 x 16 RGBA
extern const SkinFile SkinFlagDE;      // flag_de.png
extern const SkinFile SkinFlagFR;      // flag_fr.png
extern const SkinFile SkinFlagUS;      // flag_us.png
extern const SkinFile SkinHeartSheet;  // heart_sheet.png, 44 x 22 RGB
extern const SkinFile SkinSleepSheet;  // sleep_sheet.png, 70 x 21 palette
extern const SkinFile SkinTray;        // tray.bmp, 32 x 32, 4 bits per pixel
extern const SkinFile SkinIcon;        // icon.png, the program's icon
