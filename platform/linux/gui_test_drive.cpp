// Test drive of the GUI layer on Qt: synthetic input on the real widgets
// (gui_test_drive.h; the seams both back ends share are in
// platform/gui_test_drive.cpp).
#include "platform/gui_test_drive.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "platform/linux/gui_filter_popup.h"
#include "platform/linux/gui_internal.h"

using namespace guiqt;

/* Synthetic user input */

void GuiClickControl(int control) {
    // Goes through the button's own click(), so the handler connected when it was added queues the
    // event; a disabled button queues nothing.
    Control* c = Find(control);
    if (auto* b = c ? qobject_cast<QPushButton*>(WidgetOf(*c)) : nullptr)
        b->click();
}

void GuiPickComboItem(int control, int index) {
    QComboBox* box = ComboOf(control);
    if (!box)
        return;
    box->setFocus();
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, the signal of a user's choice that GuiAddComboBox
    // turns into SelectionChanged; without this line the program would not hear of the pick.
    emit box->activated(index);
}

// x and y are in the canvas's own coordinates. sendEvent runs the canvas's handlers before it
// returns, so what they queue is already queued when this ends.
void GuiPointer(int control, GuiEventType type, int x, int y) {
    Control* canvas = CanvasOf(control);
    Canvas* c = canvas ? static_cast<Canvas*>(WidgetOf(*canvas)) : nullptr;
    if (!c)
        return;
    QPointF local(x, y);
    QPointF global = c->mapToGlobal(local);
    switch (type) {
        case GuiEventType::PointerEnter: {
            QEnterEvent e(local, local, global);
            QCoreApplication::sendEvent(c, &e);
            break;
        }
        case GuiEventType::PointerLeave: {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(c, &e);
            break;
        }
        case GuiEventType::PointerMove: {
            // A move with the button held, as after a press on the canvas.
            QMouseEvent e(QEvent::MouseMove, local, global, Qt::NoButton,
                          canvas->held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(c, &e);
            break;
        }
        case GuiEventType::LeftDown:
        case GuiEventType::LeftUp: {
            bool down = type == GuiEventType::LeftDown;
            QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local,
                          global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(c, &e);
            break;
        }
        default:
            break;
    }
}

namespace {

// The order matters: an open pop-up takes the keys before the widget with the focus. The main
// window, the last resort, may be null.
QWidget* KeyTarget() {
    if (QWidget* popup = FilterPopupKeyTarget())
        return popup;
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return Gui.window.get();
}

// The target is looked up once, so the release goes where the press went even if that opened a
// pop-up. Both pass the application's event filter, where a shortcut can take the press first.
void SendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWidget* target = KeyTarget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

}  // namespace

void GuiWheel(int control, int units, int x, int y) {
    Control* canvas = CanvasOf(control);
    Canvas* c = canvas ? static_cast<Canvas*>(WidgetOf(*canvas)) : nullptr;
    if (!c)
        return;
    QPointF local(x, y);
    // units becomes the angle delta, which Canvas::wheelEvent reads, in eighths of a degree: 120
    // is one notch of a common mouse wheel. The pixel delta stays empty.
    QWheelEvent e(local, c->mapToGlobal(local), QPoint(), QPoint(0, units), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c, &e);
}

// The character doubles as the Qt key code, which for a letter is that of its capital: 'S' is 83,
// within Key_A to Key_Z (65 to 90), while 's' is 115 and matches no letter shortcut.
void GuiPressKey(char key, bool control, bool shift) {
    if (!Gui.app)
        return;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (control)
        modifiers |= Qt::ControlModifier;
    if (shift)
        modifiers |= Qt::ShiftModifier;
    // An open pop-up has the keyboard, as when the user types.
    SendKey(key, modifiers, QString(QChar(key)));
}

// The release follows at once, so Core.backgroundPressHeld is false again on return and a
// GuiStartWindowMove called afterwards does nothing. The LeftPress event stays queued.
void GuiPressBackground(int x, int y) {
    if (!Gui.window)
        return;
    QPointF local(x, y);
    QMouseEvent e(QEvent::MouseButtonPress, local, Gui.window->mapToGlobal(local), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Gui.window.get(), &e);
    QMouseEvent r(QEvent::MouseButtonRelease, local, Gui.window->mapToGlobal(local), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Gui.window.get(), &r);
}

void GuiTrayActivate(GuiEventType type) {
    if (!Gui.tray)
        return;
    emit Gui.tray->activated(type == GuiEventType::TrayLeft    ? QSystemTrayIcon::Trigger
                             : type == GuiEventType::TrayRight ? QSystemTrayIcon::Context
                                                               : QSystemTrayIcon::DoubleClick);
}

// An item number used in two menus is triggered in both. The triggered handler only queues an
// event, so Gui.menus does not change under the loop.
void GuiChooseMenuItem(int item) {
    for (auto& [n, m] : Gui.menus)
        for (QAction* a : m->actions())
            if (a->data().toInt() == item)
                a->trigger();
}

// MainWidget::closeEvent refuses the close and queues CloseRequest, so the window is still there
// afterwards.
void GuiRequestClose() {
    if (Gui.window)
        Gui.window->close();
}

void GuiProcessPending() {
    if (Gui.app)
        QCoreApplication::processEvents();
}

/* Keys without a character, typed text, and the lists' pop-ups */

void GuiPressNamedKey(GuiKey key) {
    // Indexed by the value of GuiKey: the order here must be that of its enumerators, and a new
    // one needs its entry.
    static const int keys[] = {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Up,
                               Qt::Key_Down,   Qt::Key_PageUp, Qt::Key_PageDown,  Qt::Key_Home,
                               Qt::Key_End,    Qt::Key_F3};
    if (Gui.app)
        SendKey(keys[int(key)], Qt::NoModifier, QString());
}

void GuiTypeText(const std::string& text) {
    if (!Gui.app)
        return;
    for (QChar c : Q(text)) {
        // A letter takes the key code of its capital while the text keeps the case: 'a' is sent as
        // key 65 with text "a". 'é' gives 201, not below 0x80, so it goes as Key_unknown and only
        // the text tells what was typed.
        const int key = c.isLetter() ? c.toUpper().unicode() : c.unicode();
        SendKey(key < 0x80 ? key : Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
}

void GuiOpenComboPopup(int control) {
    if (QComboBox* box = ComboOf(control)) {
        box->setFocus();
        box->showPopup();
    }
}

bool GuiComboScreenBox(int control, int* x, int* y, int* w, int* h) {
    QComboBox* box = ComboOf(control);
    if (!box)
        return false;
    const QPoint at = box->mapToGlobal(QPoint(0, 0));
    *x = at.x();
    *y = at.y();
    *w = box->width();
    *h = box->height();
    return true;
}

// Without such a list the primary screen is used; without a screen all four come back as 0.
void GuiComboWorkArea(int control, int* x, int* y, int* w, int* h) {
    QComboBox* box = ComboOf(control);
    QScreen* screen = box ? box->screen() : QGuiApplication::primaryScreen();
    const QRect r = screen ? screen->availableGeometry() : QRect();
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
}

int GuiComboTextWidth(int control, const std::string& text) {
    QComboBox* box = ComboOf(control);
    return box ? box->fontMetrics().horizontalAdvance(Q(text)) : 0;
}

/* What other programs get */

std::string GuiClipboardText() {
    return Gui.app ? U(QGuiApplication::clipboard()->text()) : std::string();
}

namespace {

// Asks as a screen reader would. Qt keeps the interface in its own cache, so it is not deleted
// here.
std::string AccessibleText(int control, QAccessible::Text which) {
    Control* c = Find(control);
    QWidget* w = c ? WidgetOf(*c) : nullptr;
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return face ? U(face->text(which)) : std::string();
}

}  // namespace

std::string GuiAccessibleName(int control) {
    return AccessibleText(control, QAccessible::Name);
}

std::string GuiAccessibleValue(int control) {
    return AccessibleText(control, QAccessible::Value);
}
