#include "player/startup.h"

#include <cstdio>
#include <cstdlib>

#include "audio/audio_state.h"
#include "audio/engine_binding.h"
#include "audio/engine_carry.h"
#include "audio/engine_image.h"
#include "audio/playback.h"
#include "audio/tags.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/server_address.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "player/dispatch.h"
#include "player/display.h"
#include "player/remote.h"
#include "player/settings.h"
#include "player/state.h"
#include "player/window.h"
#include "update/update_check.h"
#include "velnor_config.h"

bool StartUp(const std::string& enginePath, const std::string& catalogueUrl, std::string* error) {
    // The engine's system is created while the process still has one thread
    // (the GUI toolkit starts threads of its own): the engine sets up its
    // media framework then, with the plugins it uses only (vovavi_engine.h).
    // It is initialised later, in its place in the start-up.
    if (!BindEngine(enginePath, error))
        return false;
    CreateEngineSystem();
    if (!GuiInit()) {
        *error = "cannot open the display";
        ReleaseEngineSystem();
        UnbindEngine();
        return false;
    }
    Shell.CurrentDir = CurrentDirectory();
    // One player per folder: a second one would overwrite the first one's
    // settings. It shows the running player instead.
    FolderClaim claim = ClaimFolder(Shell.CurrentDir);
    if (claim != FolderClaim::Held) {
        *error = claim == FolderClaim::Taken ? ""
                                             : "another player runs in this folder and does not "
                                               "answer; it holds the settings file";
        ReleaseEngineSystem();
        GuiShutdown();
        UnbindEngine();
        return false;
    }
    // An engine older than this player still plays; only its opens block.
    if (!OpensWithoutWaiting())
        std::fprintf(stderr, "%s\n", BlockingOpenNotice(enginePath).c_str());
    // Without a readable working folder nothing is read or written this run.
    Shell.SettingsPath = Shell.CurrentDir.empty() ? "" : Shell.CurrentDir + "user_radio.rqt";
    Catalogue.CatalogueUrl = catalogueUrl;

    LoadSkin();
    InitEngineSystem();
    RefreshTags();
    ListClear(Catalogue.AllStationsList);
    ListClear(Catalogue.FavouritesList);
    LoadSettings();
    ApplyLanguage(Msg.Language);
    // An earlier update's leftovers go and a newer version may be offered,
    // in the user's language and before any window exists. On Yes the
    // updater takes over: the player ends here with 0, saving nothing and
    // releasing nothing but the display.
    if (RunUpdateCheck(Shell.CurrentDir, Catalogue.CatalogueServerAddress)) {
        GuiShutdown();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    DisplayPanelLayout = DisplayPanelRecord{};
    BuildMainWindow();
    GuiShowWindow(true);
    StartMediaControls();
    // From here on there is something to save: logout or shutdown ends the
    // player as its quit button does.
    GuiEndSessionOnSignals();
    return true;
}

void ShutDown() {
    std::string reason;
    if (!SaveSettings(GuiWindowX(), GuiWindowY(), &reason))
        std::fprintf(stderr, "user_radio.rqt not saved: %s\n", reason.c_str());
    StopMediaControls();
    ReleaseFolder();
    ReleaseEngineSystem();
    FreeSkinImages();
    GuiShutdown();
    UnbindEngine();
}

int RunPlayer() {
    LimitHeapArenas();
    ResetPlayerState();
    std::string error;
    ServerChoice server = ChooseCatalogueServerAtStart();
    if (!server.warning.empty())
        std::fprintf(stderr, "%s\n", server.warning.c_str());
    Catalogue.CatalogueServerAddress = server.server;
    const std::string enginePath = ProgramFolder() + VV_ENGINE_LIBRARY_NAME;
    // An engine fix comes with the player: the engine it carries takes the
    // place of an older one beside it, before the engine is loaded.
    std::string why;
    if (PlaceCarriedEngine(enginePath, CarriedEngineImage(), CarriedEngineVersion, &why) ==
        EngineCarry::NotReplaced)
        std::fprintf(stderr, "engine library %s is older than this player's (%s) and stays: %s\n",
                     enginePath.c_str(), AppVersionText, why.c_str());
    if (!StartUp(enginePath, server.server + CataloguePath, &error)) {
        if (error.empty())
            return 0;  // the player already running here was shown
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The start-up's fetches are done: what they loaded goes before the
    // heap is trimmed.
    ReleaseHttp();
    ReleaseUnusedMemory();
    RunEventLoop();
    ShutDown();
    return 0;
}
