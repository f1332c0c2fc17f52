/*
 * Defines the single Shell instance and resets the four global state structs by assigning freshly
 * constructed ones.
 */
#include "player/state.h"

#include "audio/audio_state.h"
#include "catalogue/catalogue_state.h"
#include "messages/messages.h"

ShellState Shell;

void ResetPlayerState() {
    Shell = ShellState{};
    Audio = AudioState{};
    Catalogue = CatalogueState{};
    Msg = Messages{};
}

std::string VersionBanner() {
    return "~ Velnor Vovavi Radio ~ v" + Shell.AppVersion;
}
