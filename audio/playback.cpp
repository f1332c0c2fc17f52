#include "audio/playback.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/audio_state.h"
#include "audio/engine_binding.h"
#include "audio/tags.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"
#include "platform/text.h"
#include "player/state.h"
#include "player/window_ids.h"

namespace {

void SetChannelVolume() {
    if (Engine.Channel_SetVolume)
        Engine.Channel_SetVolume(Audio.VovaviChannel, Audio.Volume);
}

// Puts up the line of a stream that opens or reopens, remembering the
// text it covers.
void ShowStatusLine(const std::string& message) {
    Shell.TextBeforeStatus = Shell.DisplayText;
    Shell.StatusText = message + StationDisplayName(Catalogue.CurrentStationName);
    Shell.DisplayText = Shell.StatusText;
    Shell.StatusShown = true;
}

// Takes that line down: wherever it still stands, on the display or in the
// copy a hover of the heart or the sleep button took, the covered text
// comes back. A text another writer put up meanwhile stays.
void EndStatusLine() {
    if (!Shell.StatusShown)
        return;
    if (Shell.DisplayText == Shell.StatusText)
        Shell.DisplayText = Shell.TextBeforeStatus;
    if (Shell.SavedDisplayText == Shell.StatusText)
        Shell.SavedDisplayText = Shell.TextBeforeStatus;
    Shell.StatusShown = false;
    Shell.StatusText.clear();
    Shell.TextBeforeStatus.clear();
}

// A pending open goes: the engine drops it at once and nothing of it plays.
void AbandonOpen() {
    if (Audio.OpenPending && Engine.Sound_Release)
        Engine.Sound_Release(Audio.PendingSound);
    Audio.OpenPending = false;
    Audio.PendingSound = nullptr;
    Audio.Reconnecting = false;
    EndStatusLine();
}

// The steps that follow an open, in their order, once it has ended with
// result (sound: the opened one, null after a failure). true when a
// station chosen in a list now plays.
bool FinishOpen(FMOD_RESULT result, FMOD_SOUND* sound, bool forButton,
                const std::string& listeningName) {
    Audio.OpenPending = false;
    Audio.PendingSound = nullptr;
    EndStatusLine();
    Audio.OpenResult = result;
    // The engine releases the previous sound itself when a new one opens.
    if (Audio.OpenResult == FMOD_OK)
        Audio.VovaviSound = sound;
    Shell.TickerStep = 0;
    RefreshTags();
    // The play request comes before the open's result is looked at; after a
    // failed open the engine starts nothing.
    if (Engine.System_PlaySound)
        Engine.System_PlaySound(Audio.EngineSystem, 1,
                                Audio.OpenResult == FMOD_OK ? sound : nullptr, 0,
                                &Audio.VovaviChannel);
    if (Audio.OpenResult != FMOD_OK) {
        std::fprintf(stderr, "%s\n", OpenFailureLine(Audio.VovaviUrl, Audio.OpenResult).c_str());
        // VovaviUrl stays: the display asks the user to retry later, and
        // PLAY then tries this station again.
        Shell.DisplayText =
            StationDisplayName(Catalogue.CurrentStationName) + Msg.MsgVovaviUnavailable;
        GuiSetText(PlayButton, Msg.MsgPlay);
        Audio.VovaviFailed = true;
        Audio.IsPlaying = false;
        if (!forButton)
            StopChannel();
        return false;
    }
    Audio.VovaviFailed = false;
    if (forButton)
        GuiSetText(PlayButton, "STOP");
    SetChannelVolume();
    Audio.ListeningName = listeningName;
    Catalogue.CurrentStationUrl = Audio.VovaviUrl;
    if (!forButton)
        return true;
    if (TextLength(Shell.DisplayText) < 6)
        Shell.DisplayText = Msg.MsgListening + Audio.ListeningName;
    Audio.IsPlaying = true;
    return false;
}

}  // namespace

void CreateEngineSystem() {
    Engine.System_Create(&Audio.EngineSystem);
}

void InitEngineSystem() {
    Engine.System_Init(Audio.EngineSystem, 2, FMOD_INIT_NORMAL, nullptr);
}

void ReleaseEngineSystem() {
    AbandonOpen();
    StopChannel();
    if (Engine.System_Release)
        Engine.System_Release(Audio.EngineSystem);
    Audio.EngineSystem = nullptr;
    Audio.VovaviSound = nullptr;
    Audio.VovaviChannel = nullptr;
}

void StopChannel() {
    if (Engine.Channel_Stop)
        Engine.Channel_Stop(Audio.VovaviChannel);
}

void PlayVovavi(bool forButton) {
    // The song of the stream played before is over, whatever the new one tells.
    Audio.SongArtist.clear();
    Audio.SongTitle.clear();
    // Taken now: a heart click while the open is pending refills the lists.
    std::string listeningName = StationDisplayName(GuiComboText(Catalogue.ActiveList));
    if (!Engine.System_CreateVovavi) {
        FinishOpen(FMOD_ERR_UNINITIALIZED, nullptr, forButton, listeningName);
        return;
    }
    FMOD_SOUND* sound = nullptr;
    if (!OpensWithoutWaiting()) {
        FMOD_RESULT result = Engine.System_CreateVovavi(Audio.EngineSystem, Audio.VovaviUrl.c_str(),
                                                        FMOD_CREATEVOVAVI, nullptr, &sound);
        FinishOpen(result, result == FMOD_OK ? sound : nullptr, forButton, listeningName);
        return;
    }
    FMOD_RESULT result =
        Engine.System_CreateVovavi(Audio.EngineSystem, Audio.VovaviUrl.c_str(),
                                   FMOD_CREATEVOVAVI | FMOD_NONBLOCKING, nullptr, &sound);
    // Only a fault of the call itself comes back here; the address's own
    // failures are the open state's to tell.
    if (result != FMOD_OK || !sound) {
        FinishOpen(result != FMOD_OK ? result : FMOD_ERR_INTERNAL, nullptr, forButton,
                   listeningName);
        return;
    }
    Audio.OpenPending = true;
    Audio.PendingSound = sound;
    Audio.PendingFromButton = forButton;
    Audio.PendingListeningName = listeningName;
    // Meant to be playing from now on: STOP, the panic key and the sleep
    // timer stop it as they stop a stream.
    Audio.IsPlaying = true;
    GuiSetText(PlayButton, "STOP");
    ShowStatusLine(Msg.MsgConnecting);
}

void PlayChosenStation() {
    AbandonOpen();
    StopChannel();
    Audio.IsPlaying = true;
    GuiSetText(PlayButton, "STOP");
    PlayVovavi(false);
}

bool PollStream() {
    if (!Engine.Sound_GetOpenState)
        return false;
    if (Audio.OpenPending) {
        int state = FMOD_OPENSTATE_CONNECTING;
        FMOD_RESULT result = FMOD_OK;
        FMOD_RESULT asked = Engine.Sound_GetOpenState(Audio.PendingSound, &state, &result);
        if (asked != FMOD_OK) {
            state = FMOD_OPENSTATE_ERROR;
            result = asked;
        }
        if (state == FMOD_OPENSTATE_CONNECTING)
            return false;
        bool opened = state != FMOD_OPENSTATE_ERROR;
        return FinishOpen(opened ? FMOD_OK : (result != FMOD_OK ? result : FMOD_ERR_INTERNAL),
                          opened ? Audio.PendingSound : nullptr, Audio.PendingFromButton,
                          Audio.PendingListeningName);
    }
    if (!Audio.IsPlaying || !Audio.VovaviSound)
        return false;
    int state = FMOD_OPENSTATE_PLAYING;
    if (Engine.Sound_GetOpenState(Audio.VovaviSound, &state, nullptr) != FMOD_OK)
        return false;
    bool reconnecting = state == FMOD_OPENSTATE_RECONNECTING;
    if (reconnecting && !Audio.Reconnecting)
        ShowStatusLine(Msg.MsgReconnecting);
    else if (!reconnecting && Audio.Reconnecting)
        EndStatusLine();
    Audio.Reconnecting = reconnecting;
    return false;
}

void StopPlayback() {
    AbandonOpen();
    StopChannel();
    GuiSetText(PlayButton, Msg.MsgPlay);
    Audio.IsPlaying = false;
}

int KnobForVolume(float volume) {
    return int(std::nearbyint(double(volume) * 400.0));
}

int VolumePercent(float volume) {
    return int(std::nearbyint(double(volume) * 100.0));
}

void DrawVolumeBar(int knobX) {
    int x0, y0, w, h;
    if (!GuiControlGeometry(VolumeBar, &x0, &y0, &w, &h))
        return;
    if (!GuiStartDrawing(VolumeBar))
        return;
    GuiFillBox(0, 0, w, h, 0x202010);
    // The track: green up to the knob, red after it.
    for (int i = 0; i <= w; i++) {
        bool red = i > 0 && (i - 1) > knobX - 5;
        GuiFillBox(i, h / 2 - 2, 4, 6, red ? 0xff0000 : 0x00ff00);
    }
    GuiFillBox(knobX - 7, h / 2 - 5, 14, 10, 0x2a2a2a);
    GuiFillBox(knobX - 5, h / 2 - 5, 10, 10, 0xffffff);
    GuiStopDrawing();
}

void HandlePlayButton(const GuiEvent&) {
    if (!Audio.IsPlaying) {
        PlayVovavi(true);
    } else {
        StopPlayback();
        Shell.DisplayText = Msg.MsgWelcome;
    }
}

namespace {

void SetVolumeFromPointer(int x) {
    int x0, y0, w, h;
    if (!GuiControlGeometry(VolumeBar, &x0, &y0, &w, &h))
        return;
    Audio.KnobX = x;
    Audio.KnobPlaced = true;
    Audio.Volume = float(double(Audio.KnobX) / 4.0 / 100.0);
    if (Audio.KnobX < 5) {
        Audio.Volume = 0.0f;
        Audio.KnobX = 5;
    } else if (Audio.KnobX > w - 5) {
        Audio.Volume = 1.0f;
        Audio.KnobX = w - 5;
    }
    DrawVolumeBar(Audio.KnobX);
    SetChannelVolume();
    GuiSetAccessibleValue(VolumeBar, VolumePercent(Audio.Volume));
}

// One notch is one press of 20 pixels; the knob starts where the volume
// puts it when no press has placed it yet.
void TurnVolume(int notches) {
    if (!Audio.KnobPlaced)
        Audio.KnobX = KnobForVolume(Audio.Volume);
    for (int i = 0; i < std::abs(notches); i++)
        SetVolumeFromPointer(Audio.KnobX + (notches > 0 ? 20 : -20));
}

}  // namespace

void HandleRemoteVolume(const GuiEvent& event) {
    // The same steps as a press on the bar at the knob place of that volume,
    // so the bar moves and the volume keeps the bar's steps and ends.
    SetVolumeFromPointer(KnobForVolume(float(event.value)));
}

void HandleVolumeBar(const GuiEvent& event) {
    switch (event.type) {
        case GuiEventType::PointerEnter:
            Audio.VolumeHover = true;
            GuiSetCursor(VolumeBar, GuiCursor::Hand);
            break;
        case GuiEventType::PointerLeave:
            Audio.VolumeHover = false;
            GuiSetCursor(VolumeBar, GuiCursor::Arrow);
            break;
        case GuiEventType::LeftDown:
            Audio.VolumePressed = true;
            SetVolumeFromPointer(event.x);
            break;
        case GuiEventType::PointerMove:
            if (Audio.VolumePressed && Audio.VolumeHover)
                SetVolumeFromPointer(event.x);
            break;
        case GuiEventType::LeftUp:
            Audio.VolumePressed = false;
            break;
        case GuiEventType::Wheel:
            TurnVolume(int(event.value));
            break;
        default:
            break;
    }
}
