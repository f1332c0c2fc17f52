// The engine's log on Linux: the GStreamer debug category "velnor-engine",
// silent unless GST_DEBUG asks for it (GST_DEBUG=velnor-engine:5), so a bug
// report can carry a trace without the player ever printing anything by
// itself.
#include "engine/engine_log.h"

#include <gst/gst.h>

#include <cstdarg>
#include <mutex>

#include "engine/linux/pipeline.h"

namespace {

GST_DEBUG_CATEGORY_STATIC(EngineDebug);

GstDebugLevel LevelOf(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return GST_LEVEL_ERROR;
        case LogLevel::Warning:
            return GST_LEVEL_WARNING;
        case LogLevel::Info:
            return GST_LEVEL_INFO;
        default:
            return GST_LEVEL_DEBUG;
    }
}

}  // namespace

void InitEngineLog() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        GST_DEBUG_CATEGORY_INIT(EngineDebug, "velnor-engine", 0, "Velnor audio engine");
    });
}

void LogEngine(LogLevel level, const char* format, ...) noexcept {
    // Before the media framework started there is no category to log to.
    const GstDebugLevel gstLevel = LevelOf(level);
    if (!EngineDebug || gst_debug_category_get_threshold(EngineDebug) < gstLevel)
        return;
    va_list arguments;
    va_start(arguments, format);
    gst_debug_log_valist(EngineDebug, gstLevel, "engine", "", 0, nullptr, format, arguments);
    va_end(arguments);
}
