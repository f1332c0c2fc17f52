// The engine's log, one call for the front and both back ends. It stays
// silent unless asked and never reaches the program's stdout or stderr: on
// Linux a GStreamer debug category (GST_DEBUG=velnor-engine:5 shows it), on
// Windows the debugger's output (OutputDebugString; wine shows it with
// WINEDEBUG=+debugstr), each line starting "velnor-engine: ". Each back end
// implements it in its engine_log.cpp.
#pragma once

#include "engine/vovavi_engine.h"

enum class LogLevel {
    Error,    // the engine itself failed
    Warning,  // a stream failed: the element or step, its result and reason
    Info,     // what an open or a reconnect did
    Debug,    // steps of a stream that went as they should
};

// printf-style; the line's end is added. Never throws.
void LogEngine(LogLevel level, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

// A result code's name for the log ("FMOD_ERR_NET_CONNECT").
inline const char* ResultName(FMOD_RESULT result) {
    switch (result) {
        case FMOD_OK:
            return "FMOD_OK";
        case FMOD_ERR_INVALID_PARAM:
            return "FMOD_ERR_INVALID_PARAM";
        case FMOD_ERR_NET_CONNECT:
            return "FMOD_ERR_NET_CONNECT";
        case FMOD_ERR_FILE_NOTFOUND:
            return "FMOD_ERR_FILE_NOTFOUND";
        case FMOD_ERR_FORMAT:
            return "FMOD_ERR_FORMAT";
        case FMOD_ERR_TIMEOUT:
            return "FMOD_ERR_TIMEOUT";
        case FMOD_ERR_UNSUPPORTED:
            return "FMOD_ERR_UNSUPPORTED";
        case FMOD_ERR_INTERNAL:
            return "FMOD_ERR_INTERNAL";
        case FMOD_ERR_TAGNOTFOUND:
            return "FMOD_ERR_TAGNOTFOUND";
        case FMOD_ERR_UNINITIALIZED:
            return "FMOD_ERR_UNINITIALIZED";
        default:
            return "an unknown result";
    }
}
