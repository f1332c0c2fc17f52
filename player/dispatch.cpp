#include "player/dispatch.h"

#include <cstdint>

#include "audio/audio_state.h"
#include "audio/playback.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/lists.h"
#include "messages/language_switch.h"
#include "messages/messages.h"
#include "platform/process.h"
#include "platform/text.h"
#include "player/display.h"
#include "player/remote.h"
#include "player/sleep.h"
#include "player/state.h"
#include "player/window_ids.h"

namespace {

using Kind = GuiEventKind;
using Type = GuiEventType;
using Handler = void (*)(const GuiEvent&);

constexpr uint32_t Bit(Type t) {
    return 1u << unsigned(t);
}
constexpr uint32_t Any = ~0u;
constexpr uint32_t PointerEvents =
    Bit(Type::PointerEnter) | Bit(Type::PointerLeave) | Bit(Type::LeftDown) | Bit(Type::LeftUp);
constexpr int NoNumber = -1;  // the row matches every number

struct Route {
    Kind kind;
    int number;
    uint32_t types;  // event types that reach the handler
    Handler handler;
};

void OnSleepTick(const GuiEvent&) {
    HandleSleepTick();
}
void OnTagPoll(const GuiEvent&) {
    HandleTagPoll();
}
void OnTickerTick(const GuiEvent&) {
    HandleTickerTick();
}
void OnMenuInfo(const GuiEvent&) {
    ShowInfo(false);
}
void OnInfoButton(const GuiEvent&) {
    ShowInfo(true);
}

// The whole routing of the player, one row per event it acts on.
constexpr Route RoutingTable[] = {
    {Kind::Timer, SleepTick, Any, OnSleepTick},
    {Kind::Timer, TagPoll, Any, OnTagPoll},
    {Kind::Timer, TickerTick, Any, OnTickerTick},
    {Kind::LeftPress, NoNumber, Any, StartWindowMove},
    {Kind::Menu, MenuInfo, Any, OnMenuInfo},
    {Kind::Menu, MenuQuit, Any, RequestExit},
    {Kind::Menu, PanicKey, Any, PanicStop},
    {Kind::Menu, MenuCopy, Any, CopyNowPlaying},
    {Kind::Tray, TrayIcon, Bit(Type::TrayRight) | Bit(Type::TrayLeft), TrayClick},
    {Kind::Control, SleepButton, PointerEvents, HandleSleepButton},
    {Kind::Control, HeartButton, PointerEvents, HandleHeartButton},
    {Kind::Control, VolumeBar, PointerEvents | Bit(Type::PointerMove) | Bit(Type::Wheel),
     HandleVolumeBar},
    {Kind::Control, LangButtonES, Any, HandleLanguageButton},
    {Kind::Control, LangButtonDE, Any, HandleLanguageButton},
    {Kind::Control, LangButtonFR, Any, HandleLanguageButton},
    {Kind::Control, LangButtonUS, Any, HandleLanguageButton},
    {Kind::Control, InfoButton, Any, OnInfoButton},
    {Kind::Control, QuitButton, Any, RequestExit},
    {Kind::Control, HideButton, Any, HideToTray},
    {Kind::Control, StationCombo, Bit(Type::SelectionChanged), HandleStationSelection},
    {Kind::Control, FavouritesCombo, Bit(Type::SelectionChanged), HandleStationSelection},
    {Kind::Control, PlayButton, Any, HandlePlayButton},
    {Kind::Control, AlwaysVisibleToggle, Any, ToggleAlwaysOnTop},
    // The desktop's media controls and a second start of the player.
    {Kind::Remote, RemoteRaise, Any, HandleRemoteRaise},
    {Kind::Remote, RemoteQuit, Any, RequestExit},
    {Kind::Remote, RemotePlay, Any, HandleRemotePlayback},
    {Kind::Remote, RemotePause, Any, HandleRemotePlayback},
    {Kind::Remote, RemotePlayPause, Any, HandleRemotePlayback},
    {Kind::Remote, RemoteStop, Any, HandleRemotePlayback},
    {Kind::Remote, RemoteVolume, Any, HandleRemoteVolume},
    // Logout or shutdown: end as the quit button does, settings saved.
    {Kind::Remote, RemoteEndSession, Any, RequestExit},
};

// Hides the window; without a tray to bring it back it is minimised instead.
void HideWindow() {
    if (GuiTrayAvailable())
        GuiShowWindow(false);
    else
        GuiMinimiseWindow();
    Shell.WindowHidden = true;
}

}  // namespace

void RouteEvent(const GuiEvent& event) {
    for (const Route& r : RoutingTable) {
        if (r.kind == event.kind && (r.number == NoNumber || r.number == event.number) &&
            (r.types & Bit(event.type))) {
            r.handler(event);
            return;
        }
    }
}

void UpdatePlayButton() {
    // Headers are told by their place (item 0), not by a text that a
    // language switch leaves out of date.
    bool disabled =
        GuiComboIndex(StationCombo) == 0 && GuiComboIndex(FavouritesCombo) == 0 && !Audio.IsPlaying;
    GuiSetEnabled(PlayButton, !disabled);
}

bool EventLoopPass(int waitMs) {
    GuiEvent event = WaitEvent(waitMs);
    // The engine's word on a pending open or a reconnect, before the
    // display is drawn, so that what it changed shows in this pass.
    if (PollStream())
        DrawHeart(Catalogue.ActiveList);  // the selection's step after a success
    UpdatePlayButton();
    DrawDisplay(Shell.DisplayText);
    RouteEvent(event);
    PublishPlayerState();
    return event.kind != GuiEventKind::None;
}

// A pass without an event changes nothing: the pass before it already
// drew what the last handler left, and the next event (a timer's at the
// latest, every second) comes through the wait. So the wait after such a
// pass is longer than 30 ms, and an idle player wakes for its timers
// alone; the display looks the same, as a redraw of the same line paints
// nothing.
// While an open is pending the loop asks the engine every few
// milliseconds, so that the first audio follows the open's end about as
// soon as a blocking open would have let it.
constexpr int BusyWaitMs = 30;
constexpr int IdleWaitMs = 1000;
constexpr int OpenPendingWaitMs = 5;

void RunEventLoop() {
    bool idle = false;
    FMOD_SOUND* settled = nullptr;  // the last stream whose opening was given back
    while (!Shell.ExitRequested) {
        int waitMs = Audio.OpenPending ? OpenPendingWaitMs : idle ? IdleWaitMs : BusyWaitMs;
        idle = !EventLoopPass(waitMs);
        // Opening a stream leaves free heap behind that playing it does not
        // reuse: once the loop is idle after an open, it goes back.
        if (idle && Audio.IsPlaying && !Audio.OpenPending && Audio.VovaviSound != settled) {
            ReleaseUnusedMemory();
            settled = Audio.VovaviSound;
        }
    }
}

void StartWindowMove(const GuiEvent&) {
    GuiStartWindowMove();
}

void ToggleAlwaysOnTop(const GuiEvent&) {
    if (Shell.AlwaysOnTop == 1) {
        Shell.AlwaysOnTop = 0;
        GuiSetText(AlwaysVisibleToggle, Msg.MsgAlwaysVisibleOff);
    } else {
        Shell.AlwaysOnTop = 1;
        GuiSetText(AlwaysVisibleToggle, Msg.MsgAlwaysVisibleOn);
    }
    GuiSetStayOnTop(Shell.AlwaysOnTop != 0);
}

void HideToTray(const GuiEvent&) {
    HideWindow();
}

void PanicStop(const GuiEvent&) {
    if (Audio.IsPlaying)
        StopPlayback();
    Shell.DisplayText = Msg.MsgWelcome;
    HideWindow();
}

void ShowInfo(bool hideWindow) {
    if (hideWindow)
        GuiShowWindow(false);
    GuiMessageBox("Info", Msg.InfoText, GuiButtons::Ok);
    if (hideWindow)
        GuiShowWindow(true);
}

void TrayClick(const GuiEvent& event) {
    if (event.type == GuiEventType::TrayRight) {
        if (GuiWindowShown())
            GuiShowWindow(true);
        GuiShowPopupMenu(TrayMenu);
    } else if (event.type == GuiEventType::TrayLeft) {
        if (Shell.WindowHidden) {
            GuiShowWindow(true);
            Shell.WindowHidden = false;
        } else {
            HideWindow();
        }
    }
}

void CopyNowPlaying(const GuiEvent&) {
    if (!Audio.IsPlaying)
        return;
    // The song once the stream tells one; until then (and while the open is
    // pending, when the song is the last station's) the station's name.
    std::string text = Audio.NowPlaying;
    if (Audio.OpenPending || TextLength(text) <= 5) {
        text = StationDisplayName(Catalogue.CurrentStationName);
        size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first);
    }
    GuiSetClipboardText(text);
}

void RequestExit(const GuiEvent&) {
    Shell.ExitRequested = true;
}
