// The language switch: four flag buttons, the current one disabled.
#pragma once

#include <string>

#include "platform/gui.h"

// Language = code; disables the flag of that language (ES for any unknown
// code) and enables the other three.
void UpdateLanguageButtons(const std::string& code);
// Any event of a flag button: applies and saves the language, asks for a restart.
void HandleLanguageButton(const GuiEvent& event);
