// The download into a file on WinHTTP, on a thread of its own.
#include "platform/download.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/download_transfer.h"
#include "platform/http.h"
#include "platform/text.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_fetch.h"

struct DownloadTransfer {
    std::string url;
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE abort = nullptr;   // manual-reset event, set by AbortDownload
    long connectSeconds = 0;  // copies of Http's limits taken at the start
    long stallSeconds = 0;
    int64_t maxBytes = 0;              // 0: no cap
    std::atomic<int64_t> progress{0};  // bytes so far, or an outcome
    std::thread thread;

    ~DownloadTransfer() {
        if (abort != nullptr)
            CloseHandle(abort);
    }
};

namespace {

bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        DWORD chunk = size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;  // a full disk fails the transfer
        data += written;
        size -= written;
    }
    return true;
}

void RunTransfer(DownloadTransfer* t) {
    FetchRequest request;
    request.Url = t->url;
    request.ConnectSeconds = t->connectSeconds;
    request.StallSeconds = t->stallSeconds;
    // An announced size over the cap fails before the body is read, and a
    // sender that never stops is cut off as soon as it passes the cap.
    request.MaxBytes = t->maxBytes > 0 ? static_cast<uint64_t>(t->maxBytes) : 0;
    request.CancelEvent = t->abort;
    // An error page is not the file that was asked for.
    request.OnHead = [](long status, int64_t) { return status < 400; };
    request.OnBody = [t](const char* data, size_t size) {
        if (!WriteAll(t->file, data, size))
            return false;
        t->progress.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
        return true;
    };
    FetchOutcome outcome = RunFetch(request);
    bool closed = CloseHandle(t->file) != 0;
    t->file = INVALID_HANDLE_VALUE;
    if (outcome == FetchOutcome::Done && closed) {
        t->progress = DownloadFinished;
        return;
    }
    DeleteFileW(t->path.c_str());
    t->progress = outcome == FetchOutcome::Cancelled ? DownloadAborted : DownloadFailed;
}

// Removes whatever has the name, a read-only file too; a link or junction
// goes itself, never what it leads to.
void RemoveOld(const std::wstring& path) {
    if (DeleteFileW(path.c_str()) || GetLastError() != ERROR_ACCESS_DENIED)
        return;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return;
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    DeleteFileW(path.c_str());
}

}  // namespace

int StartDownload(const std::string& url, const std::string& path, int64_t maxBytes) {
    // A changed or cut name would reach another file.
    if (!IsHttpOrHttpsUrl(url) || path.empty() || !IsValidUtf8(path) ||
        path.find('\0') != std::string::npos)
        return 0;

    auto t = std::make_shared<DownloadTransfer>();
    t->url = url;
    t->path = Utf8ToUtf16(path);
    t->connectSeconds = Http.ConnectSeconds;
    t->stallSeconds = Http.StallSeconds;
    t->maxBytes = maxBytes;
    t->abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (t->abort == nullptr)
        return 0;
    // A fresh file: an old one of that name goes first, and whatever stands
    // under the name when it is made (a link planted since) is refused
    // rather than followed.
    RemoveOld(t->path);
    t->file = CreateFileW(t->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (t->file == INVALID_HANDLE_VALUE)
        return 0;
    try {
        t->thread = std::thread(RunTransfer, t.get());
    } catch (const std::system_error&) {
        CloseHandle(t->file);
        DeleteFileW(t->path.c_str());
        return 0;
    }
    return KeepTransfer(std::move(t));
}

int64_t TransferProgress(const DownloadTransfer& transfer) {
    return transfer.progress.load(std::memory_order_relaxed);
}

void StopTransfer(DownloadTransfer& transfer) {
    SetEvent(transfer.abort);
}

void JoinTransfer(DownloadTransfer& transfer) {
    if (transfer.thread.joinable())
        transfer.thread.join();
}
