// The boundary every exception stops at: no exception may cross a C frame
// (an exported function, a callback of the media framework, the network
// library or the system). Shared by both back ends.
#pragma once

#include <exception>

#include "engine/engine_log.h"

// Logs an exception that a boundary stopped.
inline void LogStoppedException(const char* where, const char* what) noexcept {
    LogEngine(LogLevel::Error, "%s stopped an exception: %s", where, what);
}

// Runs body and returns its result. No exception may cross a C frame (an
// exported function, a GLib or GStreamer callback): one that gets
// here is logged with where, and fallback is returned instead.
template <typename Result, typename Body>
Result Shielded(const char* where, Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        LogStoppedException(where, e.what());
    } catch (...) {
        LogStoppedException(where, "an exception of unknown type");
    }
    return fallback;
}

// The same for a body without a result.
template <typename Body>
void Shielded(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        LogStoppedException(where, e.what());
    } catch (...) {
        LogStoppedException(where, "an exception of unknown type");
    }
}
