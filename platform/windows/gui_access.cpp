// The GUI layer's ways out to other programs on the Windows API: what
// screen readers read of the controls, and the clipboard.
//
// Screen readers ask a window for its accessible object (Active
// Accessibility, which UI Automation also reads). Buttons answer with the
// system's own object, whose name is the button's window text: an image
// button's text is its accessible name, drawn nowhere. A canvas is a window
// of the layer's own class, for which the system's object knows no role and
// no value; a canvas with a name or a value answers with CanvasObject,
// which says both and leaves everything else (place, state, parent) to the
// system's object.
// IID_IAccessible of the import library is no GUID but a thunk (oleacc.dll
// exports no data): __uuidof gives the interface's own.
#include <oleacc.h>

#include <cstring>
#include <string>

#include "platform/gui.h"
#include "platform/windows/gui_internal.h"

namespace guiwin {

namespace {

bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

HRESULT Text(const std::string& text, BSTR* out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (text.empty())
        return S_FALSE;
    std::wstring wide = W(text);
    *out = SysAllocStringLen(wide.data(), UINT(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A canvas's accessible object. Its name, role and value are read from the
// core's record at each question (the control may be gone by then: the
// system's object answers alone); the rest is the system's object's.
class CanvasObject final : public IAccessible {
public:
    CanvasObject(IAccessible* system, int number) : system_(system), number_(number) {}

    /* IUnknown */
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out)
            return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = InterlockedDecrement(&count_);
        if (left == 0) {
            system_->Release();
            delete this;
        }
        return left;
    }

    /* IDispatch: the system's object's */
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        return system_->GetTypeInfoCount(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
        return system_->GetTypeInfo(i, l, t);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l,
                                            DISPID* d) override {
        return system_->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v,
                                     EXCEPINFO* e, UINT* a) override {
        return system_->Invoke(d, r, l, f, p, v, e, a);
    }

    /* IAccessible: name, role and value are the canvas's */
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        const Control* c = Find(number_);
        if (!c || !IsSelf(child))
            return system_->get_accName(child, name);
        return Text(c->accessibleName, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        const Control* c = Find(number_);
        if (!c || !IsSelf(child))
            return system_->get_accValue(child, value);
        return Text(c->accessiblePercent >= 0 ? std::to_string(c->accessiblePercent) + "%" : "",
                    value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        const Control* c = Find(number_);
        if (!c || !IsSelf(child) || !role)
            return system_->get_accRole(child, role);
        role->vt = VT_I4;
        role->lVal = c->accessiblePercent >= 0 ? ROLE_SYSTEM_SLIDER : ROLE_SYSTEM_PUSHBUTTON;
        return S_OK;
    }

    /* IAccessible: the rest is the system's object's */
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        return system_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return system_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
        return system_->get_accDescription(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
        return system_->get_accState(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
        return system_->get_accHelp(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
        return system_->get_accKeyboardShortcut(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
        return system_->get_accFocus(out);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
        return system_->get_accSelection(out);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
        return system_->get_accDefaultAction(child, out);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h,
                                          VARIANT child) override {
        return system_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(dir, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* out) override {
        return system_->accHitTest(x, y, out);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return system_->accDoDefaultAction(child);
    }
    // Names and values are the program's to set: a screen reader reads them.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~CanvasObject() = default;

    IAccessible* system_;  // held: one reference, given back at the last Release
    int number_;
    LONG count_ = 1;
};

}  // namespace

LRESULT CanvasAccessibleObject(HWND hwnd, int number, WPARAM wp, LPARAM lp) {
    const Control* c = Find(number);
    if (!c || LONG(lp) != OBJID_CLIENT || (c->accessibleName.empty() && c->accessiblePercent < 0))
        return 0;
    IAccessible* system = nullptr;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&system))) ||
        !system)
        return 0;
    auto* object = new CanvasObject(system, number);
    // The caller gets its own reference through the result; this one goes.
    LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, object);
    object->Release();
    return result > 0 ? result : 0;
}

}  // namespace guiwin

using namespace guiwin;

void guicore::AccessibleChanged(Control& c, bool valueChanged) {
    HWND hwnd = c.native->hwnd;
    if (!hwnd)
        return;
    if (valueChanged) {
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
        return;
    }
    // The window text is the name the system's own objects give.
    SetWindowTextW(hwnd, W(c.accessibleName).c_str());
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
}

void GuiSetClipboardText(const std::string& text) {
    HWND owner = Gui.window ? Gui.window.Get() : MessageWindow();
    if (!owner || !OpenClipboard(owner))
        return;
    EmptyClipboard();
    const std::wstring wide = W(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* to = GlobalLock(memory)) {
            std::memcpy(to, wide.c_str(), bytes);
            GlobalUnlock(memory);
        }
        // Taken, the memory is the system's; refused, it is still ours.
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}
