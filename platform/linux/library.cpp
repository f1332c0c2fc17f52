/*
 * Wraps the dl calls: binding everything at load makes an unresolved function fail OpenLibrary at
 * once, not at its first call later.
 */
#include "platform/library.h"

#include <dlfcn.h>

void* OpenLibrary(const std::string& path, std::string* why) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && why) {
        const char* reason = dlerror();
        *why = reason ? reason : "";
    }
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    dlclose(library);
}
