// Test drive of the GUI layer on Qt: synthetic input on the real widgets
// (gui_test_drive.h; the seams both back ends share are in
// platform/gui_test_drive.cpp).
#include "platform/gui_test_drive.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "platform/linux/gui_internal.h"

using namespace guiqt;

/* Synthetic user input */

void GuiClickControl(int control) {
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
    emit box->activated(index);
}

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

void GuiWheel(int control, int units, int x, int y) {
    Control* canvas = CanvasOf(control);
    Canvas* c = canvas ? static_cast<Canvas*>(WidgetOf(*canvas)) : nullptr;
    if (!c)
        return;
    QPointF local(x, y);
    QWheelEvent e(local, c->mapToGlobal(local), QPoint(), QPoint(0, units), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c, &e);
}

void GuiPressKey(char key, bool control, bool shift) {
    if (!Gui.app)
        return;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (control)
        modifiers |= Qt::ControlModifier;
    if (shift)
        modifiers |= Qt::ShiftModifier;
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        target = Gui.window.get();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(QChar(key)));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(QChar(key)));
    QCoreApplication::sendEvent(target, &release);
}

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

void GuiChooseMenuItem(int item) {
    for (auto& [n, m] : Gui.menus)
        for (QAction* a : m->actions())
            if (a->data().toInt() == item)
                a->trigger();
}

void GuiRequestClose() {
    if (Gui.window)
        Gui.window->close();
}

void GuiProcessPending() {
    if (Gui.app)
        QCoreApplication::processEvents();
}

/* What other programs get */

std::string GuiClipboardText() {
    return Gui.app ? U(QGuiApplication::clipboard()->text()) : std::string();
}

namespace {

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
