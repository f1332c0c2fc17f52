// Asynchronous download of a URL into a file on a thread of its own
// (libcurl). The caller only ever asks how far it got; nothing calls back.
#pragma once

#include <cstdint>
#include <string>

// What DownloadProgress answers once the transfer has ended.
inline constexpr int64_t DownloadFinished = -2;
inline constexpr int64_t DownloadFailed = -3;
inline constexpr int64_t DownloadAborted = -4;

// Starts downloading url into the file at path, which is created afresh (a
// file of that name is removed first, a link there is not followed). The
// transfer follows redirects, speaks only http and https, sends the user
// agent and obeys the connect and stall limits of `Http` (platform/http.h).
// An HTTP error status (400 and above) fails it. A failed or aborted
// transfer removes the partial file. Returns a handle (> 0), or 0 when the
// transfer cannot start at all: another scheme, the file can't be created,
// no thread. With maxBytes above 0, a transfer that announces or delivers
// more than that many bytes fails as soon as it does (the partial file goes).
int StartDownload(const std::string& url, const std::string& path, int64_t maxBytes = 0);

// Never blocks: the bytes received so far (0 or more) while the transfer
// runs, else DownloadFinished, DownloadFailed or DownloadAborted. An unknown
// handle answers DownloadFailed. Any thread may ask.
int64_t DownloadProgress(int handle);

// Asks a running transfer to stop; it then ends as DownloadAborted. Does not
// wait.
void AbortDownload(int handle);

// Aborts the transfer if it still runs, waits for its thread (about a second
// at most) and forgets the handle. Call it from the thread that started it.
void ReleaseDownload(int handle);
