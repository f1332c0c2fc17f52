// The end of the session reaches a desktop program as a signal: SIGTERM when
// the user logs out or the machine shuts down, SIGHUP when its terminal
// closes, SIGINT on Ctrl+C. Left to the system each would end the program
// on the spot, and what it saves at quit would be lost. Here each becomes
// an event of the loop: the handler only writes a byte to a pipe, the
// toolkit watches the pipe's other end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <memory>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"

namespace {

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGINT};

int SignalPipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> SignalWatch;

void OnEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a byte that will wake the loop.
    ssize_t written = write(SignalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

}  // namespace

using namespace guiqt;

bool GuiEndSessionOnSignals() {
    if (SignalWatch)
        return true;
    if (!Gui.app || pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    SignalWatch = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(SignalWatch.get(), &QSocketNotifier::activated, [] {
        char bytes[64];
        while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        PostRemote(RemoteEndSession);
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : EndSignals) {
        struct sigaction before {};
        // Started with the signal ignored (nohup, a background job): keep it so.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    return true;
}

void guiqt::StopEndSessionSignals() {
    if (!SignalWatch)
        return;
    for (int signal : EndSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == OnEndSignal)
            ::signal(signal, SIG_DFL);
    }
    SignalWatch.reset();
    close(SignalPipe[0]);
    close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
}
