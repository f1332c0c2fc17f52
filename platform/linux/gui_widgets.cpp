// The GUI layer's widgets: the borderless window and its numbered
// controls (buttons, labels, drop-down lists, canvases, a text field).
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "platform/gui.h"
#include "platform/linux/gui_filter_popup.h"
#include "platform/linux/gui_internal.h"

namespace guiqt {

/* The window */

// The window never closes by itself: the program is told and decides
// (the player ends only by its x button and tray menu, the updater ends).
void MainWidget::closeEvent(QCloseEvent* e) {
    e->ignore();
    Push({GuiEventKind::CloseRequest, Core.windowNumber, GuiEventType::None});
}

void MainWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    Core.backgroundPressHeld = true;
    Gui.dragOffset = e->globalPosition().toPoint() - pos();
    Push({GuiEventKind::LeftPress, 0, GuiEventType::None, int(e->position().x()),
          int(e->position().y())});
}

void MainWidget::mouseMoveEvent(QMouseEvent* e) {
    if (Gui.manualDrag && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - Gui.dragOffset);
}

void MainWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    Core.backgroundPressHeld = false;
    Gui.manualDrag = false;
}

/* Canvases */

Canvas::Canvas(QWidget* parent, int number, int w, int h)
    : QWidget(parent), number_(number), surface(w, h, QImage::Format_RGB32) {
    surface.fill(Qt::white);
    shown = surface;
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void Canvas::Tell(bool inside, int x, int y) {
    if (Control* c = Find(number_))
        TellPointer(number_, *c, inside, x, y);
}

void Canvas::Present() {
    if (surface == shown)
        return;
    shown = surface;
    shown.detach();
    update();
}

void Canvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, shown);
    if (Control* c = Find(number_))
        c->paints++;
}

void Canvas::enterEvent(QEnterEvent* e) {
    Tell(true, int(e->position().x()), int(e->position().y()));
}

void Canvas::leaveEvent(QEvent*) {
    Tell(false);
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
    int x = int(e->position().x()), y = int(e->position().y());
    // Moving the window by hand, the pointer still grabbed here.
    if (Gui.manualDrag && (e->buttons() & Qt::LeftButton)) {
        Gui.window->move(e->globalPosition().toPoint() - Gui.dragOffset);
        return;
    }
    // While the button is held the pointer is grabbed: the toolkit tells
    // of leaving only at the release. The handlers are told when the
    // pointer crosses the edge, so a drag past the end stops there.
    if (e->buttons() & Qt::LeftButton)
        Tell(rect().contains(x, y), x, y);
    PushControl(number_, GuiEventType::PointerMove, x, y);
}

void Canvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    Control* c = Find(number_);
    if (c)
        c->held = true;
    // A press here moves the window only on a canvas meant to, whatever
    // press came before.
    Core.backgroundPressHeld = c && c->dragsWindow;
    Gui.dragOffset = e->globalPosition().toPoint() - Gui.window->pos();
    int x = int(e->position().x()), y = int(e->position().y());
    PushControl(number_, GuiEventType::LeftDown, x, y);
    Push({GuiEventKind::LeftPress, number_, GuiEventType::None, x, y});
}

void Canvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    Gui.manualDrag = false;
    Core.backgroundPressHeld = false;
    Control* c = Find(number_);
    // A press the window's move took has no release of the canvas's.
    if (!c || !c->held)
        return;
    c->held = false;
    PushControl(number_, GuiEventType::LeftUp, int(e->position().x()), int(e->position().y()));
}

void Canvas::wheelEvent(QWheelEvent* e) {
    if (Control* c = Find(number_))
        PushWheel(number_, *c, e->angleDelta().y(), int(e->position().x()), int(e->position().y()));
    e->accept();
}

}  // namespace guiqt

using namespace guiqt;

namespace {

Control& Place(int number, GuiControlKind kind, QWidget* w, int x, int y, int wd, int h) {
    w->setGeometry(x, y, wd, h);
    w->show();
    auto* native = new NativeControl;
    native->widget = w;
    return AddControl(number, kind, x, y, wd, h, native);
}

// The drop-down lists open as a plain list below their control. The
// default style would open them as a menu laid over the control, drawn in
// the window's black with black text.
class ListBelowStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

QStyle* ComboStyle() {
    if (!Gui.comboStyle)
        Gui.comboStyle = std::make_unique<ListBelowStyle>();
    return Gui.comboStyle.get();
}

}  // namespace

/* The window */

int GuiScreenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}
int GuiScreenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

bool GuiOpenWindow(int window, int x, int y, int w, int h, const std::string& title) {
    if (!Gui.app || Gui.window)
        return false;
    Gui.window = std::make_unique<MainWidget>();
    Core.windowNumber = window;
    Gui.window->setWindowTitle(Q(title));
    if (!Gui.programIcon.isNull())
        Gui.window->setWindowIcon(Gui.programIcon);
    Gui.window->setFixedSize(w, h);
    Gui.window->move(x, y);
    return true;
}

void GuiSetWindowColour(uint32_t rgb) {
    if (!Gui.window)
        return;
    QPalette p = Gui.window->palette();
    p.setColor(QPalette::Window, Rgb(rgb));
    Gui.window->setPalette(p);
    Gui.window->setAutoFillBackground(true);
}

void GuiShowWindow(bool show) {
    if (!Gui.window)
        return;
    if (show) {
        Gui.window->showNormal();
        Gui.window->raise();
        Gui.window->activateWindow();
    } else {
        Gui.window->hide();
    }
}

bool GuiWindowShown() {
    return Gui.window && Gui.window->isVisible() && !Gui.window->isMinimized();
}
bool GuiWindowActive() {
    return Gui.window && Gui.window->isActiveWindow();
}

void GuiMinimiseWindow() {
    if (Gui.window)
        Gui.window->showMinimized();
}

void GuiSetStayOnTop(bool onTop) {
    if (!Gui.window)
        return;
    if (bool(Gui.window->windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    bool visible = Gui.window->isVisible();
    QPoint at = Gui.window->pos();
    // Changing the flags recreates the native window, which hides it.
    Gui.window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    Gui.window->move(at);
    if (visible)
        Gui.window->show();
}

bool GuiStayOnTop() {
    return Gui.window && (Gui.window->windowFlags() & Qt::WindowStaysOnTopHint);
}
int GuiWindowX() {
    return Gui.window ? Gui.window->x() : 0;
}
int GuiWindowY() {
    return Gui.window ? Gui.window->y() : 0;
}
int GuiWindowWidth() {
    return Gui.window ? Gui.window->width() : 0;
}
int GuiWindowHeight() {
    return Gui.window ? Gui.window->height() : 0;
}

void GuiStartWindowMove() {
    if (!Gui.window || !Core.backgroundPressHeld)
        return;
    // A quick click may be over already with its release still on the way.
    // Asked to move then, the window manager would wait for a release that
    // has passed and drag the window along until the next click: catch up
    // with the window system first.
    QGuiApplication::sync();
    if (!Core.backgroundPressHeld)
        return;
    Seams.moveRequests++;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    QWindow* handle = Gui.window->windowHandle();
    // Without a window manager the system move is refused; the window then
    // follows the pointer itself until the button is released.
    if (!handle || !handle->startSystemMove()) {
        Gui.manualDrag = true;
        return;
    }
    // The window manager owns this press now and takes its release, which
    // the window never sees: the press is used up.
    PressTakenForMove();
}

/* Controls */

void GuiAddButton(int control, int x, int y, int w, int h, const std::string& text, bool flat) {
    if (!Gui.window)
        return;
    auto* b = new QPushButton(Q(text), Gui.window.get());
    b->setFlat(flat);
    // A flat face of the button colour: the black window must not show through.
    b->setAutoFillBackground(flat);
    QObject::connect(b, &QPushButton::clicked,
                     [control] { PushControl(control, GuiEventType::Click); });
    Place(control, GuiControlKind::Button, b, x, y, w, h);
}

void GuiAddImageButton(int control, int x, int y, int w, int h, int image) {
    if (!Gui.window)
        return;
    auto* b = new QPushButton(Gui.window.get());
    auto it = Gui.images.find(image);
    if (it != Gui.images.end()) {
        b->setIcon(QIcon(QPixmap::fromImage(it->second)));
        b->setIconSize(it->second.size());
    }
    QObject::connect(b, &QPushButton::clicked,
                     [control] { PushControl(control, GuiEventType::Click); });
    Place(control, GuiControlKind::ImageButton, b, x, y, w, h).image =
        it != Gui.images.end() ? image : -1;
}

void GuiAddLabel(int control, int x, int y, int w, int h, const std::string& text) {
    if (!Gui.window)
        return;
    auto* l = new QLabel(Gui.window.get());
    l->setTextFormat(Qt::PlainText);
    l->setText(Q(text));
    l->setAlignment(Qt::AlignCenter);
    Place(control, GuiControlKind::Label, l, x, y, w, h);
}

void GuiSetLabelColours(int control, uint32_t textRgb, uint32_t backgroundRgb) {
    Control* c = Find(control);
    if (!c || !WidgetOf(*c))
        return;
    QPalette p = WidgetOf(*c)->palette();
    p.setColor(QPalette::WindowText, Rgb(textRgb));
    p.setColor(QPalette::Window, Rgb(backgroundRgb));
    WidgetOf(*c)->setPalette(p);
    WidgetOf(*c)->setAutoFillBackground(true);
}

void GuiAddComboBox(int control, int x, int y, int w, int h) {
    if (!Gui.window)
        return;
    QComboBox* box = NewFilterCombo(Gui.window.get(), control);
    box->setEditable(false);
    box->setStyle(ComboStyle());
    // Fixed width: measuring every item of a long catalogue is not needed.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMaxVisibleItems(20);
    QObject::connect(box, &QComboBox::activated,
                     [control](int) { PushControl(control, GuiEventType::SelectionChanged); });
    Place(control, GuiControlKind::ComboBox, box, x, y, w, h);
}

void GuiAddCanvas(int control, int x, int y, int w, int h) {
    if (!Gui.window)
        return;
    Place(control, GuiControlKind::Canvas, new Canvas(Gui.window.get(), control, w, h), x, y, w, h)
        .drawable = true;
}

bool GuiControlGeometry(int control, int* x, int* y, int* w, int* h) {
    Control* c = Find(control);
    if (!c)
        return false;
    QRect r = WidgetOf(*c)->geometry();
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
    return true;
}

void GuiSetText(int control, const std::string& text) {
    Control* c = Find(control);
    if (!c)
        return;
    if (auto* b = qobject_cast<QPushButton*>(WidgetOf(*c)))
        b->setText(Q(text));
    else if (auto* l = qobject_cast<QLabel*>(WidgetOf(*c)))
        l->setText(Q(text));
    else if (auto* f = qobject_cast<QLineEdit*>(WidgetOf(*c)))
        f->setText(Q(text));
}

std::string GuiText(int control) {
    Control* c = Find(control);
    if (!c)
        return {};
    if (auto* b = qobject_cast<QPushButton*>(WidgetOf(*c)))
        return U(b->text());
    if (auto* l = qobject_cast<QLabel*>(WidgetOf(*c)))
        return U(l->text());
    if (auto* f = qobject_cast<QLineEdit*>(WidgetOf(*c)))
        return U(f->text());
    if (c->kind == GuiControlKind::ComboBox)
        return GuiComboText(control);
    return {};
}

void GuiSetEnabled(int control, bool enabled) {
    Control* c = Find(control);
    if (c && WidgetOf(*c)->isEnabledTo(Gui.window.get()) != enabled)
        WidgetOf(*c)->setEnabled(enabled);
}

bool GuiEnabled(int control) {
    Control* c = Find(control);
    return c && WidgetOf(*c)->isEnabledTo(Gui.window.get());
}

void GuiComboClear(int control) {
    if (QComboBox* box = ComboOf(control))
        FilterComboClear(box);
}

void GuiComboAdd(int control, const std::string& text) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return;
    // While redrawing is suspended the items are gathered and shown at once.
    auto* box = static_cast<QComboBox*>(WidgetOf(*c));
    FilterComboAdd(box, text);
    if (!c->native->suspended)
        FilterComboFlush(box);
}

void GuiComboSelect(int control, int index) {
    if (QComboBox* box = ComboOf(control))
        box->setCurrentIndex(index < box->count() ? index : -1);
}

int GuiComboIndex(int control) {
    QComboBox* box = ComboOf(control);
    return box ? box->currentIndex() : -1;
}

std::string GuiComboText(int control) {
    QComboBox* box = ComboOf(control);
    return box ? U(box->currentText()) : std::string();
}

int GuiComboCount(int control) {
    QComboBox* box = ComboOf(control);
    return box ? box->count() : 0;
}

std::string GuiComboItem(int control, int index) {
    QComboBox* box = ComboOf(control);
    return box && index >= 0 && index < box->count() ? U(box->itemText(index)) : std::string();
}

void GuiComboSuspendRedraw(int control, bool suspend) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return;
    c->native->suspended = suspend;
    WidgetOf(*c)->setUpdatesEnabled(!suspend);
    if (!suspend)
        ComboOf(control);
}

void GuiSetCursor(int control, GuiCursor cursor) {
    Control* c = Find(control);
    if (!c)
        return;
    c->cursor = cursor;
    WidgetOf(*c)->setCursor(cursor == GuiCursor::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

/* Single-line text field */

void GuiAddTextField(int control, int x, int y, int w, int h, const std::string& text) {
    if (!Gui.window)
        return;
    auto* f = new QLineEdit(Q(text), Gui.window.get());
    f->setAlignment(Qt::AlignCenter);
    // An inset border draws the sunken edge alike under every platform theme.
    f->setFrame(true);
    f->setStyleSheet("QLineEdit { border: 2px inset gray; }");
    Place(control, GuiControlKind::TextField, f, x, y, w, h);
}

void GuiSetTextFieldColours(int control, uint32_t textRgb, uint32_t backgroundRgb) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::TextField)
        return;
    auto* f = static_cast<QLineEdit*>(WidgetOf(*c));
    auto hex = [](uint32_t rgb) { return Rgb(rgb).name(QColor::HexRgb); };
    f->setStyleSheet("QLineEdit { border: 2px inset gray; color: " + hex(textRgb) +
                     "; background: " + hex(backgroundRgb) + "; }");
}
