// The owner of one reference to a COM object: released when replaced,
// reset or gone, so no path of the caller can leak one.
#pragma once

#include <utility>

template <typename Interface>
struct ComPtr {
    Interface* Raw = nullptr;

    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : Raw(std::exchange(other.Raw, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            Raw = std::exchange(other.Raw, nullptr);
        }
        return *this;
    }

    void Reset() {
        if (Raw)
            std::exchange(Raw, nullptr)->Release();
    }
    // For a call that hands out a new reference: the old one goes first.
    Interface** Out() {
        Reset();
        return &Raw;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Takes over a reference that a call handed out some other way.
    void Adopt(Interface* object) {
        Reset();
        Raw = object;
    }
    Interface* Get() const { return Raw; }
    Interface* operator->() const { return Raw; }
    explicit operator bool() const { return Raw != nullptr; }
};
