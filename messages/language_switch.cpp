/*
 * Keeps Msg.Language and the flag buttons in line with a language code, and answers a flag's event
 * by loading that language's texts, saving the settings and showing the outcome on the display.
 */
#include "messages/language_switch.h"

#include "messages/messages.h"
#include "player/settings.h"
#include "player/state.h"
#include "player/window_ids.h"

void UpdateLanguageButtons(const std::string& code) {
    Msg.Language = code;
    int disabled = code == "DE"   ? LangButtonDE
                   : code == "FR" ? LangButtonFR
                   : code == "US" ? LangButtonUS
                                  : LangButtonES;
    for (int button : {LangButtonES, LangButtonDE, LangButtonFR, LangButtonUS})
        GuiSetEnabled(button, button != disabled);
}

void HandleLanguageButton(const GuiEvent& event) {
    static const char* const codes[] = {"ES", "DE", "FR", "US"};  // by button number
    if (event.number < LangButtonES || event.number > LangButtonUS)
        return;
    Msg.Language = codes[event.number];
    ApplyLanguage(Msg.Language);
    bool saved = SaveSettings(GuiWindowX(), GuiWindowY());
    // Read after ApplyLanguage, so either message already appears in the newly chosen language.
    Shell.DisplayText = saved ? Msg.MsgRestart : Msg.MsgSaveFailed;
}
