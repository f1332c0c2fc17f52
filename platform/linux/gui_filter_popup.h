// The drop-down lists on Qt (gui_filter_popup.cpp): a QComboBox whose
// items live in one compact model (UTF-8, back to back, read as text only
// for the rows on screen), and whose pop-up is a list view of our own over
// a filter proxy of that model, placed as the combo box's own, as wide as
// its items, with the type-to-filter of platform/list_filter.h. Shared by
// gui_widgets.cpp, gui.cpp, gui_tray.cpp and gui_test_drive.cpp only.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <string_view>

namespace guiqt {

// A drop-down list numbered control, a child of parent.
QComboBox* NewFilterCombo(QWidget* parent, int control);
// Items: added to the model; shown (one insertion for all of them) at
// the next flush, so that a list filled while its redrawing is suspended
// is filled in one batch.
void FilterComboAdd(QComboBox* box, std::string_view text);
void FilterComboFlush(QComboBox* box);
void FilterComboClear(QComboBox* box);

// Whether a list's pop-up is open: FilterPopupOpen (gui_core.h).
// Ctrl+F and F3 in the active window with no pop-up open: the pop-up of
// the list named by GuiComboFindKeys opens. True when the key was taken.
bool TakeFindKey(QObject* target, int key, Qt::KeyboardModifiers modifiers);

// For the tests' drive: the open pop-up's key target (what the tests read
// back of a pop-up is gui_core.h's).
QWidget* FilterPopupKeyTarget();

}  // namespace guiqt
