// The engine's log: a GStreamer debug category, silent unless GST_DEBUG
// asks for it (GST_DEBUG=velnor-engine:5), so a bug report can carry a
// trace without the player ever printing anything by itself.
#pragma once

#include <gst/gst.h>

#include <exception>

GST_DEBUG_CATEGORY_EXTERN(EngineDebug);

// Registers the category; the media framework must be initialised. Safe to
// call again.
void InitEngineLog();

// Logs an exception that a boundary stopped.
void LogStoppedException(const char* where, const char* what) noexcept;

// Runs body and returns its result. No exception may cross a C frame (an
// exported function, a GLib, GStreamer or libcurl callback): one that gets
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
