/*
 * Counts one-second ticks against the chosen delay and stops playback when they meet. The button's
 * events move Shell.SleepStep through the choices, and SleepSeconds turns that step into the
 * target that HandleSleepTick compares with Shell.SleepElapsed. While Shell.SleepHover is set,
 * each tick also replaces the display text with the countdown.
 */
#include "player/sleep.h"

#include "audio/audio_state.h"
#include "audio/playback.h"
#include "messages/messages.h"
#include "player/state.h"
#include "player/window_ids.h"

int SleepSeconds() {
    if (Shell.SleepStep > 5)
        Shell.SleepStep = 0;
    static const int minutes[] = {0, 30, 60, 90, 120, 180};
    int step = Shell.SleepStep;
    return step >= 0 && step <= 5 ? minutes[step] * 60 : 0;
}

void DrawSleepIcon(int step) {
    if (!GuiStartDrawing(SleepButton))
        return;
    GuiFillBox(0, 0, 35, 21, 0x000000);
    // The lit cut is one pixel narrower and is stretched to the button.
    GuiDrawImage(step > 0 ? SleepImageOn : SleepImageOff, 0, 0, 35, 21);
    GuiStopDrawing();
}

// Minutes are left out below one and not split into hours: 3725 gives "62m 05s", 65 gives "01m
// 05s", 9 gives "09s".
std::string SleepCountdownText(int remaining) {
    int minutes = remaining / 60;
    int seconds = remaining % 60;
    std::string text = Msg.MsgSleepIn;
    if (minutes >= 10)
        text += std::to_string(minutes) + "m ";
    else if (minutes >= 1)
        text += "0" + std::to_string(minutes) + "m ";
    if (seconds < 10)
        text += "0";
    return text + std::to_string(seconds) + "s";
}

void HandleSleepTick() {
    Shell.SleepElapsed++;
    int remaining = SleepSeconds() - Shell.SleepElapsed;
    if (Shell.SleepHover)
        Shell.DisplayText = Shell.SleepStep == 0 ? Msg.MsgSleepOff : SleepCountdownText(remaining);
    // With the timer off the target is 0, but the count was just raised to at least 1, so off does
    // not fire.
    if (Shell.SleepElapsed == SleepSeconds()) {
        if (Audio.IsPlaying) {
            StopPlayback();
            Shell.DisplayText = VersionBanner();
        }
        Shell.SleepStep = 0;
        DrawSleepIcon(0);
        Shell.SleepElapsed = 0;
        Shell.SleepHover = false;
    }
}

void HandleSleepButton(const GuiEvent& event) {
    switch (event.type) {
        case GuiEventType::PointerEnter:
            GuiSetCursor(SleepButton, GuiCursor::Hand);
            // A repeated enter must not save the countdown over the text to be restored.
            if (!Shell.SleepHover)
                Shell.SavedDisplayText = Shell.DisplayText;
            Shell.SleepHover = true;
            break;
        case GuiEventType::PointerLeave:
            GuiSetCursor(SleepButton, GuiCursor::Arrow);
            Shell.SleepHover = false;
            Shell.DisplayText = Shell.SavedDisplayText;
            break;
        case GuiEventType::LeftDown:
            // Step 5 wraps to 0, off; each press also restarts the count.
            Shell.SleepStep = Shell.SleepStep + 1 > 5 ? 0 : Shell.SleepStep + 1;
            Shell.SleepElapsed = 0;
            break;
        case GuiEventType::LeftUp:
            DrawSleepIcon(Shell.SleepStep);
            break;
        default:
            break;
    }
}
