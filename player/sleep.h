// The sleep timer: off, 30, 60, 90, 120 or 180 minutes, counted in ticks.
#pragma once

#include <string>

#include "platform/gui.h"

// Seconds of the current choice (0 when off); a step above 5 becomes 0 first.
int SleepSeconds();
// Draws the sleep button: lit when step > 0, grey otherwise.
void DrawSleepIcon(int step);
// The countdown shown while the pointer rests on the button.
std::string SleepCountdownText(int remainingSeconds);

// SleepTick, every 1000 ms.
void HandleSleepTick();
// Pointer events of the sleep button.
void HandleSleepButton(const GuiEvent& event);
