// The player's numbered identifiers: the window, its controls, the tray
// icon and its menu, menu events, timers, images and fonts. Events arrive
// tagged with these numbers and the event loop routes by them.
#pragma once

/* Window and controls */
inline constexpr int MainWindow = 0;
inline constexpr int LangButtonES = 0;
inline constexpr int LangButtonDE = 1;
inline constexpr int LangButtonFR = 2;
inline constexpr int LangButtonUS = 3;
inline constexpr int QuitButton = 4;
inline constexpr int HideButton = 5;
inline constexpr int InfoButton = 6;
inline constexpr int StationCombo = 7;
inline constexpr int FavouritesCombo = 8;
inline constexpr int PlayButton = 9;
inline constexpr int AlwaysVisibleToggle = 11;
inline constexpr int VolumeLabel = 14;
inline constexpr int VolumeBar = 15;
inline constexpr int HeartButton = 18;
inline constexpr int DisplayPanel = 20;
inline constexpr int SleepButton = 28;

/* Tray icon, its menu, menu events */
inline constexpr int TrayIcon = 16;
inline constexpr int TrayMenu = 19;
inline constexpr int MenuInfo = 43;
inline constexpr int MenuQuit = 44;
inline constexpr int PanicKey = 45;  // raised by the key P
inline constexpr int MenuCopy = 46;  // raised by Ctrl+C

/* Window timers */
inline constexpr int SleepTick = 39;   // every 1000 ms
inline constexpr int TagPoll = 40;     // every 1500 ms
inline constexpr int TickerTick = 41;  // every 2000 ms

/* Images */
inline constexpr int FlagImageES = 21;
inline constexpr int FlagImageDE = 22;
inline constexpr int FlagImageFR = 23;
inline constexpr int FlagImageUS = 24;
inline constexpr int HeartSheet = 25;  // cut into 26 and 27, then freed
inline constexpr int HeartImageOn = 26;
inline constexpr int HeartImageOff = 27;
inline constexpr int SleepSheet = 29;  // cut into 30 and 31, then freed
inline constexpr int SleepImageOff = 30;
inline constexpr int SleepImageOn = 31;
inline constexpr int TrayIconImage = 32;

/* Fonts */
inline constexpr int DisplayFont = 33;       // "ARIAL" 12 pt
inline constexpr int DisplayFontSmall = 34;  // "ARIAL" 9 pt
