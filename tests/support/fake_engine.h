// The fake engine library (fake_engine.cpp, built as libfmodex.so in folders
// of its own) as a test scripts it: its control functions
// (fake_engine_control.h) found by name on a handle of the library.
#pragma once

#include <string>

#include "platform/library.h"

namespace vvtest {

struct FakeEngine {
    // On a handle someone else holds, such as the player's binding's.
    explicit FakeEngine(void* handle) : Handle(handle) {}
    // On a handle of the test's own, never closed: the control outlives
    // every binding of the player in the process.
    static FakeEngine Open(const char* path) {
        std::string why;
        return FakeEngine(OpenLibrary(path, &why));
    }

    template <typename F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(LibrarySymbol(Handle, name));
    }
    void Reset() const { Get<void (*)()>("FakeEngine_Reset")(); }
    std::string Log() const { return Get<const char* (*)()>("FakeEngine_CallLog")(); }
    void ClearLog() const { Get<void (*)()>("FakeEngine_ClearLog")(); }
    int Playing() const { return Get<int (*)()>("FakeEngine_IsPlaying")(); }
    void SetOpenResult(int result) const { Get<void (*)(int)>("FakeEngine_SetOpenResult")(result); }
    void HoldOpens(bool hold) const { Get<void (*)(int)>("FakeEngine_HoldOpens")(hold ? 1 : 0); }
    bool FinishOpen(int result) const { return Get<int (*)(int)>("FakeEngine_FinishOpen")(result); }
    bool OpenPending() const { return Get<int (*)()>("FakeEngine_OpenPending")(); }
    bool SetReconnecting(bool on) const {
        return Get<int (*)(int)>("FakeEngine_SetReconnecting")(on ? 1 : 0);
    }
    unsigned LastOpenMode() const { return Get<unsigned (*)()>("FakeEngine_LastOpenMode")(); }
    void SetTags(const char* const* names, const char* const* values, int count) const {
        Get<void (*)(const char* const*, const char* const*, int)>("FakeEngine_SetTags")(
            names, values, count);
    }
    void AddTag(const char* name, const void* data, unsigned int length) const {
        Get<void (*)(const char*, const void*, unsigned int)>("FakeEngine_AddTag")(name, data,
                                                                                   length);
    }

    void* Handle = nullptr;
};

}  // namespace vvtest
