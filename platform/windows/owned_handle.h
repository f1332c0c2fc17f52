// The owner of one Windows handle (a window, a GDI object, an icon, a menu,
// a device context): freed when replaced, reset or gone, so a struct of
// owners ends whole with one assignment and no field can be forgotten.
// It reads as the handle it holds, so the Windows calls take it as is.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

template <typename Handle, void (*Free)(Handle)>
struct OwnedHandle {
    Handle Raw = nullptr;

    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : Raw(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : Raw(std::exchange(other.Raw, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            Raw = std::exchange(other.Raw, nullptr);
        }
        return *this;
    }

    // The handle held before goes first; then this one is held.
    void Reset(Handle handle = nullptr) {
        if (Raw)
            Free(std::exchange(Raw, nullptr));
        Raw = handle;
    }
    Handle Get() const { return Raw; }
    operator Handle() const { return Raw; }
};

inline void FreeWindowHandle(HWND window) {
    DestroyWindow(window);
}
template <typename Object>
void FreeGdiObject(Object object) {
    DeleteObject(object);
}
inline void FreeMemoryDc(HDC dc) {
    DeleteDC(dc);
}
inline void FreeIconHandle(HICON icon) {
    DestroyIcon(icon);
}
inline void FreeMenuHandle(HMENU menu) {
    DestroyMenu(menu);
}

using WindowOwner = OwnedHandle<HWND, FreeWindowHandle>;
using BitmapOwner = OwnedHandle<HBITMAP, FreeGdiObject<HBITMAP>>;
using BrushOwner = OwnedHandle<HBRUSH, FreeGdiObject<HBRUSH>>;
using FontOwner = OwnedHandle<HFONT, FreeGdiObject<HFONT>>;
using MemoryDcOwner = OwnedHandle<HDC, FreeMemoryDc>;  // from CreateCompatibleDC
using IconOwner = OwnedHandle<HICON, FreeIconHandle>;
using MenuOwner = OwnedHandle<HMENU, FreeMenuHandle>;
