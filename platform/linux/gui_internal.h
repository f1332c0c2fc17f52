// The GUI layer's own types, shared by its files and by nothing else:
// gui.cpp (start, end, the event queue, images and fonts),
// gui_widgets.cpp (the window and its controls), gui_drawing.cpp (the
// drawing recorder), gui_tray.cpp (timers, shortcut, tray and menu),
// gui_boxes.cpp (message boxes), gui_filter_popup.cpp (the drop-down
// lists' items and pop-ups) and gui_test_drive.cpp (the seams only tests
// link). The rest of the program sees gui.h alone.
//
// Who owns what: the application, the window, the tray icon, the menus, the
// timers and the style are held by smart pointers in `Gui`; every control
// is a child of the window, which deletes it. Nothing is deleted by hand:
// GuiShutdown lets the whole layer go at once, and its members end in the
// reverse of their declaration order, so each owner is declared before what
// depends on it (the application first, the style before the window that
// uses it, the window before the tray and menus that refer to it).
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui.h"

namespace guiqt {

inline QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string U(const QString& s) {
    return s.toUtf8().toStdString();
}
inline QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// One recorded drawing call of a canvas.
struct DrawOp {
    enum Kind : uint8_t { Fill, Image, Text } kind;
    int x, y, w, h;
    uint32_t rgb;
    int item;  // image or font
    std::string text;
    bool operator==(const DrawOp&) const = default;
};

// The window: borderless; a press on its free background may move it.
class MainWidget : public QWidget {
public:
    MainWidget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

protected:
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A canvas: a surface of its own size, shown as is. The surface is put on
// the screen only when its pixels changed since the last time.
class Canvas : public QWidget {
public:
    Canvas(QWidget* parent, int number, int w, int h);
    // Tells the handlers that the pointer entered or left, once per change.
    void Tell(bool inside, int x = 0, int y = 0);
    void Present();

    int number_;
    QImage surface;
    QImage shown;
    std::vector<DrawOp> lastOps;  // what the surface shows, when opsValid
    bool opsValid = false;
    bool held = false;  // the left button went down here and is not up yet

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool inside_ = false;  // what the handlers were last told
};

// The keyboard shortcut: the key without modifiers while the window is
// the active one, taken before the control with the focus sees it.
class ShortcutFilter : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

struct Control {
    GuiControlKind kind = GuiControlKind::None;
    QPointer<QWidget> widget;  // a child of the window, which owns it
    int image = -1;            // image buttons
    bool suspended = false;    // combo: items are shown at once when it ends
    GuiCursor cursor = GuiCursor::Arrow;
    int paints = 0;
};

struct GuiLayer {
    // Owners, in the order that makes each outlive what it holds
    std::unique_ptr<QApplication> app;   // every other Qt object needs it
    std::unique_ptr<QStyle> comboStyle;  // the drop-down lists' style (list below the control)
    QIcon programIcon;
    std::map<int, QImage> images;
    std::map<int, QFont> fonts;
    std::unique_ptr<MainWidget> window;  // owns every control
    int windowNumber = 0;
    std::map<int, Control> controls;
    std::map<int, std::unique_ptr<QTimer>> timers;
    std::map<int, std::unique_ptr<QMenu>> menus;
    std::unique_ptr<QSystemTrayIcon> tray;  // shows a menu of menus
    int trayNumber = 0;
    std::unique_ptr<ShortcutFilter> shortcuts;  // the application's event filter
    char shortcutKey = 0;
    int shortcutEvent = 0;
    int findList = 0;  // the drop-down list whose pop-up Ctrl+F and F3 open

    std::deque<GuiEvent> queue;
    std::unique_ptr<QTimer> waitTimer;  // ends a WaitEvent that found nothing

    // Drawing
    Canvas* drawing = nullptr;  // between GuiStartDrawing and GuiStopDrawing
    std::vector<DrawOp> ops;    // recorded since GuiStartDrawing
    int font = -1;
    std::map<std::pair<int, std::string>, QStaticText> textCache;
    std::map<std::pair<int, std::string>, int> widthCache;

    // Window move
    bool backgroundPressHeld = false;  // the last left press was on the free background
    bool manualDrag = false;
    QPoint dragOffset;

    // Boxes: the answer a test scripted for the next box, and how many were shown
    GuiAnswer nextAnswer = GuiAnswer::None;
    int boxCount = 0;

    // The tests' timer clock: each window timer's period and the time gone
    // by since it last fell due (when GuiSeams.manualTimers).
    std::map<int, std::pair<int, int>> manualClock;
};

// What tests set up or read back around a run of the layer: it stays as it
// is across GuiShutdown.
struct GuiTestSeams {
    int answerDelay = 0;  // ms before the scripted answer is given
    std::string lastBoxText, lastBoxTitle;
    bool shownDuringBox = false;
    int pretendTray = -1;       // -1: ask the desktop; 0 or 1: what a test pretends
    bool manualTimers = false;  // window timers driven by the tests instead of the clock
};

extern GuiLayer Gui;
extern GuiTestSeams GuiSeams;

// Adds an event; one identical to the event queued just before it is
// dropped, as the window system's own queue does with repeated timers.
void Push(const GuiEvent& e);
void PushControl(int number, GuiEventType type, int x = 0, int y = 0);

Control* Find(int number);
Canvas* CanvasOf(int number);
// The drop-down list numbered so, with the items gathered while its
// redrawing was suspended shown (gui_filter_popup.h).
QComboBox* ComboOf(int number);
// An image or font changed: every canvas paints its next recording.
void ForgetDrawings();
// Moves the tests' timer clock on, queueing what falls due (gui_tray.cpp).
void AdvanceManualClock(int milliseconds);
// Gives the end-of-session signals back to the system (gui_signals.cpp).
void StopEndSessionSignals();

}  // namespace guiqt
