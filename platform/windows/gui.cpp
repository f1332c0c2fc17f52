// The GUI layer on the Windows API (user32, gdi32, comctl32, shell32):
// start and end, the event queue and its wait, images and fonts, and the
// procedures of the main window and of the layer's hidden message window.
// The layer's own types are in gui_internal.h.
//
// Sizes: the programs declare no DPI awareness. Windows then gives them 96
// dots per inch and scales their whole window on a denser screen, so the
// fonts are sized for 96 dpi here and fit their fixed-pixel panels. Wine
// reports the screen's own dpi and scales nothing: the fonts stay at 96 dpi
// there too, and only the system's own parts (the lists' buttons) grow.

#include "platform/gui.h"

#include <algorithm>

#include "platform/windows/gui_filter_popup.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which they need.
#include <commctrl.h>
#include <windowsx.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

void guicore::FreeNativeControl::operator()(NativeControl* native) const {
    delete native;
}

namespace guiwin {

GuiLayer Gui;

namespace {

// Before main(): the programs' first lines to stderr are forwarded too.
const bool Forwarded = ForwardDiagnostics();

}  // namespace

namespace {

const wchar_t WindowClass[] = L"VelnorVovaviWindow";
const wchar_t MessageClass[] = L"VelnorVovaviMessages";
const wchar_t CanvasClass[] = L"VelnorVovaviCanvas";

// The points of the layer: 96 dpi (see the top of this file).
constexpr int LayerDpi = 96;

}  // namespace

std::wstring W(const std::string& utf8) {
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string U(const std::wstring& wide) {
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int NumberOfWindow(HWND hwnd) {
    for (auto& [n, c] : Core.controls)
        if (c.native->hwnd == hwnd)
            return n;
    return -1;
}

Control* ControlOfWindow(HWND hwnd) {
    int number = NumberOfWindow(hwnd);
    return number >= 0 ? Find(number) : nullptr;
}

HWND MessageWindow() {
    return Gui.messages;
}

bool TakeShortcut(const MSG& msg, bool control, bool shift, bool alt) {
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || Core.shortcuts.empty() ||
        !Gui.window || shift || alt || msg.wParam < 'A' || msg.wParam > 'Z')
        return false;
    const int event = ShortcutEvent(char(msg.wParam), control);
    if (!event)
        return false;
    // Only for the main window and its controls, while it is the active one.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != Gui.window || GetActiveWindow() != Gui.window)
        return false;
    // An open drop-down list keeps the focus on its control: the keys are
    // the list's then.
    for (auto& [n, c] : Core.controls)
        if (c.kind == GuiControlKind::ComboBox &&
            SendMessageW(c.native->hwnd, CB_GETDROPPEDSTATE, 0, 0))
            return false;
    bool repeat = (msg.lParam & (1L << 30)) != 0;
    if (!repeat)
        Push({GuiEventKind::Menu, event, GuiEventType::None});
    return true;
}

bool TakeWheel(const MSG& msg, HWND under) {
    if (msg.message != WM_MOUSEWHEEL || !under || !Gui.window ||
        GetAncestor(under, GA_ROOT) != Gui.window)
        return false;
    int number = NumberOfWindow(under);
    Control* c = number >= 0 ? CanvasOf(number) : nullptr;
    if (!c)
        return false;
    POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};  // on the screen
    ScreenToClient(under, &at);
    PushWheel(number, *c, GET_WHEEL_DELTA_WPARAM(msg.wParam), at.x, at.y);
    return true;
}

void HandleMessage(MSG& msg) {
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool control = key && GetKeyState(VK_CONTROL) < 0;
    const bool shift = key && GetKeyState(VK_SHIFT) < 0;
    const bool alt = key && GetKeyState(VK_MENU) < 0;
    // An open list pop-up first: the keys typed into it and the wheel
    // turned over it are its own.
    if (FilterPopupTakes(msg, control, shift, alt))
        return;
    if (key && TakeShortcut(msg, control, shift, alt))
        return;
    if (msg.message == WM_MOUSEWHEEL &&
        TakeWheel(msg, WindowFromPoint({GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)})))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;  // the layer ends by GuiShutdown only
        HandleMessage(msg);
    }
}

bool HandleCommonMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    if (msg == WM_COMMAND && lp == 0 && HIWORD(wp) == 0) {
        // A menu item: its number is the command.
        Push({GuiEventKind::Menu, int(LOWORD(wp)), GuiEventType::None});
        *result = 0;
        return true;
    }
    if (msg == WmTray) {
        GuiEventType t = GuiEventType::None;
        switch (LOWORD(lp)) {
            case WM_LBUTTONDOWN:
                t = GuiEventType::TrayLeft;
                break;
            case WM_RBUTTONDOWN:
                t = GuiEventType::TrayRight;
                break;
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK:
                t = GuiEventType::TrayDouble;
                break;
            default:
                break;
        }
        if (t != GuiEventType::None)
            Push({GuiEventKind::Tray, Core.trayNumber, t});
        *result = 0;
        return true;
    }
    if (msg == WmRaise) {
        PostRemote(RemoteRaise);
        *result = 1;
        return true;
    }
    if (msg == WM_TIMER) {
        Push({GuiEventKind::Timer, int(wp), GuiEventType::None});
        *result = 0;
        return true;
    }
    if (Gui.taskbarCreated && msg == Gui.taskbarCreated) {
        AddTrayIconAgain();
        *result = 0;
        return true;
    }
    return false;
}

namespace {

LRESULT CALLBACK MessageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (HandleCommonMessage(hwnd, msg, wp, lp, &result))
        return result;
    if (msg == WM_HOTKEY && Gui.mediaKeys) {
        PostRemote(RemotePlayPause);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (HandleCommonMessage(hwnd, msg, wp, lp, &result))
        return result;
    switch (msg) {
        case WM_COMMAND: {
            int number = NumberOfWindow(reinterpret_cast<HWND>(lp));
            Control* c = number >= 0 ? Find(number) : nullptr;
            if (!c)
                break;
            WORD code = HIWORD(wp);
            if ((c->kind == GuiControlKind::Button || c->kind == GuiControlKind::ImageButton) &&
                code == BN_CLICKED)
                PushControl(number, GuiEventType::Click);
            // A choice in the open list counts when it is taken; with the
            // list closed, each change by the arrow keys is one.
            if (c->kind == GuiControlKind::ComboBox &&
                ((code == CBN_SELCHANGE &&
                  !SendMessageW(c->native->hwnd, CB_GETDROPPEDSTATE, 0, 0)) ||
                 code == CBN_SELENDOK))
                PushControl(number, GuiEventType::SelectionChanged);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            Control* c = ControlOfWindow(reinterpret_cast<HWND>(lp));
            if (!c || !c->native->coloured)
                break;
            HDC dc = reinterpret_cast<HDC>(wp);
            uint32_t t = c->native->textRgb, b = c->native->backRgb;
            SetTextColor(dc, RGB((t >> 16) & 0xff, (t >> 8) & 0xff, t & 0xff));
            SetBkColor(dc, RGB((b >> 16) & 0xff, (b >> 8) & 0xff, b & 0xff));
            return reinterpret_cast<LRESULT>(c->native->backBrush.Get());
        }
        case WM_ERASEBKGND:
            if (Gui.windowBrush) {
                RECT r;
                GetClientRect(hwnd, &r);
                FillRect(reinterpret_cast<HDC>(wp), &r, Gui.windowBrush);
                return 1;
            }
            break;
        case WM_LBUTTONDOWN:
            Core.backgroundPressHeld = true;
            Push({GuiEventKind::LeftPress, 0, GuiEventType::None, short(LOWORD(lp)),
                  short(HIWORD(lp))});
            return 0;
        case WM_LBUTTONUP:
            Core.backgroundPressHeld = false;
            return 0;
        case WM_CLOSE:
            // The window never closes by itself: the program is told and decides.
            Push({GuiEventKind::CloseRequest, Core.windowNumber, GuiEventType::None});
            return 0;
        case WM_QUERYENDSESSION:
            // The session ends: the program ends the way its own quit does.
            // Asked first, it has the time until the end to save.
            if (Gui.endSession)
                PostRemote(RemoteEndSession);
            return TRUE;
        case WM_ENDSESSION:
            // The end was announced by WM_QUERYENDSESSION already; a
            // session that ends without asking is told here.
            if (Gui.endSession && wp)
                PostRemote(RemoteEndSession);
            return 0;
        case WM_APPCOMMAND:
            if (Gui.mediaKeys) {
                switch (GET_APPCOMMAND_LPARAM(lp)) {
                    case APPCOMMAND_MEDIA_PLAY_PAUSE:
                        PostRemote(RemotePlayPause);
                        return TRUE;
                    case APPCOMMAND_MEDIA_PLAY:
                        PostRemote(RemotePlay);
                        return TRUE;
                    case APPCOMMAND_MEDIA_PAUSE:
                        PostRemote(RemotePause);
                        return TRUE;
                    case APPCOMMAND_MEDIA_STOP:
                        PostRemote(RemoteStop);
                        return TRUE;
                    case APPCOMMAND_VOLUME_UP:
                    case APPCOMMAND_VOLUME_DOWN: {
                        // One step of the bar's 20; the system's own volume stays.
                        bool up = GET_APPCOMMAND_LPARAM(lp) == APPCOMMAND_VOLUME_UP;
                        double v = Gui.mediaVolume + (up ? 0.05 : -0.05);
                        PostRemote(RemoteVolume, v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v);
                        return TRUE;
                    }
                    default:
                        break;
                }
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool RegisterClasses(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    WNDCLASSEXW mc{};
    mc.cbSize = sizeof mc;
    mc.lpfnWndProc = MessageProc;
    mc.hInstance = instance;
    mc.lpszClassName = MessageClass;
    if (!RegisterClassExW(&mc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    WNDCLASSEXW cc{};
    cc.cbSize = sizeof cc;
    // No CS_DBLCLKS: a quick second click arrives as a second press.
    cc.lpfnWndProc = CanvasProc;
    cc.hInstance = instance;
    cc.hCursor = nullptr;  // each canvas sets its own (WM_SETCURSOR)
    cc.lpszClassName = CanvasClass;
    if (!RegisterClassExW(&cc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    return true;
}

}  // namespace

const wchar_t* WindowClassName() {
    return WindowClass;
}
const wchar_t* CanvasClassName() {
    return CanvasClass;
}

}  // namespace guiwin

using namespace guiwin;

/* Start and end */

bool GuiInit() {
    if (Gui.started)
        return true;
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    Gui.instance = GetModuleHandleW(nullptr);
    if (!RegisterClasses(Gui.instance))
        return false;
    // Without a desktop (wine without a display) there is nowhere to draw.
    Gui.messages.Reset(CreateWindowExW(0, MessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       Gui.instance, nullptr));
    HDC screen = GetDC(nullptr);
    if (!Gui.messages || !screen) {
        Gui.messages.Reset();
        return false;
    }
    ReleaseDC(nullptr, screen);
    Gui.thread = GetCurrentThreadId();
    // The controls are laid out for a small dialog font (8 points).
    Gui.controlFont.Reset(CreateFontW(-(8 * LayerDpi + 36) / 72, 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                      L"MS Shell Dlg 2"));
    Gui.measureDc.Reset(CreateCompatibleDC(nullptr));
    Gui.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // A thread that has COM otherwise keeps it; the canvases' accessible
    // objects then go through what it has.
    Gui.com.started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    Gui.started = true;
    return true;
}

void GuiShutdown() {
    if (!Gui.started)
        return;
    EndCore();
    {
        // Every handle goes with its owner, in the order GuiLayer declares:
        // the tray icon, the timers and menus, the window with its
        // controls, the brushes, fonts and icons, the message window last.
        GuiLayer ending = std::move(Gui);
        Gui = GuiLayer{};
    }
    // What the windows left in the thread's queue goes with them.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    Core.queue.clear();
}

GuiEvent WaitEvent(int timeoutMs) {
    if (!Gui.started)
        return {};
    if (Core.queue.empty())
        PumpMessages();
    if (Core.queue.empty() && timeoutMs > 0) {
        // Sleeps in the system until a message arrives or the time is up.
        ULONGLONG end = GetTickCount64() + ULONGLONG(timeoutMs);
        for (;;) {
            ULONGLONG now = GetTickCount64();
            if (now >= end)
                break;
            MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(end - now), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
            PumpMessages();
            if (!Core.queue.empty())
                break;
        }
    }
    return TakeEvent();
}

// Every caller is a window procedure of the GUI thread.
void GuiPostEvent(const GuiEvent& event) {
    if (!Gui.started)
        return;
    PostFromGuiThread(event, GetCurrentThreadId() == Gui.thread);
}

bool GuiEndSessionOnSignals() {
    if (!Gui.started)
        return false;
    // Logging off and shutting down reach the main window as messages.
    Gui.endSession = true;
    return true;
}

/* Images and fonts */

namespace {

bool Decode(Image* out, const unsigned char* data, size_t size) {
    if (!data || size == 0 || size > size_t(INT32_MAX))
        return false;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
    if (!px)
        return false;
    out->w = w;
    out->h = h;
    out->px.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < out->px.size(); i++) {
        const unsigned char* p = px + i * 4;
        out->px[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    stbi_image_free(px);
    return true;
}

}  // namespace

namespace guiwin {

HBITMAP FlatBitmap(const Image& image, uint32_t rgb) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = image.w;
    bi.bmiHeader.biHeight = -image.h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp)
        return nullptr;
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < image.px.size(); i++) {
        uint32_t s = image.px[i];
        uint32_t a = s >> 24;
        uint32_t v = 0;
        for (int shift : {16, 8, 0}) {
            uint32_t sc = (s >> shift) & 0xff, bc = (rgb >> shift) & 0xff;
            v |= ((sc * a + bc * (255 - a) + 127) / 255) << shift;
        }
        out[i] = v;
    }
    return bmp;
}

HICON IconOf(const Image& image) {
    if (image.w <= 0 || image.h <= 0)
        return nullptr;
    BITMAPV5HEADER bh{};
    bh.bV5Size = sizeof bh;
    bh.bV5Width = image.w;
    bh.bV5Height = -image.h;
    bh.bV5Planes = 1;
    bh.bV5BitCount = 32;
    bh.bV5Compression = BI_BITFIELDS;
    bh.bV5RedMask = 0x00ff0000;
    bh.bV5GreenMask = 0x0000ff00;
    bh.bV5BlueMask = 0x000000ff;
    bh.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP colour =
        CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bh), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!colour)
        return nullptr;
    std::copy(image.px.begin(), image.px.end(), static_cast<uint32_t*>(bits));
    HBITMAP mask = CreateBitmap(image.w, image.h, 1, 1, nullptr);
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = mask;
    ii.hbmColor = colour;
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

}  // namespace guiwin

bool GuiDecodeImage(int image, const unsigned char* data, size_t size) {
    Image img;
    if (!Decode(&img, data, size))
        return false;
    Gui.images[image] = std::move(img);
    ForgetDrawings();
    return true;
}

bool GuiCutImage(int image, int sheet, int x, int y, int w, int h) {
    auto it = Gui.images.find(sheet);
    if (it == Gui.images.end() || w <= 0 || h <= 0)
        return false;
    const Image& s = it->second;
    // Outside the sheet the cut is transparent, as a copy past the edge is.
    Image cut;
    cut.w = w;
    cut.h = h;
    cut.px.assign(size_t(w) * size_t(h), 0);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            int sx = x + col, sy = y + row;
            if (sx >= 0 && sy >= 0 && sx < s.w && sy < s.h)
                cut.px[size_t(row) * size_t(w) + size_t(col)] =
                    s.px[size_t(sy) * size_t(s.w) + size_t(sx)];
        }
    Gui.images[image] = std::move(cut);
    ForgetDrawings();
    return true;
}

void GuiFreeImage(int image) {
    Gui.images.erase(image);
    ForgetDrawings();
}

bool GuiImageExists(int image) {
    return Gui.images.count(image) != 0;
}

bool GuiLoadFont(int font, const std::string& face, int points) {
    if (!Gui.started)
        return false;
    int pixels = (points * LayerDpi + 36) / 72;
    HFONT f = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                          DEFAULT_PITCH, W(face).c_str());
    if (!f)
        return false;
    GuiFreeFont(font);
    Gui.fonts[font].Reset(f);
    Gui.fontPixels[font] = pixels;
    ForgetDrawings();
    return true;
}

void GuiFreeFont(int font) {
    Gui.fonts.erase(font);
    Gui.fontPixels.erase(font);
    ForgetDrawings();
}

int GuiFontPixelSize(int font) {
    auto it = Gui.fontPixels.find(font);
    return it == Gui.fontPixels.end() ? 0 : it->second;
}

bool GuiSetProgramIcon(const unsigned char* data, size_t size) {
    Image img;
    if (!Decode(&img, data, size))
        return false;
    HICON icon = IconOf(img);
    if (!icon)
        return false;
    Gui.programIcon.Reset(icon);
    if (Gui.window) {
        SendMessageW(Gui.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(Gui.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return true;
}
