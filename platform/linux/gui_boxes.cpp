// The GUI layer's modal message boxes. A test may script the next answer
// (gui_test_drive.h); the box is then real and closes by itself.
#include <QMessageBox>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"

using namespace guiqt;

GuiAnswer GuiMessageBox(const std::string& title, const std::string& text, GuiButtons buttons) {
    if (!Gui.app)
        return GuiAnswer::None;
    QMessageBox box;
    box.setWindowTitle(Q(title));
    // The texts are shown exactly as they are: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(text));
    box.setStandardButtons(buttons == GuiButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                        : QMessageBox::Ok);
    NoteBox(title, text);

    // The window waits behind the box: disabled, and lowered when it stays
    // on top so that the box can be seen.
    bool onTop = GuiStayOnTop();
    if (Gui.window) {
        Gui.window->setEnabled(false);
        if (onTop) {
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            Gui.window->lower();
        }
    }
    GuiAnswer scripted = TakeScriptedAnswer();
    if (scripted != GuiAnswer::None) {
        QMessageBox::StandardButton b = scripted == GuiAnswer::Yes  ? QMessageBox::Yes
                                        : scripted == GuiAnswer::No ? QMessageBox::No
                                                                    : QMessageBox::Ok;
        if (Seams.manualTimers) {
            // The box stays open for that much of the timers' own time.
            int delay = Seams.answerDelay;
            QTimer::singleShot(0, &box, [&box, b, delay] {
                AdvanceManualClock(delay);
                box.done(b);
            });
        } else {
            QTimer::singleShot(Seams.answerDelay, &box, [&box, b] { box.done(b); });
        }
    }
    int r = box.exec();
    if (Gui.window) {
        Gui.window->setEnabled(true);
        if (onTop && Gui.window->isVisible())
            Gui.window->raise();
    }
    if (buttons == GuiButtons::Ok)
        return GuiAnswer::Ok;
    return r == QMessageBox::Yes ? GuiAnswer::Yes : GuiAnswer::No;
}
