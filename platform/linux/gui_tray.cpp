// The GUI layer's window timers, keyboard shortcut, tray icon and pop-up
// menu.
#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QPixmap>

#include "platform/gui.h"
#include "platform/linux/gui_filter_popup.h"
#include "platform/linux/gui_internal.h"

namespace guiqt {

// Sees the events of every object, so the cheap tests come first. True takes the key from the
// control, false lets it go on.
bool ShortcutFilter::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !Gui.window)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Keypad keys carry a modifier of their own, which would spoil the exact comparisons below.
    const Qt::KeyboardModifiers modifiers = k->modifiers() & ~Qt::KeypadModifier;
    if (TakeFindKey(o, k->key(), modifiers))
        return true;
    // Keys typed into a list's pop-up are the pop-up's, Ctrl ones too.
    if (Core.shortcuts.empty() || FilterPopupOpen())
        return false;
    // Key_A to Key_Z are the codes of the capitals, 65 to 90, so the cast to char below loses
    // nothing. Ctrl with Shift equals neither allowed value and passes on.
    if ((modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier) || k->key() < Qt::Key_A ||
        k->key() > Qt::Key_Z)
        return false;
    const int event = ShortcutEvent(char(k->key()), modifiers == Qt::ControlModifier);
    if (!event)
        return false;
    auto* w = qobject_cast<QWidget*>(o);
    // The filter also sees the key at the native window, which is no QWidget; the cast turns that
    // pass down, so one press counts once. Other top-level windows keep their keys.
    if (!w || w->window() != Gui.window.get() || !Gui.window->isActiveWindow())
        return false;
    // A held key queues one event, but its repeats are still taken.
    if (!k->isAutoRepeat())
        Push({GuiEventKind::Menu, event, GuiEventType::None});
    return true;
}

}  // namespace guiqt

using namespace guiqt;

void GuiAddTimer(int timer, int milliseconds) {
    if (!Gui.app)
        return;
    if (TimerOnTestClock(timer, milliseconds))
        return;
    std::unique_ptr<QTimer>& t = Gui.timers[timer];
    t.reset();  // the timer of that number before, if any, goes first
    t = std::make_unique<QTimer>();
    // Not single-shot: it queues an event at every interval for as long as it lives.
    QObject::connect(t.get(), &QTimer::timeout, [timer] {
        Push({GuiEventKind::Timer, timer, GuiEventType::None});
    });
    t->start(milliseconds);
}

bool GuiTrayAvailable() {
    // A negative value asks the system; 0 answers no and anything above yes.
    if (Seams.pretendTray >= 0)
        return Seams.pretendTray != 0;
    return Gui.app && QSystemTrayIcon::isSystemTrayAvailable();
}

bool GuiAddTrayIcon(int tray, int image, const std::string& tooltip) {
    if (!Gui.app)
        return false;
    Gui.tray.reset();  // one icon at a time
    Gui.tray = std::make_unique<QSystemTrayIcon>();
    Core.trayNumber = tray;
    auto it = Gui.images.find(image);
    if (it != Gui.images.end())
        Gui.tray->setIcon(QIcon(QPixmap::fromImage(it->second)));
    Gui.tray->setToolTip(Q(tooltip.substr(0, 63)));
    QObject::connect(
        Gui.tray.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason r) {
            GuiEventType t = r == QSystemTrayIcon::Trigger       ? GuiEventType::TrayLeft
                             : r == QSystemTrayIcon::Context     ? GuiEventType::TrayRight
                             : r == QSystemTrayIcon::DoubleClick ? GuiEventType::TrayDouble
                                                                 : GuiEventType::None;
            if (t != GuiEventType::None)
                Push({GuiEventKind::Tray, Core.trayNumber, t});
        });
    Gui.tray->show();
    return true;
}

bool GuiCreatePopupMenu(int menu) {
    if (!Gui.app)
        return false;
    std::unique_ptr<QMenu>& m = Gui.menus[menu];
    m.reset();
    m = std::make_unique<QMenu>();
    return true;
}

void GuiAddMenuItem(int menu, int item, const std::string& text) {
    auto it = Gui.menus.find(menu);
    if (it == Gui.menus.end())
        return;
    QAction* a = it->second->addAction(Q(text));
    // Stored for GuiChooseMenuItem, which finds the item by this number; the handler below holds
    // its own copy.
    a->setData(item);
    QObject::connect(a, &QAction::triggered, [item] {
        Push({GuiEventKind::Menu, item, GuiEventType::None});
    });
}

void GuiShowPopupMenu(int menu) {
    auto it = Gui.menus.find(menu);
    if (it == Gui.menus.end() || it->second->isEmpty())
        return;
    // popup returns at once; the choice comes later as a queued Menu event. With the pointer at
    // (500, 300) the menu is asked for at (499, 299), one pixel up and left.
    it->second->popup(QCursor::pos() - QPoint(1, 1));
}
