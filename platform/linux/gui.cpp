// The GUI layer on Qt 6 Widgets: start and end, the event queue, images
// and fonts. Every Qt type of the program lives in platform/; the rest of
// the player sees numbers and plain structs (gui.h). The layer's own types
// are in gui_internal.h.
#include "platform/gui.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/gui_filter_popup.h"
#include "platform/linux/gui_internal.h"

void guicore::FreeNativeControl::operator()(NativeControl* native) const {
    delete native;
}

namespace guiqt {

GuiLayer Gui;

QWidget* WidgetOf(const Control& c) {
    return c.native->widget.data();
}

Canvas* CanvasWidget(int number) {
    Control* c = CanvasOf(number);
    return c ? static_cast<Canvas*>(WidgetOf(*c)) : nullptr;
}

QComboBox* ComboOf(int number) {
    Control* c = Find(number);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return nullptr;
    auto* box = static_cast<QComboBox*>(WidgetOf(*c));
    FilterComboFlush(box);
    return box;
}

void ImagesOrFontsChanged() {
    ForgetDrawings();
    Gui.textCache.clear();
}

}  // namespace guiqt

using namespace guiqt;

/* Start and end */

bool GuiInit() {
    if (Gui.app)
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
    Gui.app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The controls are laid out for a small dialog font (8 points).
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    Gui.waitTimer = std::make_unique<QTimer>();
    Gui.waitTimer->setSingleShot(true);
    Gui.waitTimer->setTimerType(Qt::PreciseTimer);
    Gui.shortcuts = std::make_unique<ShortcutFilter>();
    Gui.app->installEventFilter(Gui.shortcuts.get());
    InstallCanvasAccessibility();
    return true;
}

void GuiShutdown() {
    if (!Gui.app)
        return;
    StopEndSessionSignals();
    EndCore();
    {
        // Every object goes with its owner, in the order GuiLayer declares.
        GuiLayer ending = std::move(Gui);
        Gui = GuiLayer{};
    }
    // Nothing a widget said while it was torn down is left for the next run.
    Core.queue.clear();
}

GuiEvent WaitEvent(int timeoutMs) {
    if (!Gui.app)
        return {};
    if (Core.queue.empty())
        QCoreApplication::processEvents();
    if (Core.queue.empty() && timeoutMs > 0) {
        // Sleeps in the toolkit until something happens: an event of ours
        // or the time-out's own timer.
        Gui.waitTimer->start(timeoutMs);
        while (Core.queue.empty() && Gui.waitTimer->isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Gui.waitTimer->stop();
    }
    return TakeEvent();
}

// The end-of-session signals arrive through a pipe that the GUI thread
// reads, the media controls through a queued call, a second start through
// the local socket's notifier: all on the GUI thread.
void GuiPostEvent(const GuiEvent& event) {
    QCoreApplication* app = QCoreApplication::instance();
    PostFromGuiThread(event, !app || QThread::currentThread() == app->thread());
}

/* Images and fonts */

namespace {

// The format of an image, told by its first bytes: the skin is PNG and BMP,
// both read by the toolkit itself. Named, no image plugin is loaded to ask
// it whether it knows the data (each maps its own library); anything else
// is left to the plugins as before.
const char* ImageFormat(const unsigned char* data, size_t size) {
    static const unsigned char Png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= sizeof Png && std::equal(Png, Png + sizeof Png, data))
        return "PNG";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return "BMP";
    return nullptr;
}

bool LoadImage(QImage* img, const unsigned char* data, size_t size) {
    const char* format = ImageFormat(data, size);
    if (!format)
        return img->loadFromData(data, int(size));
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, format);
    // Guessing would ask every plugin first, whatever the format named.
    reader.setAutoDetectImageFormat(false);
    return reader.read(img);
}

}  // namespace

bool GuiDecodeImage(int image, const unsigned char* data, size_t size) {
    QImage img;
    if (!LoadImage(&img, data, size))
        return false;
    Gui.images[image] = img;
    ImagesOrFontsChanged();
    return true;
}

bool GuiCutImage(int image, int sheet, int x, int y, int w, int h) {
    auto it = Gui.images.find(sheet);
    if (it == Gui.images.end())
        return false;
    Gui.images[image] = it->second.copy(x, y, w, h);
    ImagesOrFontsChanged();
    return true;
}

void GuiFreeImage(int image) {
    Gui.images.erase(image);
    ImagesOrFontsChanged();
}
bool GuiImageExists(int image) {
    return Gui.images.count(image) != 0;
}

bool GuiLoadFont(int font, const std::string& face, int points) {
    if (!Gui.app)
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    QFont f(Q(face));
    f.setPixelSize(int(points * dpi / 72.0 + 0.5));
    f.setWeight(QFont::Normal);
    Gui.fonts[font] = f;
    ImagesOrFontsChanged();
    return true;
}

void GuiFreeFont(int font) {
    Gui.fonts.erase(font);
    ImagesOrFontsChanged();
}

int GuiFontPixelSize(int font) {
    auto it = Gui.fonts.find(font);
    return it == Gui.fonts.end() ? 0 : it->second.pixelSize();
}

bool GuiSetProgramIcon(const unsigned char* data, size_t size) {
    QImage img;
    if (!LoadImage(&img, data, size))
        return false;
    Gui.programIcon = QIcon(QPixmap::fromImage(img));
    QApplication::setWindowIcon(Gui.programIcon);
    return true;
}
