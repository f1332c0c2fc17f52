// The display panel: one line of green text on black, redrawn on every
// pass of the event loop, and the two timers that change the line.
#pragma once

#include <cstdint>
#include <string>

struct DisplayPanelRecord {
    int16_t x = 1;
    int16_t y = 27;
    int16_t width = 473;
    int16_t height = 22;
    uint32_t background = 0x000000;  // black
    uint32_t textColour = 0x00ff00;  // green
};

// Filled by the start-up sequence before the window is built.
extern DisplayPanelRecord DisplayPanelLayout;

// Draws text centred on the display panel, in the small font when it does
// not fit in the normal one; too wide even then, it is cut at both ends.
void DrawDisplay(const std::string& text);

// TagPoll, every 1500 ms: refreshes the tags, shows failure or welcome;
// while an open is pending it does nothing.
void HandleTagPoll();
// TickerTick, every 2000 ms: rotates now-playing and the station line;
// while a stream connects or reconnects it leaves the display alone.
void HandleTickerTick();
