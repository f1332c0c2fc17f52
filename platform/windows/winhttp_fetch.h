// One GET over WinHTTP, shared by the blocking fetch (http.cpp) and
// the download (download.cpp). Windows builds only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What one GET does and when it gives up.
struct FetchRequest {
    std::string Url;              // http or https; redirects lead to http or https only
    long ConnectSeconds = 10;     // the connection (and TLS handshake) is made within this
    long StallSeconds = 20;       // fewer bytes than this in this many seconds fail it
    long TotalSeconds = 0;        // the whole GET, redirects included; 0: no limit
    uint64_t MaxBytes = 0;        // a longer body (announced or counted) fails it; 0: no cap
    bool* OverCap = nullptr;      // when given, set true when MaxBytes failed it
    void* CancelEvent = nullptr;  // a Windows event; once set the GET ends as cancelled
    // The final answer's status and announced length (-1: none); false fails
    // the GET before any byte of the body is taken.
    std::function<bool(long status, int64_t length)> OnHead;
    // Each piece of the body in order; false fails the GET.
    std::function<bool(const char* data, size_t size)> OnBody;
};

enum class FetchOutcome { Done, Failed, Cancelled };

// Runs the GET on the calling thread. WinHTTP works in its asynchronous mode
// underneath, so the caller's waits end on the time limits and on the cancel
// event even when the connection sends nothing (under wine a blocking read
// does not end when its handle is closed).
FetchOutcome RunFetch(const FetchRequest& request);
