// Player-wide state of the player shell: start-up, window, display panel,
// sleep timer. One instance, `Shell`, used on the GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "velnor_config.h"

struct ShellState {
    /* Start-up and files */
    std::string AppVersion = AppVersionText;  // the player's own version text
    std::string CurrentDir;                   // working directory, ends in '/'; "" unreadable
    std::string SettingsPath;                 // CurrentDir + "user_radio.rqt"; "" without it

    /* Event loop */
    bool ExitRequested = false;  // ends the loop after the current pass
    bool WindowHidden = false;   // hidden by the hide button, panic key or tray

    /* Window placement and stacking, from the settings file */
    int8_t AlwaysOnTop = 0;     // non-zero keeps the window above others
    std::string StoredWindowX;  // WX as read; "0" with WY "0" means centred
    std::string StoredWindowY;  // WY as read

    /* Display panel */
    std::string DisplayText;       // the one line on the display panel (UTF-8)
    std::string SavedDisplayText;  // copy taken when the pointer enters heart or sleep button
    int32_t TickerStep = 0;        // rotation step of the ticker, 0..7
    bool StatusShown = false;      // a stream's connecting or reconnecting line is up
    std::string StatusText;        // that line, while StatusShown
    std::string TextBeforeStatus;  // what the display showed when that line went up

    /* Sleep timer */
    int8_t SleepStep = 0;      // 0 off, 1..5 = 30, 60, 90, 120, 180 minutes
    int32_t SleepElapsed = 0;  // SleepTick events since the last press
    bool SleepHover = false;   // the pointer is over the sleep button
};

extern ShellState Shell;

// Every subsystem's state back to its start values, as the structs give
// them: Shell, Audio, Catalogue and Msg. The player calls it before
// anything else; a test calls it before each start so that nothing of an
// earlier one carries over.
void ResetPlayerState();

// The banner shown at start-up and after the sleep timer stops playback.
std::string VersionBanner();
