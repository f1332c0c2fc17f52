// The GUI layer on Qt 6 Widgets. Every Qt type of the program lives in this
// file; the rest of the player sees numbers and plain structs (gui.h).
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStaticText>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gui.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string U(const QString& s) {
    return s.toUtf8().toStdString();
}
QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

class MainWidget;
class Canvas;

struct DrawOp {
    enum Kind : uint8_t { Fill, Image, Text } kind;
    int x, y, w, h;
    uint32_t rgb;
    int item;  // image or font
    std::string text;
    bool operator==(const DrawOp&) const = default;
};

struct Control {
    GuiControlKind kind = GuiControlKind::None;
    QWidget* widget = nullptr;
    int image = -1;          // image buttons
    QStringList pending;     // combo items added while redrawing is suspended
    bool suspended = false;  // combo
    GuiCursor cursor = GuiCursor::Arrow;
    int paints = 0;
};

struct GuiLayer {
    std::unique_ptr<QApplication> app;
    MainWidget* window = nullptr;
    int windowNumber = 0;
    QIcon programIcon;
    std::map<int, QImage> images;
    std::map<int, QFont> fonts;
    std::map<int, Control> controls;
    std::map<int, QTimer*> timers;
    QStyle* comboStyle = nullptr;  // the drop-down lists' style (list below the control)
    std::map<int, QMenu*> menus;
    QSystemTrayIcon* tray = nullptr;
    int trayNumber = 0;
    char shortcutKey = 0;
    int shortcutEvent = 0;

    std::deque<GuiEvent> queue;
    QEventLoop* waitLoop = nullptr;
    QTimer* waitTimer = nullptr;

    // Drawing
    Canvas* drawing = nullptr;
    std::vector<DrawOp> ops;  // recorded since GuiStartDrawing
    QPainter painter;
    int font = -1;
    std::map<std::pair<int, std::string>, QStaticText> textCache;
    std::map<std::pair<int, std::string>, int> widthCache;

    // Window move
    bool backgroundPressHeld = false;  // the last left press was on the free background
    bool manualDrag = false;
    QPoint dragOffset;

    // Boxes
    GuiAnswer nextAnswer = GuiAnswer::None;
    int answerDelay = 0;
    std::string lastBoxText, lastBoxTitle;
    int boxCount = 0;
    bool shownDuringBox = false;

    int pretendTray = -1;

    // Window timers driven by the tests instead of the clock: each one's
    // period and the time gone by since it last fell due.
    bool manualTimers = false;
    std::map<int, std::pair<int, int>> manualClock;
};

GuiLayer G;

// Adds an event; one identical to the event queued just before it is
// dropped, as the window system's own queue does with repeated timers.
void Push(const GuiEvent& e) {
    if (!G.queue.empty() && G.queue.back() == e)
        return;
    G.queue.push_back(e);
    if (G.waitLoop)
        G.waitLoop->quit();
}

void PushControl(int number, GuiEventType type, int x = 0, int y = 0) {
    Push({GuiEventKind::Control, number, type, x, y});
}

Control* Find(int number) {
    auto it = G.controls.find(number);
    return it == G.controls.end() ? nullptr : &it->second;
}

class MainWidget : public QWidget {
public:
    MainWidget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

protected:
    // The window never closes by itself: the program is told and decides
    // (the player ends only by its x button and tray menu, the updater ends).
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        Push({GuiEventKind::CloseRequest, G.windowNumber, GuiEventType::None});
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        G.backgroundPressHeld = true;
        G.dragOffset = e->globalPosition().toPoint() - pos();
        Push({GuiEventKind::LeftPress, 0, GuiEventType::None, int(e->position().x()),
              int(e->position().y())});
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (G.manualDrag && (e->buttons() & Qt::LeftButton))
            move(e->globalPosition().toPoint() - G.dragOffset);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        G.backgroundPressHeld = false;
        G.manualDrag = false;
    }
};

// A canvas: a surface of its own size, shown as is. The surface is put on
// the screen only when its pixels changed since the last time.
class Canvas : public QWidget {
public:
    Canvas(QWidget* parent, int number, int w, int h)
        : QWidget(parent), number_(number), surface(w, h, QImage::Format_RGB32) {
        surface.fill(Qt::white);
        shown = surface;
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
    }
    // Tells the handlers that the pointer entered or left, once per change.
    void Tell(bool inside, int x = 0, int y = 0) {
        if (inside == inside_)
            return;
        inside_ = inside;
        PushControl(number_, inside ? GuiEventType::PointerEnter : GuiEventType::PointerLeave, x,
                    y);
    }
    void Present() {
        if (surface == shown)
            return;
        shown = surface;
        shown.detach();
        update();
    }
    int number_;
    QImage surface;
    QImage shown;
    std::vector<DrawOp> lastOps;  // what the surface shows, when opsValid
    bool opsValid = false;
    bool held = false;  // the left button went down here and is not up yet

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, shown);
        if (Control* c = Find(number_))
            c->paints++;
    }
    void enterEvent(QEnterEvent* e) override {
        Tell(true, int(e->position().x()), int(e->position().y()));
    }
    void leaveEvent(QEvent*) override { Tell(false); }
    void mouseMoveEvent(QMouseEvent* e) override {
        int x = int(e->position().x()), y = int(e->position().y());
        // While the button is held the pointer is grabbed: the toolkit tells
        // of leaving only at the release. The handlers are told when the
        // pointer crosses the edge, so a drag past the end stops there.
        if (e->buttons() & Qt::LeftButton)
            Tell(rect().contains(x, y), x, y);
        PushControl(number_, GuiEventType::PointerMove, x, y);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        held = true;
        // A press here never moves the window, whatever press came before.
        G.backgroundPressHeld = false;
        int x = int(e->position().x()), y = int(e->position().y());
        PushControl(number_, GuiEventType::LeftDown, x, y);
        Push({GuiEventKind::LeftPress, number_, GuiEventType::None, x, y});
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        held = false;
        PushControl(number_, GuiEventType::LeftUp, int(e->position().x()), int(e->position().y()));
    }

private:
    bool inside_ = false;  // what the handlers were last told
};

// The keyboard shortcut: the key without modifiers while the window is
// the active one, taken before the control with the focus sees it.
class ShortcutFilter : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !G.window || !G.shortcutKey)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != G.shortcutKey || (k->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != G.window || !G.window->isActiveWindow())
            return false;
        if (!k->isAutoRepeat())
            Push({GuiEventKind::Menu, G.shortcutEvent, GuiEventType::None});
        return true;
    }
};
ShortcutFilter* Shortcuts = nullptr;

Canvas* CanvasOf(int number) {
    Control* c = Find(number);
    return c && c->kind == GuiControlKind::Canvas ? static_cast<Canvas*>(c->widget) : nullptr;
}
QComboBox* ComboOf(int number) {
    Control* c = Find(number);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return nullptr;
    auto* box = static_cast<QComboBox*>(c->widget);
    if (!c->pending.isEmpty()) {
        box->addItems(c->pending);
        c->pending.clear();
    }
    return box;
}

// An image or font changed: every canvas paints its next recording.
void ForgetDrawings() {
    for (auto& [n, c] : G.controls)
        if (c.kind == GuiControlKind::Canvas)
            static_cast<Canvas*>(c.widget)->opsValid = false;
    G.textCache.clear();
    G.widthCache.clear();
}

void Place(int number, GuiControlKind kind, QWidget* w, int x, int y, int wd, int h) {
    w->setGeometry(x, y, wd, h);
    w->show();
    Control& c = G.controls[number];
    c = Control{};
    c.kind = kind;
    c.widget = w;
}

}  // namespace

/* Start and end */

bool GuiInit() {
    if (G.app)
        return true;
    // On Wayland the X11 backend (XWayland) gives the window placement and
    // the interactive move that this borderless window relies on.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;

    // The player writes nothing to the console; the toolkit's own notes
    // (no tray, no runtime folder) would otherwise end up there.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    static int argc = 1;
    static char name[] = "velnor-radio";
    static char* argv[] = {name, nullptr};
    G.app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The controls are laid out for a small dialog font (8 points).
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    G.waitTimer = new QTimer();
    G.waitTimer->setSingleShot(true);
    G.waitTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(G.waitTimer, &QTimer::timeout, [] {
        if (G.waitLoop)
            G.waitLoop->quit();
    });
    Shortcuts = new ShortcutFilter();
    G.app->installEventFilter(Shortcuts);
    return true;
}

void GuiShutdown() {
    if (!G.app)
        return;
    if (G.drawing)
        GuiStopDrawing();
    for (auto& [n, t] : G.timers)
        delete t;
    G.timers.clear();
    delete G.tray;
    G.tray = nullptr;
    for (auto& [n, m] : G.menus)
        delete m;
    G.menus.clear();
    G.controls.clear();
    delete G.window;
    G.window = nullptr;
    // Widgets do not own the style they were given: it goes after them.
    delete G.comboStyle;
    G.comboStyle = nullptr;
    G.manualClock.clear();
    G.images.clear();
    G.fonts.clear();
    G.queue.clear();
    G.app->removeEventFilter(Shortcuts);
    delete Shortcuts;
    Shortcuts = nullptr;
    delete G.waitTimer;
    G.waitTimer = nullptr;
    G.programIcon = QIcon();
    G.app.reset();
    G.font = -1;
    G.backgroundPressHeld = G.manualDrag = false;
    G.nextAnswer = GuiAnswer::None;
    G.boxCount = 0;
    G.shortcutKey = 0;
}

GuiEvent WaitEvent(int timeoutMs) {
    if (!G.app)
        return {};
    if (G.queue.empty())
        QCoreApplication::processEvents();
    if (G.queue.empty() && timeoutMs > 0) {
        // Sleeps in the toolkit until something happens: an event of ours
        // or the time-out's own timer.
        G.waitTimer->start(timeoutMs);
        while (G.queue.empty() && G.waitTimer->isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        G.waitTimer->stop();
    }
    if (G.queue.empty())
        return {};
    GuiEvent e = G.queue.front();
    G.queue.pop_front();
    return e;
}

void GuiPostEvent(const GuiEvent& event) {
    G.queue.push_back(event);
    if (G.waitLoop)
        G.waitLoop->quit();
}

/* Images and fonts */

bool GuiDecodeImage(int image, const unsigned char* data, size_t size) {
    QImage img;
    if (!img.loadFromData(data, int(size)))
        return false;
    G.images[image] = img;
    ForgetDrawings();
    return true;
}

bool GuiCutImage(int image, int sheet, int x, int y, int w, int h) {
    auto it = G.images.find(sheet);
    if (it == G.images.end())
        return false;
    G.images[image] = it->second.copy(x, y, w, h);
    ForgetDrawings();
    return true;
}

void GuiFreeImage(int image) {
    G.images.erase(image);
    ForgetDrawings();
}
bool GuiImageExists(int image) {
    return G.images.count(image) != 0;
}

bool GuiLoadFont(int font, const std::string& face, int points) {
    if (!G.app)
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    QFont f(Q(face));
    f.setPixelSize(int(points * dpi / 72.0 + 0.5));
    f.setWeight(QFont::Normal);
    G.fonts[font] = f;
    ForgetDrawings();
    return true;
}

void GuiFreeFont(int font) {
    G.fonts.erase(font);
    ForgetDrawings();
}

int GuiFontPixelSize(int font) {
    auto it = G.fonts.find(font);
    return it == G.fonts.end() ? 0 : it->second.pixelSize();
}

bool GuiSetProgramIcon(const unsigned char* data, size_t size) {
    QImage img;
    if (!img.loadFromData(data, int(size)))
        return false;
    G.programIcon = QIcon(QPixmap::fromImage(img));
    QApplication::setWindowIcon(G.programIcon);
    return true;
}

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
    if (!G.app || G.window)
        return false;
    G.window = new MainWidget();
    G.windowNumber = window;
    G.window->setWindowTitle(Q(title));
    if (!G.programIcon.isNull())
        G.window->setWindowIcon(G.programIcon);
    G.window->setFixedSize(w, h);
    G.window->move(x, y);
    return true;
}

void GuiSetWindowColour(uint32_t rgb) {
    if (!G.window)
        return;
    QPalette p = G.window->palette();
    p.setColor(QPalette::Window, Rgb(rgb));
    G.window->setPalette(p);
    G.window->setAutoFillBackground(true);
}

void GuiShowWindow(bool show) {
    if (!G.window)
        return;
    if (show) {
        G.window->showNormal();
        G.window->raise();
        G.window->activateWindow();
    } else {
        G.window->hide();
    }
}

bool GuiWindowShown() {
    return G.window && G.window->isVisible() && !G.window->isMinimized();
}
bool GuiWindowActive() {
    return G.window && G.window->isActiveWindow();
}

void GuiMinimiseWindow() {
    if (G.window)
        G.window->showMinimized();
}

void GuiSetStayOnTop(bool onTop) {
    if (!G.window)
        return;
    if (bool(G.window->windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    bool visible = G.window->isVisible();
    QPoint at = G.window->pos();
    // Changing the flags recreates the native window, which hides it.
    G.window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    G.window->move(at);
    if (visible)
        G.window->show();
}

bool GuiStayOnTop() {
    return G.window && (G.window->windowFlags() & Qt::WindowStaysOnTopHint);
}
int GuiWindowX() {
    return G.window ? G.window->x() : 0;
}
int GuiWindowY() {
    return G.window ? G.window->y() : 0;
}
int GuiWindowWidth() {
    return G.window ? G.window->width() : 0;
}
int GuiWindowHeight() {
    return G.window ? G.window->height() : 0;
}

void GuiStartWindowMove() {
    if (!G.window || !G.backgroundPressHeld)
        return;
    // A quick click may be over already with its release still on the way.
    // Asked to move then, the window manager would wait for a release that
    // has passed and drag the window along until the next click: catch up
    // with the window system first.
    QGuiApplication::sync();
    if (!G.backgroundPressHeld || !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return;
    QWindow* handle = G.window->windowHandle();
    // Without a window manager the system move is refused; the window then
    // follows the pointer itself until the button is released.
    if (!handle || !handle->startSystemMove()) {
        G.manualDrag = true;
        return;
    }
    // The window manager owns this press now and takes its release, which
    // the window never sees: the press is used up.
    G.backgroundPressHeld = false;
}

/* Controls */

void GuiAddButton(int control, int x, int y, int w, int h, const std::string& text, bool flat) {
    if (!G.window)
        return;
    auto* b = new QPushButton(Q(text), G.window);
    b->setFlat(flat);
    // A flat face of the button colour: the black window must not show through.
    b->setAutoFillBackground(flat);
    QObject::connect(b, &QPushButton::clicked,
                     [control] { PushControl(control, GuiEventType::Click); });
    Place(control, GuiControlKind::Button, b, x, y, w, h);
}

void GuiAddImageButton(int control, int x, int y, int w, int h, int image) {
    if (!G.window)
        return;
    auto* b = new QPushButton(G.window);
    auto it = G.images.find(image);
    if (it != G.images.end()) {
        b->setIcon(QIcon(QPixmap::fromImage(it->second)));
        b->setIconSize(it->second.size());
    }
    QObject::connect(b, &QPushButton::clicked,
                     [control] { PushControl(control, GuiEventType::Click); });
    Place(control, GuiControlKind::ImageButton, b, x, y, w, h);
    G.controls[control].image = it != G.images.end() ? image : -1;
}

void GuiAddLabel(int control, int x, int y, int w, int h, const std::string& text) {
    if (!G.window)
        return;
    auto* l = new QLabel(G.window);
    l->setTextFormat(Qt::PlainText);
    l->setText(Q(text));
    l->setAlignment(Qt::AlignCenter);
    Place(control, GuiControlKind::Label, l, x, y, w, h);
}

void GuiSetLabelColours(int control, uint32_t textRgb, uint32_t backgroundRgb) {
    Control* c = Find(control);
    if (!c || !c->widget)
        return;
    QPalette p = c->widget->palette();
    p.setColor(QPalette::WindowText, Rgb(textRgb));
    p.setColor(QPalette::Window, Rgb(backgroundRgb));
    c->widget->setPalette(p);
    c->widget->setAutoFillBackground(true);
}

namespace {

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
    if (!G.comboStyle)
        G.comboStyle = new ListBelowStyle();
    return G.comboStyle;
}

}  // namespace

void GuiAddComboBox(int control, int x, int y, int w, int h) {
    if (!G.window)
        return;
    auto* box = new QComboBox(G.window);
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
    if (!G.window)
        return;
    Place(control, GuiControlKind::Canvas, new Canvas(G.window, control, w, h), x, y, w, h);
}

GuiControlKind GuiControlType(int control) {
    Control* c = Find(control);
    return c ? c->kind : GuiControlKind::None;
}

bool GuiControlGeometry(int control, int* x, int* y, int* w, int* h) {
    Control* c = Find(control);
    if (!c)
        return false;
    QRect r = c->widget->geometry();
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
    if (auto* b = qobject_cast<QPushButton*>(c->widget))
        b->setText(Q(text));
    else if (auto* l = qobject_cast<QLabel*>(c->widget))
        l->setText(Q(text));
    else if (auto* f = qobject_cast<QLineEdit*>(c->widget))
        f->setText(Q(text));
}

std::string GuiText(int control) {
    Control* c = Find(control);
    if (!c)
        return {};
    if (auto* b = qobject_cast<QPushButton*>(c->widget))
        return U(b->text());
    if (auto* l = qobject_cast<QLabel*>(c->widget))
        return U(l->text());
    if (auto* f = qobject_cast<QLineEdit*>(c->widget))
        return U(f->text());
    if (c->kind == GuiControlKind::ComboBox)
        return GuiComboText(control);
    return {};
}

void GuiSetEnabled(int control, bool enabled) {
    Control* c = Find(control);
    if (c && c->widget->isEnabledTo(G.window) != enabled)
        c->widget->setEnabled(enabled);
}

bool GuiEnabled(int control) {
    Control* c = Find(control);
    return c && c->widget->isEnabledTo(G.window);
}

int GuiControlImage(int control) {
    Control* c = Find(control);
    return c ? c->image : -1;
}

void GuiComboClear(int control) {
    Control* c = Find(control);
    if (c)
        c->pending.clear();
    if (QComboBox* box = ComboOf(control))
        box->clear();
}

void GuiComboAdd(int control, const std::string& text) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return;
    // While redrawing is suspended the items are gathered and added at once.
    if (c->suspended)
        c->pending.append(Q(text));
    else
        static_cast<QComboBox*>(c->widget)->addItem(Q(text));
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
    c->suspended = suspend;
    c->widget->setUpdatesEnabled(!suspend);
    if (!suspend)
        ComboOf(control);
}

void GuiSetCursor(int control, GuiCursor cursor) {
    Control* c = Find(control);
    if (!c)
        return;
    c->cursor = cursor;
    c->widget->setCursor(cursor == GuiCursor::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

GuiCursor GuiCursorOf(int control) {
    Control* c = Find(control);
    return c ? c->cursor : GuiCursor::Arrow;
}

/* Single-line text field */

void GuiAddTextField(int control, int x, int y, int w, int h, const std::string& text) {
    if (!G.window)
        return;
    auto* f = new QLineEdit(Q(text), G.window);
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
    auto* f = static_cast<QLineEdit*>(c->widget);
    auto hex = [](uint32_t rgb) { return Rgb(rgb).name(QColor::HexRgb); };
    f->setStyleSheet("QLineEdit { border: 2px inset gray; color: " + hex(textRgb) +
                     "; background: " + hex(backgroundRgb) + "; }");
}

/* Drawing */

// Drawing is recorded between GuiStartDrawing and GuiStopDrawing and then
// painted in one go. A recording that opens by filling the whole canvas
// and equals the previous one would paint the same pixels again, so it is
// skipped: the display panel is redrawn 33 times a second, mostly with the
// same line.
bool GuiStartDrawing(int canvas) {
    if (G.drawing)
        GuiStopDrawing();
    Canvas* c = CanvasOf(canvas);
    if (!c)
        return false;
    G.drawing = c;
    G.ops.clear();
    return true;
}

namespace {

const QStaticText& StaticText(int font, const std::string& text) {
    // The few lines the display alternates between stay laid out.
    auto key = std::make_pair(font, text);
    auto it = G.textCache.find(key);
    if (it != G.textCache.end())
        return it->second;
    if (G.textCache.size() > 64)
        G.textCache.clear();
    QStaticText st(Q(text));
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    auto f = G.fonts.find(font);
    st.prepare(QTransform(), f != G.fonts.end() ? f->second : QApplication::font());
    return G.textCache.emplace(key, st).first->second;
}

void Paint(Canvas* c) {
    QPainter& p = G.painter;
    p.begin(&c->surface);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const DrawOp& op : G.ops) {
        switch (op.kind) {
            case DrawOp::Fill:
                p.fillRect(op.x, op.y, op.w, op.h, Rgb(op.rgb));
                break;
            case DrawOp::Image: {
                auto it = G.images.find(op.item);
                if (it != G.images.end())
                    p.drawImage(QRect(op.x, op.y, op.w, op.h), it->second);
                break;
            }
            case DrawOp::Text: {
                auto f = G.fonts.find(op.item);
                p.setFont(f != G.fonts.end() ? f->second : QApplication::font());
                p.setPen(Rgb(op.rgb));
                p.drawStaticText(op.x, op.y, StaticText(op.item, op.text));
                break;
            }
        }
    }
    p.end();
}

}  // namespace

void GuiStopDrawing() {
    Canvas* c = G.drawing;
    if (!c)
        return;
    G.drawing = nullptr;
    const DrawOp* first = G.ops.empty() ? nullptr : &G.ops.front();
    bool opaqueStart = first && first->kind == DrawOp::Fill && first->x <= 0 && first->y <= 0 &&
                       first->x + first->w >= c->surface.width() &&
                       first->y + first->h >= c->surface.height();
    if (opaqueStart && c->opsValid && c->lastOps == G.ops)
        return;
    Paint(c);
    c->lastOps = G.ops;
    c->opsValid = opaqueStart;
    c->Present();
}

void GuiFillBox(int x, int y, int w, int h, uint32_t rgb) {
    if (G.drawing)
        G.ops.push_back({DrawOp::Fill, x, y, w, h, rgb, 0, {}});
}

void GuiDrawImage(int image, int x, int y, int w, int h) {
    if (G.drawing)
        G.ops.push_back({DrawOp::Image, x, y, w, h, 0, image, {}});
}

void GuiSelectFont(int font) {
    G.font = font;
}

int GuiTextWidth(const std::string& text) {
    if (text.empty())
        return 0;
    auto key = std::make_pair(G.font, text);
    auto it = G.widthCache.find(key);
    if (it != G.widthCache.end())
        return it->second;
    auto f = G.fonts.find(G.font);
    QFontMetrics m(f != G.fonts.end() ? f->second : QApplication::font());
    int width = m.horizontalAdvance(Q(text));
    if (G.widthCache.size() > 64)
        G.widthCache.clear();
    G.widthCache.emplace(key, width);
    return width;
}

void GuiDrawText(int x, int y, const std::string& text, uint32_t rgb) {
    if (G.drawing && !text.empty())
        G.ops.push_back({DrawOp::Text, x, y, 0, 0, rgb, G.font, text});
}

uint32_t GuiCanvasPixel(int canvas, int x, int y) {
    Canvas* c = CanvasOf(canvas);
    if (!c || !c->surface.valid(x, y))
        return 0;
    return c->surface.pixel(x, y) & 0xffffff;
}

/* Timers, shortcut, tray, menu */

void GuiAddTimer(int timer, int milliseconds) {
    if (!G.app)
        return;
    if (G.manualTimers) {
        G.manualClock[timer] = {milliseconds, 0};
        return;
    }
    QTimer*& t = G.timers[timer];
    delete t;
    t = new QTimer();
    QObject::connect(t, &QTimer::timeout, [timer] {
        Push({GuiEventKind::Timer, timer, GuiEventType::None});
    });
    t->start(milliseconds);
}

void GuiAddShortcut(char key, int menuEvent) {
    G.shortcutKey = key;
    G.shortcutEvent = menuEvent;
}

bool GuiTrayAvailable() {
    if (G.pretendTray >= 0)
        return G.pretendTray != 0;
    return G.app && QSystemTrayIcon::isSystemTrayAvailable();
}

bool GuiAddTrayIcon(int tray, int image, const std::string& tooltip) {
    if (!G.app)
        return false;
    delete G.tray;
    G.tray = new QSystemTrayIcon();
    G.trayNumber = tray;
    auto it = G.images.find(image);
    if (it != G.images.end())
        G.tray->setIcon(QIcon(QPixmap::fromImage(it->second)));
    G.tray->setToolTip(Q(tooltip.substr(0, 63)));
    QObject::connect(G.tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason r) {
        GuiEventType t = r == QSystemTrayIcon::Trigger       ? GuiEventType::TrayLeft
                         : r == QSystemTrayIcon::Context     ? GuiEventType::TrayRight
                         : r == QSystemTrayIcon::DoubleClick ? GuiEventType::TrayDouble
                                                             : GuiEventType::None;
        if (t != GuiEventType::None)
            Push({GuiEventKind::Tray, G.trayNumber, t});
    });
    G.tray->show();
    return true;
}

bool GuiCreatePopupMenu(int menu) {
    if (!G.app)
        return false;
    QMenu*& m = G.menus[menu];
    delete m;
    m = new QMenu();
    return true;
}

void GuiAddMenuItem(int menu, int item, const std::string& text) {
    auto it = G.menus.find(menu);
    if (it == G.menus.end())
        return;
    QAction* a = it->second->addAction(Q(text));
    a->setData(item);
    QObject::connect(a, &QAction::triggered, [item] {
        Push({GuiEventKind::Menu, item, GuiEventType::None});
    });
}

void GuiShowPopupMenu(int menu) {
    auto it = G.menus.find(menu);
    if (it == G.menus.end() || it->second->isEmpty())
        return;
    it->second->popup(QCursor::pos() - QPoint(1, 1));
}

/* Message boxes */

GuiAnswer GuiMessageBox(const std::string& title, const std::string& text, GuiButtons buttons) {
    if (!G.app)
        return GuiAnswer::None;
    QMessageBox box;
    box.setWindowTitle(Q(title));
    // The texts are shown exactly as they are: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(text));
    box.setStandardButtons(buttons == GuiButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                        : QMessageBox::Ok);
    G.lastBoxText = text;
    G.lastBoxTitle = title;
    G.boxCount++;
    G.shownDuringBox = GuiWindowShown();

    // The window waits behind the box: disabled, and lowered when it stays
    // on top so that the box can be seen.
    bool onTop = GuiStayOnTop();
    if (G.window) {
        G.window->setEnabled(false);
        if (onTop) {
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            G.window->lower();
        }
    }
    if (G.nextAnswer != GuiAnswer::None) {
        QMessageBox::StandardButton b = G.nextAnswer == GuiAnswer::Yes  ? QMessageBox::Yes
                                        : G.nextAnswer == GuiAnswer::No ? QMessageBox::No
                                                                        : QMessageBox::Ok;
        G.nextAnswer = GuiAnswer::None;
        if (G.manualTimers) {
            // The box stays open for that much of the timers' own time.
            int delay = G.answerDelay;
            QTimer::singleShot(0, &box, [&box, b, delay] {
                GuiAdvanceTimers(delay);
                box.done(b);
            });
        } else {
            QTimer::singleShot(G.answerDelay, &box, [&box, b] { box.done(b); });
        }
    }
    int r = box.exec();
    if (G.window) {
        G.window->setEnabled(true);
        if (onTop && G.window->isVisible())
            G.window->raise();
    }
    if (buttons == GuiButtons::Ok)
        return GuiAnswer::Ok;
    return r == QMessageBox::Yes ? GuiAnswer::Yes : GuiAnswer::No;
}

/* Test seams */

void GuiSetNextAnswer(GuiAnswer answer, int afterMs) {
    G.nextAnswer = answer;
    G.answerDelay = afterMs;
}
std::string GuiLastBoxText() {
    return G.lastBoxText;
}
std::string GuiLastBoxTitle() {
    return G.lastBoxTitle;
}
int GuiBoxCount() {
    return G.boxCount;
}
bool GuiWindowShownDuringLastBox() {
    return G.shownDuringBox;
}
void GuiPretendTray(int available) {
    G.pretendTray = available;
}

void GuiManualTimers(bool manual) {
    G.manualTimers = manual;
}

void GuiAdvanceTimers(int milliseconds) {
    // Timers fall due in the order of their times; each one's event is
    // queued as the clock would have queued it.
    while (milliseconds > 0 && !G.manualClock.empty()) {
        int step = milliseconds;
        for (auto& [n, t] : G.manualClock)
            step = std::min(step, t.first - t.second);
        step = std::max(step, 0);
        milliseconds -= step;
        for (auto& [n, t] : G.manualClock)
            t.second += step;
        // Equal times: the order the timers were numbered in.
        for (auto& [n, t] : G.manualClock) {
            if (t.second >= t.first) {
                t.second = 0;
                Push({GuiEventKind::Timer, n, GuiEventType::None});
            }
        }
    }
}

void GuiClickControl(int control) {
    Control* c = Find(control);
    if (auto* b = c ? qobject_cast<QPushButton*>(c->widget) : nullptr)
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
    Canvas* c = CanvasOf(control);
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
                          c->held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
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

void GuiPressKey(char key, bool control, bool shift) {
    if (!G.app)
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
        target = G.window;
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(QChar(key)));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(QChar(key)));
    QCoreApplication::sendEvent(target, &release);
}

void GuiPressBackground(int x, int y) {
    if (!G.window)
        return;
    QPointF local(x, y);
    QMouseEvent e(QEvent::MouseButtonPress, local, G.window->mapToGlobal(local), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(G.window, &e);
    QMouseEvent r(QEvent::MouseButtonRelease, local, G.window->mapToGlobal(local), Qt::LeftButton,
                  Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(G.window, &r);
}

void GuiTrayActivate(GuiEventType type) {
    if (!G.tray)
        return;
    emit G.tray->activated(type == GuiEventType::TrayLeft    ? QSystemTrayIcon::Trigger
                           : type == GuiEventType::TrayRight ? QSystemTrayIcon::Context
                                                             : QSystemTrayIcon::DoubleClick);
}

void GuiChooseMenuItem(int item) {
    for (auto& [n, m] : G.menus)
        for (QAction* a : m->actions())
            if (a->data().toInt() == item)
                a->trigger();
}

void GuiRequestClose() {
    if (G.window)
        G.window->close();
}

void GuiProcessPending() {
    if (G.app)
        QCoreApplication::processEvents();
}

int GuiPaintCount(int control) {
    Control* c = Find(control);
    return c ? c->paints : 0;
}
