// The updater program: no arguments; works in the folder it is started in.
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "updater/updater.h"

int main() {
    RestrictLibrarySearch();
    int code = RunUpdater();
    // The version file or signature may still be on its way from a dead
    // server: it is cut off with the process rather than waited for.
    std::fflush(nullptr);
    std::_Exit(code);
}
