// The player program: no arguments, no environment of its own.
#include "platform/process.h"
#include "player/startup.h"

int main() {
    RestrictLibrarySearch();
    return RunPlayer();
}
