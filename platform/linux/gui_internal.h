// The GUI layer's Qt types, shared by its files and by nothing else:
// gui.cpp (start, end, the wait, images and fonts), gui_widgets.cpp (the
// window and its controls), gui_drawing.cpp (painting a canvas's
// recording), gui_tray.cpp (timers, shortcut, tray and menu),
// gui_boxes.cpp (message boxes), gui_filter_popup.cpp (the drop-down
// lists' items and pop-ups) and gui_test_drive.cpp (the seams only tests
// link). What is not Qt's (the event queue, the control registry,
// the drawing recorder, the tests' clock) is the core's, gui_core.h. The
// rest of the program sees gui.h alone.
//
// Who owns what: the application, the window, the tray icon, the menus, the
// timers and the style are held by smart pointers in `Gui`; every control
// is a child of the window, which deletes it. Nothing is deleted by hand:
// GuiShutdown lets the core and then the whole layer go at once, and its
// members end in the reverse of their declaration order, so each owner is
// declared before what depends on it (the application first, the style
// before the window that uses it, the window before the tray and menus that
// refer to it).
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
#include <QWheelEvent>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui.h"
#include "platform/gui_core.h"

// The Qt part of a control.
struct guicore::NativeControl {
    QPointer<QWidget> widget;  // a child of the window, which owns it
    bool suspended = false;    // combo: items are shown at once when it ends
};

namespace guiqt {

using namespace guicore;

inline QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string U(const QString& s) {
    return s.toUtf8().toStdString();
}
inline QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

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
// the screen only when its pixels changed since the last time. Its pointer
// state and drawing cache are the core's record of it (Find(number_)).
class Canvas : public QWidget {
public:
    Canvas(QWidget* parent, int number, int w, int h);
    // Tells the handlers that the pointer entered or left, once per change.
    void Tell(bool inside, int x = 0, int y = 0);
    void Present();

    int number_;
    QImage surface;
    QImage shown;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
};

// The keyboard shortcuts: a key alone or with Ctrl while the window is the
// active one, taken before the control with the focus sees it.
class ShortcutFilter : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

struct GuiLayer {
    // Owners, in the order that makes each outlive what it holds
    std::unique_ptr<QApplication> app;   // every other Qt object needs it
    std::unique_ptr<QStyle> comboStyle;  // the drop-down lists' style (list below the control)
    QIcon programIcon;
    std::map<int, QImage> images;
    std::map<int, QFont> fonts;
    std::unique_ptr<MainWidget> window;  // owns every control
    std::map<int, std::unique_ptr<QTimer>> timers;
    std::map<int, std::unique_ptr<QMenu>> menus;
    std::unique_ptr<QSystemTrayIcon> tray;      // shows a menu of menus
    std::unique_ptr<ShortcutFilter> shortcuts;  // the application's event filter
    std::unique_ptr<QTimer> waitTimer;          // ends a WaitEvent that found nothing

    // The few lines the display alternates between, laid out
    std::map<std::pair<int, std::string>, QStaticText> textCache;

    // Window move without a window manager: the window follows the pointer
    bool manualDrag = false;
    QPoint dragOffset;
};

extern GuiLayer Gui;

// The widget of a control, the canvas or the drop-down list of that number
// (nullptr when it is none).
QWidget* WidgetOf(const Control& c);
Canvas* CanvasWidget(int number);
// The drop-down list numbered so, with the items gathered while its
// redrawing was suspended shown (gui_filter_popup.h).
QComboBox* ComboOf(int number);
// An image or font changed: the core forgets its drawings and text widths,
// the text laid out goes too.
void ImagesOrFontsChanged();
// Gives the end-of-session signals back to the system (gui_signals.cpp).
void StopEndSessionSignals();
// Canvases read by screen readers as buttons or sliders (gui_access.cpp).
void InstallCanvasAccessibility();

}  // namespace guiqt
