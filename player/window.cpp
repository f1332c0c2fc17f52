/*
 * Loads the pictures and fonts, then puts the one main window together and fills it. LoadSkin has
 * to run first, because the flag buttons and the tray icon refer by number to images it decodes.
 * BuildMainWindow reads its start values from Shell, Audio, Catalogue and Msg, so the settings
 * must be loaded before it too. StartUp keeps this order and shows the window afterwards; ShutDown
 * calls FreeSkinImages before it closes the GUI layer.
 */
#include "player/window.h"

#include "audio/audio_state.h"
#include "audio/playback.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/lists.h"
#include "messages/language_switch.h"
#include "messages/messages.h"
#include "platform/gui.h"
#include "platform/text.h"
#include "player/display.h"
#include "player/skin_data.h"
#include "player/sleep.h"
#include "player/state.h"
#include "player/window_ids.h"

namespace {

// Every control must fit in this size: the volume bar ends at 73 + 400 = 473, the sleep button at
// 77 + 21 = 98.
constexpr int WindowWidth = 475;
constexpr int WindowHeight = 100;

bool Decode(int image, const SkinFile& file) {
    return GuiDecodeImage(image, file.data, file.size);
}

}  // namespace

void LoadSkin() {
    GuiSetProgramIcon(SkinIcon.data, SkinIcon.size);
    Decode(HeartSheet, SkinHeartSheet);
    GuiCutImage(HeartImageOn, HeartSheet, 0, 0, 22, 22);
    GuiCutImage(HeartImageOff, HeartSheet, 21, 0, 22, 22);
    Decode(SleepSheet, SkinSleepSheet);
    GuiCutImage(SleepImageOff, SleepSheet, 0, 0, 35, 21);
    // Column 35 of the 70-pixel sheet belongs to neither picture: the first covers 0 to 34, this
    // one 36 to 69.
    GuiCutImage(SleepImageOn, SleepSheet, 36, 0, 34, 21);
    Decode(FlagImageFR, SkinFlagFR);
    Decode(FlagImageUS, SkinFlagUS);
    Decode(FlagImageES, SkinFlagES);
    Decode(FlagImageDE, SkinFlagDE);
    Decode(TrayIconImage, SkinTray);
    // The sheets may go only after all four cuts are made from them.
    GuiFreeImage(HeartSheet);
    GuiFreeImage(SleepSheet);
    GuiLoadFont(DisplayFont, "ARIAL", 12);
    GuiLoadFont(DisplayFontSmall, "ARIAL", 9);
}

// The stored values are compared as text, and both must be "0" to centre. On a 1920 x 1080 screen
// that gives left (1920 - 475) / 2 = 722 and top (1080 - 100) / 2 = 490. A screen no larger than
// the window gives 0 on that axis. "0" with "50" is taken as the position 0, 50.
void WindowPlacement(int* left, int* top) {
    if (Shell.StoredWindowX == "0" && Shell.StoredWindowY == "0") {
        int sw = GuiScreenWidth(), sh = GuiScreenHeight();
        *left = sw > WindowWidth ? (sw - WindowWidth) / 2 : 0;
        *top = sh > WindowHeight ? (sh - WindowHeight) / 2 : 0;
    } else {
        *left = int(TextToInt64(Shell.StoredWindowX));
        *top = int(TextToInt64(Shell.StoredWindowY));
    }
}

void BuildMainWindow() {
    int left, top;
    WindowPlacement(&left, &top);
    // Without a window, the controls, timers and catalogue download below are all skipped.
    if (!GuiOpenWindow(MainWindow, left, top, WindowWidth, WindowHeight, "VELNOR RADIO"))
        return;
    GuiSetWindowColour(0x000000);
    const DisplayPanelRecord& d = DisplayPanelLayout;
    GuiAddCanvas(DisplayPanel, d.x, d.y, d.width, d.height);
    // The window has no title bar: the display is where a hand takes it.
    GuiDragWindowBy(DisplayPanel);
    GuiSetStayOnTop(Shell.AlwaysOnTop != 0);
    GuiAddButton(AlwaysVisibleToggle, 2, 2, 230, 20,
                 Shell.AlwaysOnTop == 1 ? Msg.MsgAlwaysVisibleOn : Msg.MsgAlwaysVisibleOff, true);

    GuiAddImageButton(LangButtonFR, 235, 2, 20, 20, FlagImageFR);
    GuiAddImageButton(LangButtonUS, 257, 2, 20, 20, FlagImageUS);
    GuiAddImageButton(LangButtonES, 279, 2, 20, 20, FlagImageES);
    GuiAddImageButton(LangButtonDE, 301, 2, 20, 20, FlagImageDE);
    UpdateLanguageButtons(Msg.Language);
    // Screen readers name the controls that show only a picture, each in
    // its own language.
    GuiSetAccessibleName(LangButtonFR, "Français");
    GuiSetAccessibleName(LangButtonUS, "English");
    GuiSetAccessibleName(LangButtonES, "Español");
    GuiSetAccessibleName(LangButtonDE, "Deutsch");

    GuiAddButton(HideButton, 432, 2, 20, 20, "--", true);
    GuiAddButton(QuitButton, 453, 2, 20, 20, "x", true);
    GuiAddButton(InfoButton, 411, 2, 20, 20, "?", true);

    GuiAddLabel(VolumeLabel, 3, 50, 64, 20, "Volume >>");
    GuiAddCanvas(VolumeBar, 73, 50, 400, 20);
    DrawVolumeBar(KnobForVolume(Audio.Volume));
    GuiSetAccessibleName(VolumeBar, "Volume");
    // The bar is a drawn canvas, so its value is given separately as text, from the same volume as
    // the knob.
    GuiSetAccessibleValue(VolumeBar, VolumePercent(Audio.Volume));

    GuiAddButton(PlayButton, 3, 75, 64, 22, Msg.MsgPlay, true);
    GuiAddComboBox(StationCombo, 73, 75, 199, 22);
    GuiAddCanvas(HeartButton, 274, 75, 22, 22);
    GuiSetAccessibleName(HeartButton, "Favourite");
    DrawHeart(Catalogue.ActiveList);
    GuiAddComboBox(FavouritesCombo, 303, 75, 130, 22);
    GuiAddCanvas(SleepButton, 435, 77, 35, 21);
    GuiSetAccessibleName(SleepButton, "Sleep timer");
    DrawSleepIcon(Shell.SleepStep);

    GuiSetLabelColours(VolumeLabel, 0x00ff00, 0x000000);
    GuiAddTrayIcon(TrayIcon, TrayIconImage, "Velnor Vovavi Radio");
    if (GuiCreatePopupMenu(TrayMenu)) {
        GuiAddMenuItem(TrayMenu, MenuInfo, "Info");
        GuiAddMenuItem(TrayMenu, MenuQuit, "Quitter");
    }
    GuiAddShortcut('P', PanicKey);
    GuiAddShortcut('C', MenuCopy, /*withControl=*/true);
    // Finding a station: Ctrl+F and F3 open the all-stations list, ready to type.
    GuiComboFindKeys(StationCombo);
    GuiAddTimer(SleepTick, 1000);
    GuiAddTimer(TagPoll, 1500);
    GuiAddTimer(TickerTick, 2000);

    // The window stays invisible however long the catalogue takes.
    DownloadCatalogue();
    // Set after the download, so the banner replaces any text DisplayText held until then.
    Shell.DisplayText = VersionBanner();
    // Filling the lists reads the favourites from the settings file.
    FillStationLists();
    // Comes last, when the station lists are already filled.
    RestoreLastStation();
}

void FreeSkinImages() {
    for (int image : {HeartImageOn, HeartImageOff, SleepImageOff, SleepImageOn})
        GuiFreeImage(image);
}
