#include "player/startup.h"

#include <cstdio>

#include "audio/audio_state.h"
#include "audio/engine_binding.h"
#include "audio/tags.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/server_address.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "player/dispatch.h"
#include "player/display.h"
#include "player/settings.h"
#include "player/state.h"
#include "player/window.h"
#include "velnor_config.h"

bool StartUp(const std::string& enginePath, const std::string& catalogueUrl, std::string* error) {
    if (!GuiInit()) {
        *error = "cannot open the display";
        return false;
    }
    if (!BindEngine(enginePath, error)) {
        GuiShutdown();
        return false;
    }
    Shell.CurrentDir = CurrentDirectory();
    // Without a readable working folder nothing is read or written this run.
    Shell.SettingsPath = Shell.CurrentDir.empty() ? "" : Shell.CurrentDir + "user_radio.rqt";
    Catalogue.CatalogueUrl = catalogueUrl;
    Shell.AppVersion = AppVersionText;
    Audio.IsPlaying = 0;
    Catalogue.ActiveList = 7;
    Shell.SleepStep = 0;
    Shell.SleepElapsed = 0;
    Shell.ExitRequested = 0;
    Shell.WindowHidden = 0;

    LoadSkin();
    Engine.System_Create(&Audio.EngineSystem);
    Engine.System_Init(Audio.EngineSystem, 2, FMOD_INIT_NORMAL, nullptr);
    RefreshTags();
    ListClear(Catalogue.AllStationsList);
    ListClear(Catalogue.FavouritesList);
    LoadSettings();
    ApplyLanguage(Msg.Language);
    // The removal of an earlier update's leftovers and the version check
    // come here, before the window is built.
    DisplayPanelLayout = DisplayPanelRecord{};
    BuildMainWindow();
    GuiShowWindow(true);
    return true;
}

void ShutDown() {
    std::string reason;
    if (!SaveSettings(GuiWindowX(), GuiWindowY(), &reason))
        std::fprintf(stderr, "user_radio.rqt not saved: %s\n", reason.c_str());
    if (Engine.Channel_Stop)
        Engine.Channel_Stop(Audio.VovaviChannel);
    if (Engine.System_Release)
        Engine.System_Release(Audio.EngineSystem);
    Audio.EngineSystem = nullptr;
    Audio.VovaviSound = nullptr;
    Audio.VovaviChannel = nullptr;
    FreeSkinImages();
    GuiShutdown();
    UnbindEngine();
}

int RunPlayer() {
    std::string error;
    ServerChoice server =
        ChooseCatalogueServer(EnvironmentValue(CatalogueServerVariable), CatalogueServer);
    if (!server.warning.empty())
        std::fprintf(stderr, "%s\n", server.warning.c_str());
    Catalogue.CatalogueServerAddress = server.server;
    if (!StartUp(ProgramFolder() + VV_ENGINE_LIBRARY_NAME, server.server + CataloguePath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    RunEventLoop();
    ShutDown();
    return 0;
}
