// The player program: no arguments, no environment of its own.
#include "player/startup.h"

int main() {
    return RunPlayer();
}
