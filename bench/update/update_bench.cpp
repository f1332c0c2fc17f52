// The updater downloading a 50 MB release from a loopback server, against
// the curl tool fetching the same file from the same server, in one run:
// throughput of each, and the worst gap between the updater's 20 ms ticks
// while its download runs. Run: build-dir/bench/update/update_bench [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "platform/download.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "tests/support/files.h"
#include "tests/support/xvfb.h"
#include "updater/updater.h"

using vvbench::Median;
using vvtest::TempDir;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t ReleaseBytes = 50u * 1000 * 1000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Serves the release straight from memory to every request for it, so the
// server costs the same for both clients and is never the slower side;
// anything else (the version file, the signature) gets a short 404.
struct BulkServer {
    explicit BulkServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 16);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~BulkServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, size_t(n));
            }
            static const std::string notFound =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            const std::string& answer =
                head.rfind("GET /lastlite.bak ", 0) == 0 ? answer_ : notFound;
            for (size_t sent = 0; sent < answer.size();) {
                ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            close(c);
        }
    }
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct UpdaterRun {
    double seconds = 0;     // from the start of the download to its end
    double worstGapMs = 0;  // longest time between two ticks (or the start and the first)
    int ticks = 0;
};

// The updater's own window, timer and loop, with its download; the end of
// the transfer is noticed by a watcher thread within a millisecond, not at
// the next tick.
UpdaterRun RunUpdater(const std::string& server, const std::string& folder) {
    UpdaterRun run;
    Updater = UpdaterState{};
    Updater.CurrentDir = folder + "/";
    Updater.ServerAddress = server;
    if (!OpenUpdaterWindow())
        return run;
    std::atomic<bool> ended{false};
    Clock::time_point start = Clock::now(), end;
    StartReleaseDownload();
    std::thread watcher([&] {
        while (DownloadProgress(Updater.DownloadHandle) >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        end = Clock::now();
        ended = true;
    });
    Clock::time_point last = start;
    while (!ended) {
        GuiEvent e = WaitEvent(30);
        if (e.kind != GuiEventKind::Timer || e.number != ProgressTimer || ended)
            continue;
        Clock::time_point now = Clock::now();
        run.worstGapMs = std::max(run.worstGapMs, Ms(now - last));
        last = now;
        run.ticks++;
        ProgressTick();
    }
    watcher.join();
    run.seconds = Ms(end - start) / 1000;
    if (DownloadProgress(Updater.DownloadHandle) != DownloadFinished)
        run.seconds = -1;
    ReleaseDownload(Updater.DownloadHandle);
    GuiShutdown();
    return run;
}

// curl -o on the same file; its own measure of the transfer (time_total:
// from the start of the connection to the last byte), so the start of the
// process does not count against it.
double RunCurl(const std::string& url, const std::string& file) {
    std::string command =
        "curl -s -o '" + file + "' -w '%{time_total} %{size_download}' '" + url + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return -1;
    double seconds = -1, size = 0;
    if (std::fscanf(out, "%lf %lf", &seconds, &size) != 2 || size != double(ReleaseBytes))
        seconds = -1;
    pclose(out);
    return seconds;
}

double MBps(double seconds) {
    return seconds > 0 ? double(ReleaseBytes) / 1e6 / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::unique_ptr<Xvfb> x = UseXvfbOrOffscreen();
    std::string release(ReleaseBytes, '\0');
    for (size_t i = 0; i < release.size(); i++)
        release[i] = char((i * 2654435761u) >> 13);
    BulkServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(ReleaseBytes) +
                      "\r\nConnection: close\r\n\r\n" + release);
    release.clear();
    release.shrink_to_fit();
    TempDir folder;

    std::printf("display: %s; %d runs of each, alternating; 50 MB over loopback\n",
                x && x->Running() ? x->display.c_str() : "offscreen", runs);
    std::printf("%4s %14s %14s %12s %7s\n", "run", "updater MB/s", "curl -o MB/s", "worst gap ms",
                "ticks");
    std::vector<double> updater, curl, gaps;
    for (int i = 0; i < runs; i++) {
        UpdaterRun u = RunUpdater(server.Address(), folder.Path);
        RemoveFile(folder.File("lastlite.bak"));
        double c = RunCurl(server.Address() + "/lastlite.bak", folder.File("curl.out"));
        RemoveFile(folder.File("curl.out"));
        if (u.seconds <= 0 || c <= 0) {
            std::printf("run %d failed (updater %.3f s, curl %.3f s)\n", i + 1, u.seconds, c);
            return 1;
        }
        updater.push_back(MBps(u.seconds));
        curl.push_back(MBps(c));
        gaps.push_back(u.worstGapMs);
        std::printf("%4d %14.0f %14.0f %12.1f %7d\n", i + 1, updater.back(), curl.back(),
                    u.worstGapMs, u.ticks);
    }
    double ratio = Median(updater) / Median(curl);
    std::printf("median: updater %.0f MB/s, curl -o %.0f MB/s, ratio %.2f (target 0.95)\n",
                Median(updater), Median(curl), ratio);
    std::printf(
        "worst tick gap: %.1f ms over all runs, median of the runs' worst %.1f ms "
        "(ticks every 20 ms)\n",
        *std::max_element(gaps.begin(), gaps.end()), Median(gaps));
    return 0;
}
