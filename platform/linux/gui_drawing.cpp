// The GUI layer's drawing recorder. Drawing is recorded between
// GuiStartDrawing and GuiStopDrawing and then painted in one go. A
// recording that opens by filling the whole canvas and equals the previous
// one would paint the same pixels again, so it is skipped: the display
// panel is redrawn 33 times a second, mostly with the same line.
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"

using namespace guiqt;

namespace {

const QStaticText& StaticText(int font, const std::string& text) {
    // The few lines the display alternates between stay laid out.
    auto key = std::make_pair(font, text);
    auto it = Gui.textCache.find(key);
    if (it != Gui.textCache.end())
        return it->second;
    if (Gui.textCache.size() > 64)
        Gui.textCache.clear();
    QStaticText st(Q(text));
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    auto f = Gui.fonts.find(font);
    st.prepare(QTransform(), f != Gui.fonts.end() ? f->second : QApplication::font());
    return Gui.textCache.emplace(key, st).first->second;
}

void Paint(Canvas* c) {
    QPainter p(&c->surface);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const DrawOp& op : Gui.ops) {
        switch (op.kind) {
            case DrawOp::Fill:
                p.fillRect(op.x, op.y, op.w, op.h, Rgb(op.rgb));
                break;
            case DrawOp::Image: {
                auto it = Gui.images.find(op.item);
                if (it != Gui.images.end())
                    p.drawImage(QRect(op.x, op.y, op.w, op.h), it->second);
                break;
            }
            case DrawOp::Text: {
                auto f = Gui.fonts.find(op.item);
                p.setFont(f != Gui.fonts.end() ? f->second : QApplication::font());
                p.setPen(Rgb(op.rgb));
                p.drawStaticText(op.x, op.y, StaticText(op.item, op.text));
                break;
            }
        }
    }
}

}  // namespace

bool GuiStartDrawing(int canvas) {
    if (Gui.drawing)
        GuiStopDrawing();
    Canvas* c = CanvasOf(canvas);
    if (!c)
        return false;
    Gui.drawing = c;
    Gui.ops.clear();
    return true;
}

void GuiStopDrawing() {
    Canvas* c = Gui.drawing;
    if (!c)
        return;
    Gui.drawing = nullptr;
    const DrawOp* first = Gui.ops.empty() ? nullptr : &Gui.ops.front();
    bool opaqueStart = first && first->kind == DrawOp::Fill && first->x <= 0 && first->y <= 0 &&
                       first->x + first->w >= c->surface.width() &&
                       first->y + first->h >= c->surface.height();
    if (opaqueStart && c->opsValid && c->lastOps == Gui.ops)
        return;
    Paint(c);
    c->lastOps = Gui.ops;
    c->opsValid = opaqueStart;
    c->Present();
}

void GuiFillBox(int x, int y, int w, int h, uint32_t rgb) {
    if (Gui.drawing)
        Gui.ops.push_back({DrawOp::Fill, x, y, w, h, rgb, 0, {}});
}

void GuiDrawImage(int image, int x, int y, int w, int h) {
    if (Gui.drawing)
        Gui.ops.push_back({DrawOp::Image, x, y, w, h, 0, image, {}});
}

void GuiSelectFont(int font) {
    Gui.font = font;
}

int GuiTextWidth(const std::string& text) {
    if (text.empty())
        return 0;
    auto key = std::make_pair(Gui.font, text);
    auto it = Gui.widthCache.find(key);
    if (it != Gui.widthCache.end())
        return it->second;
    auto f = Gui.fonts.find(Gui.font);
    QFontMetrics m(f != Gui.fonts.end() ? f->second : QApplication::font());
    int width = m.horizontalAdvance(Q(text));
    if (Gui.widthCache.size() > 64)
        Gui.widthCache.clear();
    Gui.widthCache.emplace(key, width);
    return width;
}

void GuiDrawText(int x, int y, const std::string& text, uint32_t rgb) {
    if (Gui.drawing && !text.empty())
        Gui.ops.push_back({DrawOp::Text, x, y, 0, 0, rgb, Gui.font, text});
}

uint32_t GuiCanvasPixel(int canvas, int x, int y) {
    Canvas* c = CanvasOf(canvas);
    if (!c || !c->surface.valid(x, y))
        return 0;
    return c->surface.pixel(x, y) & 0xffffff;
}
