// The GUI layer's widgets on the Windows API: the borderless window and its
// numbered controls (buttons, labels, drop-down lists, canvases, a text
// field).

#include <algorithm>
#include <vector>

#include "platform/gui.h"
#include "platform/windows/gui_filter_popup.h"
#include "platform/windows/gui_internal.h"
// After windows.h, which it needs.
#include <commctrl.h>

using namespace guiwin;

namespace {

// How many items a drop-down list shows when it opens.
constexpr int ListRows = 20;

// Windows keeps red in the lowest byte, the program's colours keep it in the highest: 0xff8000
// comes out as 0x0080ff.
COLORREF Ref(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// Registers a window that has already been created, so a failed creation returns here before the
// old control of that number is touched. Callers may pass a null handle straight on and need only
// test the result if they go on using the control.
Control* Place(int number, GuiControlKind kind, HWND hwnd, int x, int y, int w, int h) {
    if (!hwnd)
        return nullptr;
    // The control of that number before goes first: its window, then (with
    // its record) its bitmaps and brush.
    if (Control* old = Find(number))
        DestroyWindow(old->native->hwnd);
    auto* native = new NativeControl;
    native->hwnd = hwnd;
    Control& c = AddControl(number, kind, x, y, w, h, native);
    // The control only borrows the font: Gui.controlFont has to outlive every control placed here.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Gui.controlFont.Get()), FALSE);
    return &c;
}

// The number travels in the menu parameter, which for a child window is its identifier. It comes
// back in the low word of WM_COMMAND, 16 bits wide, so a number above 65535 would not return
// whole.
HWND Child(const wchar_t* cls, DWORD style, DWORD exStyle, const std::string& text, int x, int y,
           int w, int h, int number) {
    if (!Gui.window)
        return nullptr;
    return CreateWindowExW(exStyle, cls, W(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                           Gui.window, reinterpret_cast<HMENU>(static_cast<intptr_t>(number)),
                           Gui.instance, nullptr);
}

// The announced length may be larger than the text, so the count really copied decides the final
// size. For "OK" the buffer has 3 places, the third for the terminator, and shrinks to 2.
std::wstring WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(size_t(n) + 1, L'\0');
    n = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(size_t(n > 0 ? n : 0));
    return text;
}

// Only stores the colours and marks the control for repainting. Labels and text fields ask their
// parent window for text colour and brush each time they paint, so the values must stay in the
// record.
void Colour(Control* c, uint32_t textRgb, uint32_t backgroundRgb) {
    NativeControl& n = *c->native;
    n.textRgb = textRgb;
    n.backRgb = backgroundRgb;
    n.coloured = true;
    n.backBrush.Reset(CreateSolidBrush(Ref(backgroundRgb)));
    InvalidateRect(n.hwnd, nullptr, TRUE);
}

}  // namespace

/* The window */

int GuiScreenWidth() {
    // The primary monitor in full, with the part under the taskbar.
    return GetSystemMetrics(SM_CXSCREEN);
}
int GuiScreenHeight() {
    return GetSystemMetrics(SM_CYSCREEN);
}

// One window at a time: a second call returns false and leaves the first as it is. Controls are
// children of this window, so it has to be open before any of them is added.
bool GuiOpenWindow(int window, int x, int y, int w, int h, const std::string& title) {
    if (!Gui.started || Gui.window)
        return false;
    // A pop-up has neither frame nor title bar: outer size equals inner size.
    Gui.window.Reset(CreateWindowExW(0, WindowClassName(), W(title).c_str(),
                                     WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX, x, y, w, h,
                                     nullptr, nullptr, Gui.instance, nullptr));
    if (!Gui.window)
        return false;
    // Set only after creation succeeded; messages that the system sends during CreateWindowExW
    // still meet the earlier number.
    Core.windowNumber = window;
    // The window does not take the icon over, so Gui.programIcon must live as long as the window
    // shows it.
    if (Gui.programIcon) {
        auto icon = reinterpret_cast<LPARAM>(Gui.programIcon.Get());
        SendMessageW(Gui.window, WM_SETICON, ICON_BIG, icon);
        SendMessageW(Gui.window, WM_SETICON, ICON_SMALL, icon);
    }
    return true;
}

void GuiSetWindowColour(uint32_t rgb) {
    if (!Gui.window)
        return;
    Gui.windowBrush.Reset(CreateSolidBrush(Ref(rgb)));
    InvalidateRect(Gui.window, nullptr, TRUE);
}

void GuiShowWindow(bool show) {
    if (!Gui.window)
        return;
    if (show) {
        // SW_SHOW would leave a minimised window minimised; only SW_RESTORE brings it back.
        ShowWindow(Gui.window, IsIconic(Gui.window) ? SW_RESTORE : SW_SHOW);
        // Puts the window at the front of the layer that GuiSetStayOnTop chose last. The zeros are
        // ignored because of the two flags.
        SetWindowPos(Gui.window, Gui.onTop ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(Gui.window);
        SetActiveWindow(Gui.window);
    } else {
        ShowWindow(Gui.window, SW_HIDE);
    }
}

// A minimised window still counts as visible to Windows, hence the separate test.
bool GuiWindowShown() {
    return Gui.window && IsWindowVisible(Gui.window) && !IsIconic(Gui.window);
}

// GetActiveWindow knows only the calling thread's windows, so this must be asked on the thread
// that opened the window. It gives null while another program is in front.
bool GuiWindowActive() {
    return Gui.window && GetActiveWindow() == Gui.window && IsWindowVisible(Gui.window);
}

void GuiMinimiseWindow() {
    if (Gui.window)
        ShowWindow(Gui.window, SW_MINIMIZE);
}

void GuiSetStayOnTop(bool onTop) {
    if (!Gui.window)
        return;
    // Remembered for GuiShowWindow, which sets the order anew each time it shows the window.
    Gui.onTop = onTop;
    SetWindowPos(Gui.window, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool GuiStayOnTop() {
    // Asks the window itself, not Gui.onTop, so the answer is what the system really applied.
    return Gui.window && (GetWindowLongPtrW(Gui.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

namespace {

// In screen coordinates. Without a window the rectangle stays zero, and so do the position and
// size functions below.
RECT WindowRect() {
    RECT r{};
    if (Gui.window)
        GetWindowRect(Gui.window, &r);
    return r;
}

}  // namespace

int GuiWindowX() {
    return WindowRect().left;
}
int GuiWindowY() {
    return WindowRect().top;
}
int GuiWindowWidth() {
    RECT r = WindowRect();
    return r.right - r.left;
}
int GuiWindowHeight() {
    RECT r = WindowRect();
    return r.bottom - r.top;
}

// Works only during a press on the window's background, and takes that press: a second call before
// the next one does nothing. GetAsyncKeyState reads the physical buttons, so the button to ask for
// depends on whether the user swapped them; a negative result means it is down.
void GuiStartWindowMove() {
    if (!Gui.window || !Core.backgroundPressHeld)
        return;
    Core.backgroundPressHeld = false;
    // Counted before the physical button is checked, so a press made only of messages, as in
    // GuiPressBackground, still shows up as a request.
    Seams.moveRequests++;
    // A quick click may be over already: the system's move would then wait
    // for a release that has passed.
    if (GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) >= 0)
        return;
    PressTakenForMove();
    // The press counts as one on a title bar: the system moves the window
    // with the pointer until the button is released (the call returns then).
    ReleaseCapture();
    // The system runs its own message loop inside this call, so other handlers of the program may
    // run before it returns.
    SendMessageW(Gui.window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

/* Controls */

void GuiAddButton(int control, int x, int y, int w, int h, const std::string& text, bool flat) {
    HWND b = Child(L"BUTTON", BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | (flat ? BS_FLAT : 0), 0,
                   text, x, y, w, h, control);
    Place(control, GuiControlKind::Button, b, x, y, w, h);
}

void GuiAddImageButton(int control, int x, int y, int w, int h, int image) {
    HWND b = Child(L"BUTTON", BS_PUSHBUTTON | BS_BITMAP | BS_CENTER | BS_VCENTER, 0, "", x, y, w, h,
                   control);
    Control* c = Place(control, GuiControlKind::ImageButton, b, x, y, w, h);
    if (!c)
        return;
    // An unknown image leaves a working button without a picture, and c->image is not set.
    auto it = Gui.images.find(image);
    if (it == Gui.images.end())
        return;
    // The image on the button's own colour: a plain bitmap shows alike
    // under every theme.
    DWORD face = GetSysColor(COLOR_BTNFACE);
    // GetSysColor answers in the Windows byte order, so the parts are put back into 0xRRGGBB, the
    // reverse of Ref. The button does not own the bitmap it is given; the record holds it for as
    // long as the button needs it.
    c->native->face.Reset(FlatBitmap(it->second, uint32_t(GetRValue(face)) << 16 |
                                                     uint32_t(GetGValue(face)) << 8 |
                                                     GetBValue(face)));
    SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(c->native->face.Get()));
    c->image = image;
}

void GuiAddLabel(int control, int x, int y, int w, int h, const std::string& text) {
    // SS_NOPREFIX shows an "&" as itself instead of underlining the next letter; SS_CENTERIMAGE
    // centres the line vertically.
    HWND l =
        Child(L"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, text, x, y, w, h, control);
    Place(control, GuiControlKind::Label, l, x, y, w, h);
}

void GuiSetLabelColours(int control, uint32_t textRgb, uint32_t backgroundRgb) {
    Control* c = Find(control);
    if (c && c->kind == GuiControlKind::Label)
        Colour(c, textRgb, backgroundRgb);
}

void GuiAddComboBox(int control, int x, int y, int w, int h) {
    // With h = 26 each row counts as 20, so the window is created 26 + 20 * 20 = 426 high, while
    // the record keeps 26. A height of 6 or less would leave the rows no height.
    if (!Gui.window)
        return;
    // The window of a drop-down list includes its open list: it is created
    // as tall as both, and the system sizes the field to its items' height.
    HWND box = Child(L"COMBOBOX", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 0,
                     "", x, y, w, h + ListRows * (h - 6), control);
    Control* c = Place(control, GuiControlKind::ComboBox, box, x, y, w, h);
    if (!c)
        return;
    // Index -1 means the closed field, not a row of the list.
    SendMessageW(box, CB_SETITEMHEIGHT, WPARAM(-1), LPARAM(h - 6));
    SendMessageW(box, CB_SETMINVISIBLE, ListRows, 0);
    // Its pop-up is ours (gui_filter_popup.cpp), not the list box it drops.
    AttachFilterPopup(control, box);
}

void GuiAddCanvas(int control, int x, int y, int w, int h) {
    if (!Gui.window || w <= 0 || h <= 0)
        return;
    // Created without a child identifier, unlike the controls made by Child; the number exists
    // only in the record that Place adds.
    HWND hwnd = CreateWindowExW(0, CanvasClassName(), L"", WS_CHILD | WS_VISIBLE, x, y, w, h,
                                Gui.window, nullptr, Gui.instance, nullptr);
    Control* c = Place(control, GuiControlKind::Canvas, hwnd, x, y, w, h);
    if (!c)
        return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down: row 0 first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind s.bits, so the pointer is good only while the bitmap
    // exists. At 32 bits a pixel the rows have no padding: pixel (x, y) is at y * w + x, so in a
    // canvas 3 wide, (1, 1) is entry 4.
    CanvasSurface& s = c->native->surface;
    s.bitmap.Reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    s.bits = static_cast<uint32_t*>(bits);
    s.dc.Reset(CreateCompatibleDC(nullptr));
    if (s.bitmap && s.dc) {
        // The previous bitmap is kept so that it can be selected back: GDI does not delete a
        // bitmap that is still selected into a device context.
        s.old = SelectObject(s.dc, s.bitmap);
        std::fill(s.bits, s.bits + size_t(w) * size_t(h), 0xffffffu);
    }
    // The control exists even when the bitmap could not be made; this flag tells the two cases
    // apart.
    c->drawable = s.bits != nullptr;
    c->native->shown.assign(size_t(w) * size_t(h), 0xffffffu);
}

// Gives the numbers the control was added with, not the window's present rectangle. On false the
// four outputs are untouched.
bool GuiControlGeometry(int control, int* x, int* y, int* w, int* h) {
    Control* c = Find(control);
    if (!c)
        return false;
    *x = c->x;
    *y = c->y;
    *w = c->w;
    *h = c->h;
    return true;
}

void GuiSetText(int control, const std::string& text) {
    Control* c = Find(control);
    if (!c || c->kind == GuiControlKind::Canvas || c->kind == GuiControlKind::ComboBox ||
        c->kind == GuiControlKind::ImageButton)
        return;
    std::wstring wide = W(text);
    // Setting the same text again would repaint the control and move a text field's caret to the
    // start.
    if (WindowText(c->native->hwnd) != wide)
        SetWindowTextW(c->native->hwnd, wide.c_str());
}

std::string GuiText(int control) {
    Control* c = Find(control);
    if (!c)
        return {};
    switch (c->kind) {
        case GuiControlKind::Button:
        case GuiControlKind::Label:
        case GuiControlKind::TextField:
            return U(WindowText(c->native->hwnd));
        case GuiControlKind::ComboBox:
            return GuiComboText(control);
        default:
            return {};
    }
}

void GuiSetEnabled(int control, bool enabled) {
    Control* c = Find(control);
    // IsWindowEnabled may return any non-zero value for true, so it is made a bool before the
    // comparison.
    if (c && bool(IsWindowEnabled(c->native->hwnd)) != enabled)
        EnableWindow(c->native->hwnd, enabled);
}

bool GuiEnabled(int control) {
    Control* c = Find(control);
    return c && IsWindowEnabled(c->native->hwnd);
}

namespace {

// The list, holding every item added so far (those gathered while its
// redrawing is suspended too).
HWND ComboOf(int control) {
    Control* c = Find(control);
    if (!c || c->kind != GuiControlKind::ComboBox)
        return nullptr;
    // Nearly every list function below comes through here, so asking for a count or an item
    // between additions also adds what was gathered so far.
    FilterComboFlush(control);
    return c->native->hwnd;
}

}  // namespace

void GuiComboClear(int control) {
    // The reset comes last, so anything the flush in ComboOf may add is removed with the rest.
    FilterComboClear(control);
    if (HWND box = ComboOf(control))
        SendMessageW(box, CB_RESETCONTENT, 0, 0);
}

void GuiComboAdd(int control, const std::string& text) {
    // While redrawing is suspended the items are gathered and added at once.
    FilterComboAdd(control, text);
}

void GuiComboSelect(int control, int index) {
    HWND box = ComboOf(control);
    if (!box)
        return;
    int count = int(SendMessageW(box, CB_GETCOUNT, 0, 0));
    // An index out of range clears the selection: with 3 items, 3 becomes -1. The message sends no
    // CBN_SELCHANGE, so a choice made by the program is not reported as the user's.
    SendMessageW(box, CB_SETCURSEL, WPARAM(index >= 0 && index < count ? index : -1), 0);
}

int GuiComboIndex(int control) {
    HWND box = ComboOf(control);
    // CB_GETCURSEL answers -1 when nothing is selected, the same as for a missing list;
    // GuiComboText turns both into an empty text.
    return box ? int(SendMessageW(box, CB_GETCURSEL, 0, 0)) : -1;
}

std::string GuiComboText(int control) {
    return GuiComboItem(control, GuiComboIndex(control));
}

int GuiComboCount(int control) {
    HWND box = ComboOf(control);
    return box ? int(SendMessageW(box, CB_GETCOUNT, 0, 0)) : 0;
}

std::string GuiComboItem(int control, int index) {
    HWND box = ComboOf(control);
    if (!box || index < 0 || index >= GuiComboCount(control))
        return {};
    // The length leaves out the terminator, which CB_GETLBTEXT writes too, hence the extra place.
    // The length may also be too large, so the second result sets the final size.
    LRESULT n = SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (n == CB_ERR)
        return {};
    std::wstring text(size_t(n) + 1, L'\0');
    n = SendMessageW(box, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(n > 0 ? n : 0));
    return U(text);
}

void GuiComboSuspendRedraw(int control, bool suspend) {
    // When redrawing resumes, this call adds the gathered items while the list is still not
    // redrawing, so they do not flicker in one by one.
    HWND box = ComboOf(control);
    if (!box)
        return;
    FilterComboSuspend(control, suspend);
    // Switching redrawing on again paints nothing by itself; the list has to be invalidated as
    // well.
    SendMessageW(box, WM_SETREDRAW, suspend ? FALSE : TRUE, 0);
    if (!suspend)
        InvalidateRect(box, nullptr, TRUE);
}

void GuiSetCursor(int control, GuiCursor cursor) {
    if (Control* c = Find(control))
        c->cursor = cursor;
}

/* Single-line text field */

void GuiAddTextField(int control, int x, int y, int w, int h, const std::string& text) {
    // Sunken: the client edge; the text centred on one line.
    HWND f =
        Child(L"EDIT", ES_CENTER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, text, x, y, w, h, control);
    Place(control, GuiControlKind::TextField, f, x, y, w, h);
}

void GuiSetTextFieldColours(int control, uint32_t textRgb, uint32_t backgroundRgb) {
    Control* c = Find(control);
    // A number that belongs to another kind of control, or to none, is ignored, as in
    // GuiSetLabelColours.
    if (c && c->kind == GuiControlKind::TextField)
        Colour(c, textRgb, backgroundRgb);
}
