// Test drive of the GUI layer, the half both back ends share: scripted
// answers, what the last box showed, the pretended tray, the tests' timer
// clock, what the lists' pop-ups show and the paint counts
// (gui_test_drive.h). The synthetic input on the real widgets is each back
// end's (linux/ and windows/gui_test_drive.cpp).
#include "platform/gui_test_drive.h"

#include "platform/gui_core.h"

using namespace guicore;

/* Message boxes */

void GuiSetNextAnswer(GuiAnswer answer, int afterMs) {
    Core.nextAnswer = answer;
    Seams.answerDelay = afterMs;
}
std::string GuiLastBoxText() {
    return Seams.lastBoxText;
}
std::string GuiLastBoxTitle() {
    return Seams.lastBoxTitle;
}
int GuiBoxCount() {
    return Core.boxCount;
}
bool GuiWindowShownDuringLastBox() {
    return Seams.shownDuringBox;
}

/* The desktop and the clock */

void GuiPretendTray(int available) {
    Seams.pretendTray = available;
}

void GuiManualTimers(bool manual) {
    Seams.manualTimers = manual;
}

void GuiAdvanceTimers(int milliseconds) {
    AdvanceManualClock(milliseconds);
}

/* The drop-down lists' pop-ups, as the back end reads them (gui_core.h) */

bool GuiComboPopupShown(int control) {
    return FilterPopupOpen(control);
}

std::string GuiComboPopupLine(int control) {
    return FilterPopupLine(control);
}

std::vector<std::string> GuiComboPopupRows(int control) {
    return FilterPopupRows(control);
}

int GuiComboPopupHighlighted(int control) {
    return FilterPopupHighlighted(control);
}

void GuiClickComboPopupRow(int control, int row) {
    FilterPopupClickRow(control, row);
}

bool GuiComboPopupGeometry(int control, int* x, int* y, int* w, int* h) {
    return FilterPopupGeometry(control, x, y, w, h);
}

/* What the screen got */

int GuiPaintCount(int control) {
    Control* c = Find(control);
    return c ? c->paints : 0;
}

int GuiWindowMoveRequests() {
    return Seams.moveRequests;
}
