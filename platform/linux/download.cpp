#include "platform/download.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/download_transfer.h"
#include "platform/http.h"

struct DownloadTransfer {
    std::string url;
    std::string path;
    int fd = -1;
    long connectSeconds = 0;  // copies of Http's limits taken at the start
    long stallSeconds = 0;
    int64_t maxBytes = 0;              // 0: no cap
    std::atomic<int64_t> progress{0};  // bytes so far, or an outcome
    std::atomic<bool> abort{false};    // set by AbortDownload
    std::thread thread;
};

namespace {

size_t WriteChunk(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<DownloadTransfer*>(user);
    size_t total = size * count;
    if (t->abort.load(std::memory_order_relaxed))
        return 0;
    // A sender that never stops (no size announced, or a false one) is cut
    // off as soon as it passes the cap, before the disk fills.
    if (t->maxBytes > 0 &&
        t->progress.load(std::memory_order_relaxed) + static_cast<int64_t>(total) > t->maxBytes)
        return 0;
    size_t done = 0;
    while (done < total) {
        ssize_t n = write(t->fd, data + done, total - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;  // a full disk fails the transfer
        }
        done += static_cast<size_t>(n);
    }
    t->progress.fetch_add(static_cast<int64_t>(total), std::memory_order_relaxed);
    return total;
}

// Called by libcurl about once a second even while nothing arrives, so an
// abort is seen soon also on a stalled connection.
int CheckAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<DownloadTransfer*>(user)->abort.load(std::memory_order_relaxed) ? 1 : 0;
}

void RunTransfer(DownloadTransfer* t) {
    CURLcode result = CURLE_FAILED_INIT;
    if (CURL* curl = curl_easy_init()) {
        curl_easy_setopt(curl, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, HttpUserAgent);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, t->connectSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t->stallSeconds);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // An error page is not the file that was asked for.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // Larger reads than the default 16 KiB: fewer writes for a large file.
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteChunk);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, t);
        // An announced size over the cap fails before the body is read.
        if (t->maxBytes > 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBytes));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAbort);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t);
        result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    bool closed = close(t->fd) == 0;
    t->fd = -1;
    if (result == CURLE_OK && closed) {
        t->progress = DownloadFinished;
        return;
    }
    unlink(t->path.c_str());
    t->progress = t->abort ? DownloadAborted : DownloadFailed;
}

}  // namespace

int StartDownload(const std::string& url, const std::string& path, int64_t maxBytes) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!IsHttpOrHttpsUrl(url) || path.empty())
        return 0;

    auto t = std::make_shared<DownloadTransfer>();
    t->url = url;
    t->path = path;
    t->connectSeconds = Http.ConnectSeconds;
    t->stallSeconds = Http.StallSeconds;
    t->maxBytes = maxBytes;
    // A fresh file: an old one of that name goes first, and a link planted
    // under the name is removed rather than followed.
    unlink(path.c_str());
    t->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (t->fd < 0)
        return 0;
    try {
        t->thread = std::thread(RunTransfer, t.get());
    } catch (const std::system_error&) {
        close(t->fd);
        unlink(path.c_str());
        return 0;
    }
    return KeepTransfer(std::move(t));
}

int64_t TransferProgress(const DownloadTransfer& transfer) {
    return transfer.progress.load(std::memory_order_relaxed);
}

void StopTransfer(DownloadTransfer& transfer) {
    transfer.abort = true;
}

void JoinTransfer(DownloadTransfer& transfer) {
    if (transfer.thread.joinable())
        transfer.thread.join();
}
