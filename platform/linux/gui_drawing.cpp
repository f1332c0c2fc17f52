// The GUI layer's painting of a canvas on Qt: what the core's drawing
// recorder gathered between GuiStartDrawing and GuiStopDrawing, painted
// into the canvas's surface in one go, and the texts' widths.
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"

using namespace guiqt;

namespace {

// The returned reference points into Gui.textCache and ends with the cache's next clearing, which
// the next miss here may bring; Paint uses it up in the same statement. The key holds the font's
// number, not the font, so a font loaded anew under the same number must empty the cache, as
// ImagesOrFontsChanged does.
const QStaticText& StaticText(int font, const std::string& text) {
    // The few lines the display alternates between stay laid out.
    auto key = std::make_pair(font, text);
    auto it = Gui.textCache.find(key);
    if (it != Gui.textCache.end())
        return it->second;
    // Checked before adding, so up to 65 layouts are kept; the next miss drops them all and starts
    // over with one.
    if (Gui.textCache.size() > 64)
        Gui.textCache.clear();
    QStaticText st(Q(text));
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    auto f = Gui.fonts.find(font);
    st.prepare(QTransform(), f != Gui.fonts.end() ? f->second : QApplication::font());
    return Gui.textCache.emplace(key, st).first->second;
}

void Paint(Canvas* c, const std::vector<DrawOp>& ops) {
    QPainter p(&c->surface);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const DrawOp& op : ops) {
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
                // The same choice of font as in StaticText: with another one set here, Qt would
                // lay the prepared text out again.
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

void guicore::PaintCanvas(Control& canvas, const std::vector<DrawOp>& ops) {
    auto* c = static_cast<Canvas*>(WidgetOf(canvas));
    if (!c)
        return;
    // Paint's QPainter is gone when it returns, so the surface is finished before Present is
    // called.
    Paint(c, ops);
    c->Present();
}

// Falls back to the application's font as painting does, so a width measured for a missing font
// fits what is drawn.
int guicore::MeasureText(int font, const std::string& text) {
    auto f = Gui.fonts.find(font);
    QFontMetrics m(f != Gui.fonts.end() ? f->second : QApplication::font());
    return m.horizontalAdvance(Q(text));
}

uint32_t GuiCanvasPixel(int canvas, int x, int y) {
    Canvas* c = CanvasWidget(canvas);
    // Outside the surface the answer is 0, the same as for a black pixel.
    if (!c || !c->surface.valid(x, y))
        return 0;
    return c->surface.pixel(x, y) & 0xffffff;
}
