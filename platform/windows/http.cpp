// HTTP layer on WinHTTP: the blocking GET into memory, and the GET that the
// download shares (winhttp_fetch.h).
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_fetch.h"

HttpLimits Http;

namespace {

using Clock = std::chrono::steady_clock;

// Redirects followed at most, as on every platform of the program.
constexpr int MaxRedirects = 20;
// Largest piece read at once; WinHTTP is asked what has arrived first and
// never for more (under wine a larger read blocks until the receive timeout
// and drops what came).
constexpr DWORD ReadPiece = 64 * 1024;
// Room reserved up front is capped: the announced length is the server's
// word, not a promise.
constexpr int64_t MaxReserve = int64_t{64} << 20;

// What the status callback last reported for one request handle.
enum class Signal { None, Sent, Head, Data, Read, Error };

// One request handle's state shared with WinHTTP's status callback, which
// runs on WinHTTP's own threads, possibly after the caller gave up. Two
// owners: the caller, and the callback until the handle's closing is
// reported, so a late completion never writes into freed memory (the read
// buffer lives here for the same reason).
struct Hop {
    HINTERNET Request = nullptr;
    HANDLE Done = nullptr;  // auto-reset, set at each completion
    std::atomic<int> Owners{1};
    std::atomic<Signal> Last{Signal::None};
    std::atomic<DWORD> Bytes{0};  // of the last DATA_AVAILABLE or READ_COMPLETE
    std::vector<char> Buffer = std::vector<char>(ReadPiece);

    ~Hop() {
        if (Done != nullptr)
            CloseHandle(Done);
    }
    void Release() {
        if (--Owners == 0)
            delete this;
    }
    void Complete(Signal signal, DWORD bytes = 0) {
        Bytes = bytes;
        Last = signal;
        SetEvent(Done);
    }
};

void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
    auto* hop = reinterpret_cast<Hop*>(context);
    if (hop == nullptr)
        return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            hop->Complete(Signal::Sent);
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            hop->Complete(Signal::Head);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            hop->Complete(Signal::Data, *static_cast<DWORD*>(info));
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            hop->Complete(Signal::Read, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            hop->Complete(Signal::Error);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            if (handle == hop->Request)
                hop->Release();
            break;
        default:
            break;
    }
}

// The time limits of one GET across its redirects.
struct Clocks {
    const FetchRequest& request;
    Clock::time_point totalEnd = Clock::time_point::max();
    Clock::time_point windowEnd;  // the stall window: enough bytes by then
    uint64_t windowBytes = 0;     // body bytes when the window began
    uint64_t bytes = 0;           // body bytes so far, all hops
};

enum class Wait { Completed, TimedOut, Cancelled };

// Waits for the hop's next completion, the cancel event or a limit. In the
// connection phase the connect limit applies, afterwards the stall window.
Wait AwaitCompletion(Hop& hop, Clocks& clocks, bool connecting, Clock::time_point connectEnd) {
    HANDLE events[2] = {hop.Done, static_cast<HANDLE>(clocks.request.CancelEvent)};
    const DWORD count = events[1] != nullptr ? 2 : 1;
    const auto stall = std::chrono::seconds(std::max(1L, clocks.request.StallSeconds));
    for (;;) {
        const auto now = Clock::now();
        if (now >= clocks.totalEnd || (connecting && now >= connectEnd))
            return Wait::TimedOut;
        if (!connecting && now >= clocks.windowEnd) {
            // Fewer than one byte a second over the window: stalled.
            if (clocks.bytes - clocks.windowBytes < static_cast<uint64_t>(stall.count()))
                return Wait::TimedOut;
            clocks.windowEnd = now + stall;
            clocks.windowBytes = clocks.bytes;
        }
        auto end = std::min(clocks.totalEnd, connecting ? connectEnd : clocks.windowEnd);
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
        DWORD r = WaitForMultipleObjects(count, events, FALSE,
                                         static_cast<DWORD>(std::clamp<int64_t>(ms, 1, 60000)));
        if (r == WAIT_OBJECT_0)
            return Wait::Completed;
        if (r == WAIT_OBJECT_0 + 1)
            return Wait::Cancelled;
        if (r != WAIT_TIMEOUT)
            return Wait::TimedOut;
    }
}

// A response header's text; false when absent.
bool QueryHeader(HINTERNET request, DWORD which, std::wstring* value) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return false;
    text.resize(size / sizeof(wchar_t));
    *value = std::move(text);
    return true;
}

bool HasScheme(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 1; i < colon; i++) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The address a Location header leads to from base (an http or https URL).
std::string ResolveLocation(const std::string& base, const std::string& location) {
    if (HasScheme(location))
        return location;
    const size_t hostStart = base.find("://") + 3;
    if (location.rfind("//", 0) == 0)
        return base.substr(0, hostStart - 2) + location;
    size_t pathStart = base.find_first_of("/?#", hostStart);
    const std::string origin = base.substr(0, pathStart);
    if (location.empty())
        return base;
    if (location[0] == '/')
        return origin + location;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    if (location[0] == '?')
        return origin + path + location;
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

enum class HopOutcome { Done, Failed, Cancelled, Redirect };

// One request of the GET: sends it, and either reads the body into the
// request's OnBody or gives the next address in *next.
HopOutcome RunHop(HINTERNET session, const std::string& url, Clocks& clocks, std::string* next) {
    const FetchRequest& request = clocks.request;
    std::wstring wide = Utf8ToUtf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0)
        return HopOutcome::Failed;
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty() || object[0] != L'/')
        object.insert(0, L"/");
    // The fragment never goes to the server.
    object = object.substr(0, object.find(L'#'));

    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    if (connection == nullptr)
        return HopOutcome::Failed;
    HINTERNET handle =
        WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (handle == nullptr) {
        WinHttpCloseHandle(connection);
        return HopOutcome::Failed;
    }
    auto* hop = new Hop;
    hop->Request = handle;
    hop->Done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(hop);
    // Redirects are followed here, not by WinHTTP, to hold them to http and
    // https and to count them.
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    bool ready = hop->Done != nullptr &&
                 WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    if (ready && WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
        ++hop->Owners;  // the callback's, given back when the handle closes
    else
        ready = false;

    HopOutcome outcome = HopOutcome::Failed;
    auto await = [&](bool connecting, Clock::time_point connectEnd, Signal expected) {
        Wait w = AwaitCompletion(*hop, clocks, connecting, connectEnd);
        if (w == Wait::Cancelled)
            return HopOutcome::Cancelled;
        if (w == Wait::TimedOut || hop->Last != expected)
            return HopOutcome::Failed;
        return HopOutcome::Done;
    };
    [&] {
        if (!ready)
            return;
        const auto connectEnd = Clock::now() + std::chrono::seconds(request.ConnectSeconds);
        if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, context))
            return;
        if ((outcome = await(true, connectEnd, Signal::Sent)) != HopOutcome::Done)
            return;
        outcome = HopOutcome::Failed;
        // The stall window starts once the request is out.
        clocks.windowEnd = Clock::now() + std::chrono::seconds(std::max(1L, request.StallSeconds));
        clocks.windowBytes = clocks.bytes;
        if (!WinHttpReceiveResponse(handle, nullptr))
            return;
        if ((outcome = await(false, {}, Signal::Head)) != HopOutcome::Done)
            return;
        outcome = HopOutcome::Failed;

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return;
        std::wstring location;
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            QueryHeader(handle, WINHTTP_QUERY_LOCATION, &location)) {
            *next = ResolveLocation(url, Utf16ToUtf8(location));
            outcome = HopOutcome::Redirect;
            return;
        }
        int64_t length = -1;
        std::wstring text;
        if (!QueryHeader(handle, WINHTTP_QUERY_TRANSFER_ENCODING, &text) &&
            QueryHeader(handle, WINHTTP_QUERY_CONTENT_LENGTH, &text)) {
            length = 0;
            for (wchar_t c : text) {
                if (c < L'0' || c > L'9' || length > (INT64_MAX - 9) / 10) {
                    length = -1;
                    break;
                }
                length = length * 10 + (c - L'0');
            }
        }
        if (request.MaxBytes != 0 && length > 0 &&
            static_cast<uint64_t>(length) > request.MaxBytes) {
            if (request.OverCap)
                *request.OverCap = true;
            return;
        }
        if (request.OnHead && !request.OnHead(static_cast<long>(status), length))
            return;

        uint64_t received = 0;
        for (;;) {
            hop->Last = Signal::None;
            if (!WinHttpQueryDataAvailable(handle, nullptr))
                return;
            if ((outcome = await(false, {}, Signal::Data)) != HopOutcome::Done)
                return;
            outcome = HopOutcome::Failed;
            DWORD available = hop->Bytes;
            if (available == 0)
                break;
            hop->Last = Signal::None;
            if (!WinHttpReadData(handle, hop->Buffer.data(), std::min(available, ReadPiece),
                                 nullptr))
                return;
            if ((outcome = await(false, {}, Signal::Read)) != HopOutcome::Done)
                return;
            outcome = HopOutcome::Failed;
            DWORD got = hop->Bytes;
            if (got == 0)
                break;
            received += got;
            clocks.bytes += got;
            if (request.MaxBytes != 0 && received > request.MaxBytes) {
                if (request.OverCap)
                    *request.OverCap = true;
                return;
            }
            if (request.OnBody && !request.OnBody(hop->Buffer.data(), got))
                return;
        }
        // A connection closed before the announced length is a cut transfer.
        if (length >= 0 && received != static_cast<uint64_t>(length))
            return;
        outcome = HopOutcome::Done;
    }();
    // Closing ends what is pending; the callback gives its share back once
    // WinHTTP reports the handle closing, which may come later.
    WinHttpCloseHandle(handle);
    WinHttpCloseHandle(connection);
    hop->Release();
    return outcome;
}

}  // namespace

FetchOutcome RunFetch(const FetchRequest& request) {
    if (!IsHttpOrHttpsUrl(request.Url))
        return FetchOutcome::Failed;
    // No proxy, as elsewhere; certificate checks stay as WinHTTP has them (on).
    std::wstring agent = Utf8ToUtf16(HttpUserAgent);
    HINTERNET session =
        WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr)
        return FetchOutcome::Failed;
    // WinHTTP's own limits only back up the waits above, which come first.
    const int connectMs = static_cast<int>(std::clamp(request.ConnectSeconds, 1L, 3600L) * 1000);
    const int stallMs = static_cast<int>(std::clamp(request.StallSeconds, 1L, 3600L) * 1000);
    WinHttpSetTimeouts(session, connectMs + 1000, connectMs + 1000, stallMs + 1000, stallMs + 1000);
    const DWORD notifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                WINHTTP_CALLBACK_FLAG_HANDLES |
                                WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
    if (WinHttpSetStatusCallback(session, OnStatus, notifications, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
        WinHttpCloseHandle(session);
        return FetchOutcome::Failed;
    }

    Clocks clocks{request, Clock::time_point::max(), {}, 0, 0};
    if (request.TotalSeconds > 0)
        clocks.totalEnd = Clock::now() + std::chrono::seconds(request.TotalSeconds);
    FetchOutcome outcome = FetchOutcome::Failed;
    std::string url = request.Url;
    for (int redirects = 0;; redirects++) {
        std::string next;
        HopOutcome hop = RunHop(session, url, clocks, &next);
        if (hop == HopOutcome::Redirect) {
            if (redirects < MaxRedirects && IsHttpOrHttpsUrl(next)) {
                url = std::move(next);
                continue;
            }
            hop = HopOutcome::Failed;
        }
        outcome = hop == HopOutcome::Done        ? FetchOutcome::Done
                  : hop == HopOutcome::Cancelled ? FetchOutcome::Cancelled
                                                 : FetchOutcome::Failed;
        break;
    }
    WinHttpCloseHandle(session);
    return outcome;
}

// WinHTTP is part of the system and stays.
void ReleaseHttp() {}

std::optional<std::string> HttpGet(const std::string& url, const HttpOptions& options,
                                   std::string* reason) {
    auto fail = [reason](std::string why) -> std::optional<std::string> {
        if (reason)
            *reason = std::move(why);
        return std::nullopt;
    };
    std::string body;
    long finalStatus = 0;
    FetchRequest request;
    request.Url = url;
    request.ConnectSeconds = Http.ConnectSeconds;
    request.StallSeconds = Http.StallSeconds;
    request.TotalSeconds = Http.TotalSeconds;
    request.MaxBytes = options.MaxBytes;
    bool overCap = false;
    request.OverCap = &overCap;
    // Running out of memory fails the transfer.
    request.OnHead = [&](long status, int64_t length) {
        finalStatus = status;
        // Room for the announced length at once: a large catalogue then
        // needs no doubling copies of itself.
        try {
            if (length > 0 && length <= MaxReserve)
                body.reserve(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    request.OnBody = [&](const char* data, size_t size) {
        try {
            body.append(data, size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    FetchOutcome outcome = RunFetch(request);
    const std::string statusText = "HTTP " + std::to_string(finalStatus);
    if (outcome != FetchOutcome::Done) {
        if (overCap)
            return fail("longer than " + std::to_string(options.MaxBytes) + " bytes");
        // WinHTTP gives no text of its own: say how far the transfer came.
        return fail(finalStatus == 0 ? "no answer (refused, timed out or certificate refused)"
                                     : "transfer failed after the answer (" + statusText + ")");
    }
    if (options.OnlySuccess && (finalStatus < 200 || finalStatus > 299))
        return fail(statusText);
    if (body.empty() && !options.EmptyIsBody)
        return fail("empty answer (" + statusText + ")");
    return body;
}
