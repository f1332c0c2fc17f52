#include "audio/playback.h"

#include <cmath>
#include <cstdio>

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

}  // namespace

void CreateEngineSystem() {
    Engine.System_Create(&Audio.EngineSystem);
}

void InitEngineSystem() {
    Engine.System_Init(Audio.EngineSystem, 2, FMOD_INIT_NORMAL, nullptr);
}

void ReleaseEngineSystem() {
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

bool PlayVovavi(bool forButton) {
    FMOD_SOUND* sound = nullptr;
    Audio.OpenResult = Engine.System_CreateVovavi
                           ? Engine.System_CreateVovavi(Audio.EngineSystem, Audio.VovaviUrl.c_str(),
                                                        FMOD_CREATEVOVAVI, nullptr, &sound)
                           : FMOD_ERR_UNINITIALIZED;
    // The engine releases the previous sound itself when a new one opens.
    if (Audio.OpenResult == FMOD_OK)
        Audio.VovaviSound = sound;
    Shell.TickerStep = 0;
    // The song of the stream played before is over, whatever the new one tells.
    Audio.SongArtist.clear();
    Audio.SongTitle.clear();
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
        return false;
    }
    Audio.VovaviFailed = false;
    if (forButton)
        GuiSetText(PlayButton, "STOP");
    SetChannelVolume();
    Audio.ListeningName = StationDisplayName(GuiComboText(Catalogue.ActiveList));
    Catalogue.CurrentStationUrl = Audio.VovaviUrl;
    return true;
}

bool PlayChosenStation() {
    StopChannel();
    Audio.IsPlaying = true;
    GuiSetText(PlayButton, "STOP");
    bool opened = PlayVovavi(false);
    if (!opened)
        StopChannel();
    return opened;
}

void StopPlayback() {
    StopChannel();
    GuiSetText(PlayButton, Msg.MsgPlay);
    Audio.IsPlaying = false;
}

int KnobForVolume(float volume) {
    return int(std::nearbyint(double(volume) * 400.0));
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
        if (PlayVovavi(true)) {
            if (TextLength(Shell.DisplayText) < 6)
                Shell.DisplayText = Msg.MsgListening + Audio.ListeningName;
            Audio.IsPlaying = true;
        }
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
        default:
            break;
    }
}
