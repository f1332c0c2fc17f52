// The GUI layer's canvases on the Windows API: the pointer events, and the
// painting of what the core's drawing recorder gathered between
// GuiStartDrawing and GuiStopDrawing into the canvas's surface in one go.

#include <algorithm>
#include <cstring>

#include "platform/gui.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which it needs.
#include <windowsx.h>

namespace guiwin {

namespace {

bool Contains(const Control& c, int x, int y) {
    return x >= 0 && y >= 0 && x < c.w && y < c.h;
}

}  // namespace

LRESULT CALLBACK CanvasProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int number = NumberOfWindow(hwnd);
    Control* c = number >= 0 ? Find(number) : nullptr;
    if (!c)
        return DefWindowProcW(hwnd, msg, wp, lp);
    int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (c->native->surface.dc)
                BitBlt(dc, 0, 0, c->w, c->h, c->native->surface.dc, 0, 0, SRCCOPY);
            EndPaint(hwnd, &ps);
            c->paints++;
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the surface covers the whole canvas
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, c->cursor == GuiCursor::Hand ? IDC_HAND : IDC_ARROW));
            return TRUE;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;  // never takes the keyboard focus
        case WmCanvasEnter:
            TellPointer(number, *c, true, x, y);
            return 0;
        case WM_GETOBJECT:
            if (LRESULT object = CanvasAccessibleObject(hwnd, number, wp, lp))
                return object;
            break;
        case WM_MOUSEMOVE: {
            if (!c->inside && !c->held) {
                // The system tells of the leave only when asked each time.
                TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&t);
            }
            // While the button is held the pointer is captured: the handlers
            // are told when it crosses the edge, so a drag past the end
            // stops there.
            if (c->held || !c->inside)
                TellPointer(number, *c, Contains(*c, x, y), x, y);
            PushControl(number, GuiEventType::PointerMove, x, y);
            return 0;
        }
        case WM_MOUSELEAVE:
            if (!c->held)
                TellPointer(number, *c, false);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            c->held = true;
            SetCapture(hwnd);
            // A press here moves the window only on a canvas meant to,
            // whatever press came before.
            Core.backgroundPressHeld = c->dragsWindow;
            PushControl(number, GuiEventType::LeftDown, x, y);
            Push({GuiEventKind::LeftPress, number, GuiEventType::None, x, y});
            return 0;
        case WM_LBUTTONUP:
            Core.backgroundPressHeld = false;
            if (!c->held)
                return 0;
            c->held = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
            PushControl(number, GuiEventType::LeftUp, x, y);
            // Released outside: the pointer has left, as the handlers learn now.
            if (!Contains(*c, x, y))
                TellPointer(number, *c, false);
            return 0;
        case WM_CAPTURECHANGED:
            // Taken away (a box opened): no release will come.
            c->held = false;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace guiwin

using namespace guiwin;

namespace {

void Fill(Control* c, int x, int y, int w, int h, uint32_t rgb) {
    uint32_t* bits = c->native->surface.bits;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, c->w), y1 = std::min(y + h, c->h);
    for (int row = y0; row < y1; row++)
        std::fill(bits + size_t(row) * size_t(c->w) + size_t(x0),
                  bits + size_t(row) * size_t(c->w) + size_t(x1), rgb & 0xffffff);
}

// The image scaled to w x h by its nearest pixels and laid over the surface
// by its alpha.
void Picture(Control* c, const Image& img, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || img.w <= 0 || img.h <= 0)
        return;
    for (int row = std::max(0, -y); row < h && y + row < c->h; row++) {
        int sy = int(int64_t(row) * img.h / h);
        for (int col = std::max(0, -x); col < w && x + col < c->w; col++) {
            int sx = int(int64_t(col) * img.w / w);
            uint32_t s = img.px[size_t(sy) * size_t(img.w) + size_t(sx)];
            uint32_t a = s >> 24;
            uint32_t& d = c->native->surface.bits[size_t(y + row) * size_t(c->w) + size_t(x + col)];
            if (a == 255) {
                d = s & 0xffffff;
            } else if (a != 0) {
                uint32_t v = 0;
                for (int shift : {16, 8, 0}) {
                    uint32_t sc = (s >> shift) & 0xff, dc = (d >> shift) & 0xff;
                    v |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
                }
                d = v;
            }
        }
    }
}

void Paint(Control* c, const std::vector<DrawOp>& ops) {
    HDC dc = c->native->surface.dc;
    for (const DrawOp& op : ops) {
        switch (op.kind) {
            case DrawOp::Fill:
                GdiFlush();
                Fill(c, op.x, op.y, op.w, op.h, op.rgb);
                break;
            case DrawOp::Image: {
                auto it = Gui.images.find(op.item);
                if (it != Gui.images.end()) {
                    GdiFlush();
                    Picture(c, it->second, op.x, op.y, op.w, op.h);
                }
                break;
            }
            case DrawOp::Text: {
                auto f = Gui.fonts.find(op.item);
                HGDIOBJ old = SelectObject(
                    dc, f != Gui.fonts.end() ? HGDIOBJ(f->second) : HGDIOBJ(Gui.controlFont));
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB((op.rgb >> 16) & 0xff, (op.rgb >> 8) & 0xff, op.rgb & 0xff));
                SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
                std::wstring text = W(op.text);
                TextOutW(dc, op.x, op.y, text.c_str(), int(text.size()));
                SelectObject(dc, old);
                break;
            }
        }
    }
    GdiFlush();
}

// Puts the surface on the screen when its pixels changed since last time.
void Present(Control* c) {
    NativeControl& native = *c->native;
    size_t n = size_t(c->w) * size_t(c->h);
    if (std::memcmp(native.surface.bits, native.shown.data(), n * sizeof(uint32_t)) == 0)
        return;
    std::copy(native.surface.bits, native.surface.bits + n, native.shown.begin());
    InvalidateRect(native.hwnd, nullptr, FALSE);
}

}  // namespace

void guicore::PaintCanvas(Control& canvas, const std::vector<DrawOp>& ops) {
    Paint(&canvas, ops);
    Present(&canvas);
}

int guicore::MeasureText(int font, const std::string& text) {
    if (!Gui.measureDc)
        return -1;
    auto f = Gui.fonts.find(font);
    HGDIOBJ old = SelectObject(
        Gui.measureDc, f != Gui.fonts.end() ? HGDIOBJ(f->second) : HGDIOBJ(Gui.controlFont));
    std::wstring wide = W(text);
    SIZE size{};
    GetTextExtentPoint32W(Gui.measureDc, wide.c_str(), int(wide.size()), &size);
    SelectObject(Gui.measureDc, old);
    return int(size.cx);
}

uint32_t GuiCanvasPixel(int canvas, int x, int y) {
    Control* c = CanvasOf(canvas);
    if (!c || !c->drawable || !Contains(*c, x, y))
        return 0;
    GdiFlush();
    return c->native->surface.bits[size_t(y) * size_t(c->w) + size_t(x)] & 0xffffff;
}
