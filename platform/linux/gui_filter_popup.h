// The drop-down lists on Qt (gui_filter_popup.cpp): a QComboBox whose
// items live in one compact model (UTF-8, back to back, read as text only
// for the rows on screen), and whose pop-up is a list view of our own over
// a filter proxy of that model, placed as the combo box's own, as wide as
// its items, with the type-to-filter of platform/list_filter.h. Shared by
// gui_widgets.cpp, gui.cpp, gui_tray.cpp and gui_test_drive.cpp only.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

namespace guiqt {

// A drop-down list numbered control, a child of parent.
QComboBox* NewFilterCombo(QWidget* parent, int control);
// Items: added to the model; shown (one insertion for all of them) at
// the next flush, so that a list filled while its redrawing is suspended
// is filled in one batch.
void FilterComboAdd(QComboBox* box, std::string_view text);
void FilterComboFlush(QComboBox* box);
void FilterComboClear(QComboBox* box);

// Whether a list's pop-up is open (any list: 0).
bool FilterPopupOpen(int control = 0);
// Ctrl+F and F3 in the active window with no pop-up open: the pop-up of
// the list named by GuiComboFindKeys opens. True when the key was taken.
bool TakeFindKey(QObject* target, int key, Qt::KeyboardModifiers modifiers);

// For the tests' drive: the open pop-up of control, its filter line, its
// rows' texts, its highlighted row, its place on the screen, a click on
// a row, and the pop-up's key target.
std::string FilterPopupLine(int control);
std::vector<std::string> FilterPopupRows(int control);
int FilterPopupHighlighted(int control);
bool FilterPopupGeometry(int control, int* x, int* y, int* w, int* h);
void FilterPopupClickRow(int control, int row);
QWidget* FilterPopupKeyTarget();

}  // namespace guiqt
