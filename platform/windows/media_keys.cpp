// The media keys of a Windows keyboard, behind the same interface as the
// desktop's media controls on Linux. Play/pause, play, pause and stop reach
// the active window as WM_APPCOMMAND, and play/pause also as a global hot
// key where no other program holds it; the volume keys change the player's
// volume while its window is active. Each becomes the remote event that the
// Linux build gets from a D-Bus call. Windows shows nothing of the player's
// state, so what is published is only kept for the volume keys.
#include "platform/mpris.h"
#include "platform/windows/gui_internal.h"

namespace {

constexpr int PlayPauseHotKey = 1;
bool Active = false;
bool HotKey = false;

}  // namespace

bool MprisStart(const std::string&, const std::string&, const std::string&, std::string* error) {
    error->clear();
    if (!guiwin::Gui.started)
        return false;
    guiwin::Gui.mediaKeys = true;
    HotKey = RegisterHotKey(guiwin::MessageWindow(), PlayPauseHotKey, MOD_NOREPEAT,
                            VK_MEDIA_PLAY_PAUSE) != FALSE;
    Active = true;
    return true;
}

bool MprisActive() {
    return Active;
}

void MprisPublish(const MprisState& state) {
    guiwin::Gui.mediaVolume = state.volume;
}

void MprisStop() {
    if (HotKey && guiwin::MessageWindow())
        UnregisterHotKey(guiwin::MessageWindow(), PlayPauseHotKey);
    HotKey = false;
    guiwin::Gui.mediaKeys = false;
    Active = false;
}
