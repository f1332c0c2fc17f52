// The drop-down lists' pop-ups on the Windows API (gui_filter_popup.cpp):
// the list never drops its own list box; a pop-up of ours opens in its
// place, below the box, as wide as the items, with the type-to-filter of
// platform/list_filter.h. The items are also kept as UTF-8 for the filter
// and the pop-up, and a fill while redrawing is suspended reaches the
// list in one batch (its storage reserved first). Shared by
// gui_widgets.cpp, gui.cpp and gui_test_drive.cpp only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace guiwin {

// A drop-down list was created: its clicks and keys open our pop-up.
void AttachFilterPopup(int control, HWND box);
// Items of a list: added at once, or gathered while redrawing is
// suspended and added when it resumes (or before anything reads the list).
void FilterComboAdd(int control, std::string_view text);
void FilterComboSuspend(int control, bool suspend);
void FilterComboFlush(int control);
void FilterComboClear(int control);

// A message of the thread's queue, before anything else sees it: keys,
// characters and the wheel while a pop-up is open, a press elsewhere
// that closes it, Ctrl+F and F3 that open the find list's. True when it
// was taken. The modifier keys as they were when the key went down.
bool FilterPopupTakes(const MSG& msg, bool control, bool shift, bool alt);
// Whether a pop-up is open, and what the tests read back of it: gui_core.h.

// For the tests' drive.
void FilterComboWorkArea(int control, RECT* work);
int FilterComboTextWidth(int control, const std::string& text);

}  // namespace guiwin
