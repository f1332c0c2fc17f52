// The drop-down lists' pop-ups on the Windows API: a pop-up window of ours
// opens where the list's own would, and the list's own never drops (its
// clicks, F4 and Alt+arrows are taken by a subclass). The pop-up never
// takes the activation or the focus, as the system's does not: the keys
// still go to the list, and the message loop hands them to the pop-up
// (FilterPopupTakes) before anything else, the window's shortcut too.
#include "platform/windows/gui_filter_popup.h"

#include <algorithm>

#include "platform/list_filter.h"
#include "platform/windows/gui_internal.h"

namespace guiwin {

namespace {

constexpr int PopupRows = 20;  // rows a pop-up shows at most, as the lists' own
constexpr int TextMargin = 3;  // left and right of an item's text

const wchar_t PopupClass[] = L"VelnorListPopup";

// The pop-up's part of the drop-down list numbered control; nullptr when
// it is none.
ListPopup* ListOf(int control) {
    // The record sits inside the control's own NativeControl, so the pointer is good only as long
    // as the control is. Callers keep the number and ask again.
    Control* c = Find(control);
    return c && c->kind == GuiControlKind::ComboBox ? &c->native->list : nullptr;
}

std::wstring Wide(std::string_view text) {
    std::wstring out;
    // MultiByteToWideChar fails on a length of 0, so empty text is answered before it.
    if (text.empty())
        return out;
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    out.resize(size_t(std::max(n, 0)));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

HFONT ListFont(const ListPopup& l) {
    HFONT f = reinterpret_cast<HFONT>(SendMessageW(l.box, WM_GETFONT, 0, 0));
    return f ? f : Gui.controlFont;
}

int LineHeight(const ListPopup& l) {
    // The filter's line takes space only while a filter is active: 18 pixels for rows of 16, else
    // 0. Place, RowsInView, RowAt and Paint all take it from here, so what is drawn and what a
    // click hits stay in step.
    return FilterActive(l.filter) ? l.rowHeight + 2 : 0;
}

int Rows(const ListPopup& l) {
    return FilterRowCount(l.filter, l.items);
}

// As wide as the widest item: the candidates that the widths of their
// characters name are measured as laid out, once a fill.
int Widest(ListPopup& l) {
    // Kept until an item is added or the list is cleared, which both set it back to -1.
    if (l.widest >= 0)
        return l.widest;
    HDC dc = GetDC(l.box);
    HGDIOBJ old = SelectObject(dc, ListFont(l));
    // One slot for each UTF-16 unit, measured at its first use. A character beyond U+FFFF is given
    // the width of W, or 8 while W is not measured. These widths only pick the candidates; the
    // result comes from measuring their whole texts below.
    std::vector<int> advances(0x10000, -1);
    auto advance = [&](uint32_t c) {
        if (c >= 0x10000)
            return advances['W'] >= 0 ? advances['W'] : 8;
        if (advances[c] < 0) {
            wchar_t w = wchar_t(c);
            SIZE size{};
            GetTextExtentPoint32W(dc, &w, 1, &size);
            advances[c] = size.cx;
        }
        return advances[c];
    };
    int widest = 0;
    for (int index : WidestItemCandidates(l.items, advance)) {
        std::wstring text = Wide(ItemsAt(l.items, index));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        widest = std::max(widest, int(size.cx));
    }
    // The context gets its former font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(l.box, dc);
    l.widest = widest;
    return widest;
}

void WorkAreaOf(HWND hwnd, RECT* work) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info))
        *work = info.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, work, 0);
}

void Place(ListPopup& l) {
    RECT box{}, work{};
    GetWindowRect(l.box, &box);
    WorkAreaOf(l.box, &work);
    // A border on both sides. An item of 200 pixels with a scroll bar of 17 and borders of 1 asks
    // for 200 + 6 + 17 + 2 = 225; 20 rows of 16 ask for 322 in height, or 340 with the filter's
    // line.
    const int border = 2 * GetSystemMetrics(SM_CXBORDER);
    ScreenBox p =
        PlaceListPopup({box.left, box.top, box.right - box.left, box.bottom - box.top},
                       Widest(l) + 2 * TextMargin + GetSystemMetrics(SM_CXVSCROLL) + border,
                       l.visible * l.rowHeight + LineHeight(l) + 2 * GetSystemMetrics(SM_CYBORDER),
                       {work.left, work.top, work.right - work.left, work.bottom - work.top});
    // SWP_NOACTIVATE leaves the activation where it is, also when the pop-up is placed again while
    // open.
    SetWindowPos(l.popup, Gui.onTop ? HWND_TOPMOST : HWND_TOP, p.x, p.y, p.w, p.h, SWP_NOACTIVATE);
}

int RowsInView(const ListPopup& l) {
    RECT r{};
    GetClientRect(l.popup, &r);
    // Counted from the window's real client area, so it follows whatever size Place gave it. Never
    // less than 1, since it also serves as the page for keys and scroll bar.
    return std::max(int(r.bottom - LineHeight(l)) / std::max(l.rowHeight, 1), 1);
}

// Shows the filter's state: the line, the rows from top, the highlighted row.
void Refresh(ListPopup& l, bool keepInView) {
    const int rows = Rows(l);
    const int inView = RowsInView(l);
    // Asked for at opening and after keys. Scrolling does not ask, so the wheel or the bar can
    // move the highlighted row out of view.
    if (keepInView)
        l.top = FilterScrollTop(l.top, l.filter.highlighted, inView, rows);
    // Callers may hand in a top before the first row or past the end; this is where it is put
    // right. With 50 rows and 20 in view it ends between 0 and 30.
    l.top = std::clamp(l.top, 0, std::max(rows - inView, 0));
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    // SIF_DISABLENOSCROLL greys the bar when all rows fit instead of hiding it, so the client
    // width does not jump while the filter narrows the rows.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    si.nMin = 0;
    // The last row, not the count: the system lets the position go up to nMax - nPage + 1, here 49
    // - 20 + 1 = 30, the same limit as the clamp above.
    si.nMax = std::max(rows - 1, 0);
    si.nPage = UINT(inView);
    si.nPos = l.top;
    SetScrollInfo(l.popup, SB_VERT, &si, TRUE);
    InvalidateRect(l.popup, nullptr, FALSE);
}

int OpenControl() {
    return Gui.openList;
}

void Close() {
    ListPopup* l = ListOf(Gui.openList);
    // Set before the window is hidden, so whatever hiding sets off already finds no pop-up open.
    Gui.openList = 0;
    if (!l || !l->popup)
        return;
    ShowWindow(l->popup, SW_HIDE);
    FilterClear(l->filter, l->items);
}

void Open(int control) {
    ListPopup* l = ListOf(control);
    if (!l || !Gui.window || !IsWindowVisible(Gui.window) || !IsWindowEnabled(l->box))
        return;
    // Items gathered while suspended must be in the list first: an item's index here has to mean
    // the same item there, for CB_GETCURSEL below and CB_SETCURSEL in Choose.
    FilterComboFlush(control);
    if (ItemsCount(l->items) == 0)
        return;
    // Gui.openList holds one number, so another list's pop-up closes before this one opens.
    if (Gui.openList)
        Close();
    if (!l->popup) {
        // Made once and then only hidden and shown. The size of 10 by 10 is a start; Place sets
        // the real one before it is shown.
        l->popup.Reset(CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, PopupClass, L"",
                                       WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 10, 10, Gui.window,
                                       nullptr, Gui.instance, nullptr));
        if (!l->popup)
            return;
        // Until this is set and l->popup holds the window, PopupProc leaves its messages to
        // DefWindowProcW, those sent during creation included.
        SetWindowLongPtrW(l->popup, GWLP_USERDATA, LONG_PTR(control));
    }
    const LRESULT height = SendMessageW(l->box, CB_GETITEMHEIGHT, 0, 0);
    // CB_GETITEMHEIGHT answers -1 on failure; 16 is taken then.
    l->rowHeight = height > 0 ? int(height) : 16;
    // Fixed for as long as the pop-up is open: 5 items give 5 rows, 300 give 20, and a filter that
    // leaves fewer rows does not shrink it.
    l->visible = std::clamp(ItemsCount(l->items), 1, PopupRows);
    // The list's present choice, -1 when nothing is selected.
    FilterOpen(l->filter, l->items, int(SendMessageW(l->box, CB_GETCURSEL, 0, 0)));
    l->top = 0;
    l->highSurrogate = 0;
    // Placed before Refresh, which reads the number of rows in view from the window's size.
    Place(*l);
    Gui.openList = control;
    Refresh(*l, true);
    ShowWindow(l->popup, SW_SHOWNOACTIVATE);
    UpdateWindow(l->popup);
}

void Toggle(int control) {
    if (Gui.openList == control)
        Close();
    else
        Open(control);
}

// As a click on the item in the list's own pop-up: selected, and the
// selection's event follows even when it was selected already.
void Choose(int control, int row) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // Looked up before Close, which clears the filter that gives the row its meaning. If the
    // filter leaves items 4, 9 and 12, row 1 is item 9.
    const int index = FilterItemOfRow(l->filter, l->items, row);
    Close();
    if (index < 0)
        return;
    // CB_SETCURSEL sends the parent no notification, so the event is pushed by hand.
    SendMessageW(l->box, CB_SETCURSEL, WPARAM(index), 0);
    PushControl(control, GuiEventType::SelectionChanged);
}

void Press(int control, FilterKey key, std::string_view text) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // Read before the key is handled, which may start or end the filter. If it did, the height
    // changes by the filter's line, and Place must run before Refresh counts the rows in view.
    const bool wasActive = FilterActive(l->filter);
    switch (FilterPressKey(l->filter, key, text, RowsInView(*l), l->items)) {
        case FilterOutcome::Changed:
            // The line comes and goes with the filter.
            if (FilterActive(l->filter) != wasActive)
                Place(*l);
            Refresh(*l, true);
            break;
        case FilterOutcome::Close:
            Close();
            break;
        case FilterOutcome::Choose:
            Choose(control, l->filter.highlighted);
            break;
        case FilterOutcome::Nothing:
            break;
    }
}

int RowAt(const ListPopup& l, int y) {
    const int line = LineHeight(l);
    if (y < line)
        return -1;
    // With a line of 18, rows of 16 and top 5, y = 40 gives 5 + 22 / 16 = 6. The filter's line
    // above the rows and the blank space below the last one give -1.
    const int row = l.top + (y - line) / std::max(l.rowHeight, 1);
    return row < Rows(l) ? row : -1;
}

void Paint(HWND hwnd, ListPopup& l) {
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    // Drawn off screen first: the rows change under the pointer and keys.
    HDC dc = CreateCompatibleDC(screen);
    // Made to match the screen's context: a new memory context holds a monochrome bitmap, and one
    // made to match that would lose the colours. At least one pixel high, for an empty client
    // area.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, std::max(client.bottom, 1L));
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, ListFont(l));
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    const int line = LineHeight(l);
    if (line > 0) {
        RECT r{0, 0, client.right, line};
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        std::wstring text = Wide(FilterLine(l.filter));
        // The bottom pixel of the line is left for the edge drawn below.
        RECT t{TextMargin, 0, client.right - TextMargin, line - 1};
        DrawTextW(dc, text.c_str(), int(text.size()), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        RECT edge{0, line - 1, client.right, line};
        FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    const int rows = Rows(l);
    // Starts under the filter's line and also draws a last row that is only partly in view. Space
    // below the rows keeps the window colour filled in above.
    for (int row = l.top, y = line; row < rows && y < client.bottom; ++row, y += l.rowHeight) {
        RECT r{0, y, client.right, y + l.rowHeight};
        const bool lit = row == l.filter.highlighted;
        if (lit)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        std::wstring text = Wide(ItemsAt(l.items, FilterItemOfRow(l.filter, l.items, row)));
        RECT t{TextMargin, y, client.right - TextMargin, y + l.rowHeight};
        DrawTextW(dc, text.c_str(), int(text.size()), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // Both old objects go back first, as a bitmap still selected into a context cannot be deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(hwnd, &ps);
}

void Scroll(ListPopup& l, int top) {
    l.top = top;
    Refresh(l, false);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const int control = int(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    ListPopup* l = ListOf(control);
    if (!l || l->popup != hwnd)
        return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the list keeps the focus, its window the activation
        case WM_ERASEBKGND:
            // Paint covers the whole client area, so erasing it first would only flicker.
            return 1;
        case WM_PAINT:
            Paint(hwnd, *l);
            return 0;
        case WM_MOUSEMOVE: {
            // The coordinate is signed: a y above the client area must come out negative, not as a
            // large number.
            const int row = RowAt(*l, short(HIWORD(lp)));
            // Off the rows the last highlight stays, and a move within the same row draws nothing.
            if (row >= 0 && row != l->filter.highlighted) {
                l->filter.highlighted = row;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const int row = RowAt(*l, short(HIWORD(lp)));
            if (row >= 0)
                Choose(control, row);
            return 0;
        }
        case WM_VSCROLL: {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_ALL;
            // Asked for because the position in wp has only 16 bits; nTrackPos has 32, so dragging
            // also works in a list of more than 65,535 rows.
            GetScrollInfo(hwnd, SB_VERT, &si);
            const int page = RowsInView(*l);
            int top = l->top;
            switch (LOWORD(wp)) {
                case SB_LINEUP:
                    top -= 1;
                    break;
                case SB_LINEDOWN:
                    top += 1;
                    break;
                case SB_PAGEUP:
                    top -= page;
                    break;
                case SB_PAGEDOWN:
                    top += page;
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    top = si.nTrackPos;
                    break;
                case SB_TOP:
                    top = 0;
                    break;
                case SB_BOTTOM:
                    // One past the last row; Refresh brings it back to the last full page.
                    top = Rows(*l);
                    break;
                default:
                    break;
            }
            Scroll(*l, top);
            return 0;
        }
        case WM_ACTIVATEAPP:
            // wp is 0 when another program becomes active.
            if (!wp && Gui.openList == control)
                Close();
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The list's window procedure in front of its own. (Not comctl32's
// SetWindowSubclass: under wine each message then costs a look-up of a
// window property in the wine server, and a fill of 50,000 items took
// seconds.)
LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const int control = int(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    ListPopup* l = ListOf(control);
    if (!l || l->box != hwnd)
        return DefWindowProcW(hwnd, msg, wp, lp);
    // What is not taken below goes on to this procedure.
    const WNDPROC own = l->boxProc;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (IsWindowEnabled(hwnd)) {
                // The list's own procedure never sees the click, so the focus it would have taken
                // is set here.
                SetFocus(hwnd);
                Toggle(control);
            }
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_F4) {
                Toggle(control);
                return 0;
            }
            break;
        case WM_SYSKEYDOWN:
            if (wp == VK_DOWN || wp == VK_UP) {
                Toggle(control);
                return 0;
            }
            break;
        case CB_SHOWDROPDOWN:
            // Code that drops the list or asks whether it is dropped gets our pop-up's state, as
            // the list's own box stays shut.
            if (wp)
                Open(control);
            else if (Gui.openList == control)
                Close();
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return Gui.openList == control;
        case WM_KILLFOCUS:
            if (Gui.openList == control)
                Close();
            break;
        default:
            break;
    }
    return CallWindowProcW(own, hwnd, msg, wp, lp);
}

bool FindKey(const MSG& msg, bool control, bool shift, bool alt) {
    if (msg.message != WM_KEYDOWN || shift || alt || !Gui.window)
        return false;
    // F3 without Ctrl, or Ctrl+F; Shift or Alt with either was turned away above.
    if (!((msg.wParam == VK_F3 && !control) || (msg.wParam == 'F' && control)))
        return false;
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // Only for a key meant for the main window while it is the active one, so another window of
    // the program keeps its own F3 and Ctrl+F.
    if (root != Gui.window || GetActiveWindow() != Gui.window || !ListOf(Core.findList))
        return false;
    Open(Core.findList);
    return true;
}

// UTF-16 from WM_CHAR, as UTF-8 text; pairs of surrogates joined.
std::string CharText(ListPopup& l, wchar_t c) {
    // U+1F600 comes as two messages, D83D and DE00. The first is kept and gives no text; the
    // second is joined to it and gives the four UTF-8 bytes. A second half without a first gives
    // nothing, and an ordinary character drops a first half still waiting.
    if (c >= 0xD800 && c <= 0xDBFF) {
        l.highSurrogate = c;
        return {};
    }
    std::wstring w(1, c);
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!l.highSurrogate)
            return {};
        w.insert(w.begin(), l.highSurrogate);
    }
    l.highSurrogate = 0;
    return U(w);
}

}  // namespace

void AttachFilterPopup(int control, HWND box) {
    if (!Gui.listPopupClass) {
        WNDCLASSW wc{};
        wc.style = CS_DROPSHADOW;
        wc.lpfnWndProc = PopupProc;
        wc.hInstance = Gui.instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = PopupClass;
        // A class that exists already counts as registered.
        Gui.listPopupClass =
            RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // The record's window and the number must be set before the procedure is replaced, since
    // ComboProc finds its record through both.
    l->box = box;
    SetWindowLongPtrW(box, GWLP_USERDATA, LONG_PTR(control));
    l->boxProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboProc)));
}

void FilterComboAdd(int control, std::string_view text) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // Kept here at once, even while suspended; only the list itself has to wait for the flush.
    ItemsAdd(l->items, text);
    FilterForgetItems(l->filter);
    l->widest = -1;
    if (!l->suspended)
        FilterComboFlush(control);
}

void FilterComboSuspend(int control, bool suspend) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    l->suspended = suspend;
    if (!suspend)
        FilterComboFlush(control);
}

void FilterComboFlush(int control) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // Items from announced up to count are those the list lacks: with 100 announced and 150 kept,
    // the last 50 are added. Calling this again without new items does nothing.
    const int count = ItemsCount(l->items);
    if (count == l->announced)
        return;
    // The list's storage reserved once for all of them, not grown item by item.
    const size_t first = l->announced == 0 ? 0 : l->items.ends[size_t(l->announced) - 1];
    CallWindowProcW(l->boxProc, l->box, CB_INITSTORAGE, WPARAM(count - l->announced),
                    LPARAM((l->items.text.size() - first) * sizeof(wchar_t)));
    std::wstring text;
    for (int i = l->announced; i < count; ++i) {
        std::string_view item = ItemsAt(l->items, i);
        // An empty item is still added, as an empty string; left out, it would shift the index of
        // every item after it.
        const int n = item.empty() ? 0
                                   : MultiByteToWideChar(CP_UTF8, 0, item.data(), int(item.size()),
                                                         nullptr, 0);
        text.resize(size_t(n));
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, item.data(), int(item.size()), text.data(), n);
        // Sent straight to the list's own procedure, past ComboProc, which spares its look-up for
        // each item.
        CallWindowProcW(l->boxProc, l->box, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text.c_str()));
    }
    l->announced = count;
}

void FilterComboClear(int control) {
    ListPopup* l = ListOf(control);
    if (!l)
        return;
    // Closed while the items are still there, as clearing the filter works on them.
    if (Gui.openList == control)
        Close();
    ItemsClear(l->items);
    FilterForgetItems(l->filter);
    // The next flush adds from the first item again. Only the kept copy is emptied here, so the
    // list itself must be empty by then.
    l->announced = 0;
    l->widest = -1;
}

bool FilterPopupTakes(const MSG& msg, bool control, bool shift, bool alt) {
    const int open = OpenControl();
    // With no pop-up open, only the find keys are of interest.
    if (!open)
        return FindKey(msg, control, shift, alt);
    ListPopup* l = ListOf(open);
    if (!l)
        return false;
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            FilterKey key;
            switch (msg.wParam) {
                case VK_RETURN:
                    key = FilterKey::Return;
                    break;
                case VK_ESCAPE:
                    key = FilterKey::Escape;
                    break;
                case VK_BACK:
                    key = FilterKey::Backspace;
                    break;
                case VK_UP:
                    key = FilterKey::Up;
                    break;
                case VK_DOWN:
                    key = FilterKey::Down;
                    break;
                case VK_PRIOR:
                    key = FilterKey::PageUp;
                    break;
                case VK_NEXT:
                    key = FilterKey::PageDown;
                    break;
                case VK_HOME:
                    key = FilterKey::Home;
                    break;
                case VK_END:
                    key = FilterKey::End;
                    break;
                case VK_F4:
                case VK_TAB:
                    // Taken as well as closing, so Tab does not move the focus with the same
                    // press.
                    Close();
                    return true;
                default:
                    // The character it types comes as WM_CHAR; the key
                    // itself never reaches the list (which would move).
                    if (msg.message == WM_SYSKEYDOWN)
                        return false;
                    // A key with Ctrl (Ctrl+C, Ctrl+F) types nothing, as on
                    // Qt; with Ctrl and Alt it is AltGr, which types.
                    if (!control || alt)
                        TranslateMessage(&msg);
                    return true;
            }
            // Alt with an arrow opens a list, and closes it again here instead of moving the
            // highlight.
            if (alt && (key == FilterKey::Up || key == FilterKey::Down)) {
                Close();
                return true;
            }
            Press(open, key, "");
            return true;
        }
        case WM_CHAR: {
            const wchar_t c = wchar_t(msg.wParam);
            // Control characters are no filter text, and are taken so that the list does not get
            // them either.
            if (c < 0x20 || c == 0x7F)
                return true;
            std::string text = CharText(*l, c);
            if (!text.empty())
                Press(open, FilterKey::Text, text);
            return true;
        }
        case WM_MOUSEWHEEL: {
            const int notches = GET_WHEEL_DELTA_WPARAM(msg.wParam) / WHEEL_DELTA;
            // Three rows a notch, and a turn away from the user counts as positive: a delta of 240
            // is 2 notches and moves top up by 6.
            Scroll(*l, l->top - 3 * notches);
            return true;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
            // A press anywhere else closes it, and then does what it does.
            if (msg.hwnd != l->popup && msg.hwnd != l->box)
                Close();
            // The press still goes to its window. One on the list's own box does not close the
            // pop-up above, because ComboProc toggles it on that same press and would open it
            // again.
            return false;
        default:
            return false;
    }
}

void FilterComboWorkArea(int control, RECT* work) {
    ListPopup* l = ListOf(control);
    WorkAreaOf(l ? l->box : Gui.window, work);
}

int FilterComboTextWidth(int control, const std::string& text) {
    ListPopup* l = ListOf(control);
    if (!l)
        return 0;
    HDC dc = GetDC(l->box);
    // The same font and measure as in Widest, so the two widths can be compared.
    HGDIOBJ old = SelectObject(dc, ListFont(*l));
    std::wstring w = Wide(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, w.c_str(), int(w.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(l->box, dc);
    return size.cx;
}

}  // namespace guiwin

using namespace guiwin;

/* The pop-ups, as the layer and its tests read them (gui_core.h) */

bool guicore::FilterPopupOpen(int control) {
    // Control 0 asks about any list.
    return Gui.openList != 0 && (control == 0 || Gui.openList == control);
}

std::string guicore::FilterPopupLine(int control) {
    ListPopup* l = ListOf(control);
    return l && Gui.openList == control ? FilterLine(l->filter) : std::string();
}

std::vector<std::string> guicore::FilterPopupRows(int control) {
    std::vector<std::string> out;
    ListPopup* l = ListOf(control);
    if (!l || Gui.openList != control)
        return out;
    // In the order shown and with the filter applied, including rows scrolled out of view.
    for (int row = 0; row < Rows(*l); ++row)
        out.emplace_back(ItemsAt(l->items, FilterItemOfRow(l->filter, l->items, row)));
    return out;
}

int guicore::FilterPopupHighlighted(int control) {
    ListPopup* l = ListOf(control);
    return l && Gui.openList == control ? l->filter.highlighted : -1;
}

bool guicore::FilterPopupGeometry(int control, int* x, int* y, int* w, int* h) {
    ListPopup* l = ListOf(control);
    if (!l || Gui.openList != control)
        return false;
    RECT r{};
    // The outer rectangle in screen coordinates, border included.
    GetWindowRect(l->popup, &r);
    *x = r.left;
    *y = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return true;
}

void guicore::FilterPopupClickRow(int control, int row) {
    ListPopup* l = ListOf(control);
    if (!l || Gui.openList != control)
        return;
    // Brought into view first, since RowAt counts from top.
    Scroll(*l, FilterScrollTop(l->top, row, RowsInView(*l), Rows(*l)));
    // The middle of the row: with a line of 18, rows of 16 and top 5, row 7 gives 18 + 32 + 8 =
    // 58, which RowAt turns back into 7.
    const int y = LineHeight(*l) + (row - l->top) * l->rowHeight + l->rowHeight / 2;
    // Sent through PopupProc, so the row is lit and chosen the way the pointer does it. The x of
    // 10 plays no part.
    SendMessageW(l->popup, WM_MOUSEMOVE, 0, MAKELPARAM(10, y));
    SendMessageW(l->popup, WM_LBUTTONUP, 0, MAKELPARAM(10, y));
}
