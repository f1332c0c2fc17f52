// The engine's debug category.
#include "engine/linux/engine_log.h"

#include <mutex>

GST_DEBUG_CATEGORY(EngineDebug);

void InitEngineLog() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        GST_DEBUG_CATEGORY_INIT(EngineDebug, "velnor-engine", 0, "Velnor audio engine");
    });
}

void LogStoppedException(const char* where, const char* what) noexcept {
    if (EngineDebug)
        GST_CAT_ERROR(EngineDebug, "%s stopped an exception: %s", where, what);
}
