#include "player/display.h"

#include "audio/audio_state.h"
#include "audio/tags.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/gui.h"
#include "platform/text.h"
#include "player/state.h"
#include "player/window_ids.h"

DisplayPanelRecord DisplayPanelLayout;

void DrawDisplay(const std::string& text) {
    const DisplayPanelRecord& d = DisplayPanelLayout;
    if (!GuiStartDrawing(DisplayPanel))
        return;
    GuiFillBox(0, 0, d.width, d.height, d.background);
    GuiSelectFont(DisplayFont);
    int tw = GuiTextWidth(text);
    if (d.width <= tw) {
        GuiSelectFont(DisplayFontSmall);
        tw = GuiTextWidth(text);
    }
    // Both halves truncate toward zero, as the panel's layout expects.
    int x = d.width / 2 - tw / 2;
    GuiDrawText(x, 0, text, d.textColour);
    GuiStopDrawing();
}

void HandleTagPoll() {
    // The sleep button's countdown owns the display while the pointer rests on it.
    if (Shell.SleepHover)
        return;
    // No stream yet: the display says "connecting", and the open's own
    // refresh comes when it ends.
    if (Audio.OpenPending)
        return;
    RefreshTags();
    if (Audio.VovaviFailed)
        Shell.DisplayText =
            StationDisplayName(Catalogue.CurrentStationName) + Msg.MsgVovaviUnavailable;
    else if (!Audio.IsPlaying)
        Shell.DisplayText = Msg.MsgWelcome;
}

void HandleTickerTick() {
    if (Audio.IsPlaying) {
        // The connecting or reconnecting line stays until audio flows.
        if (Audio.OpenPending || Audio.Reconnecting)
            return;
        if (TextLength(Audio.NowPlaying) > 5 && !Audio.VovaviFailed) {
            if (Shell.TickerStep <= 5)
                Shell.DisplayText = Audio.NowPlaying;
            else if (Shell.TickerStep == 6)
                Shell.DisplayText =
                    Msg.MsgListening + StationDisplayName(Catalogue.CurrentStationName);
            else
                Shell.TickerStep = 0;
            Shell.TickerStep++;
        }
    } else {
        Shell.DisplayText = Msg.MsgWelcome;
    }
}
