// HTTP layer: libcurl on Linux (linux/http.cpp), WinHTTP on Windows
// (windows/http.cpp); both keep the rules below. What they share is in
// http.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "velnor_config.h"

// The user agent every request of both programs sends.
inline constexpr const char* HttpUserAgent = UserAgentText;

// Time limits of a blocking GET: a connection must be made within
// ConnectSeconds; the transfer is abandoned when it moves fewer than one byte
// a second for StallSeconds, and in any case after TotalSeconds, so a server
// that sends a byte now and then cannot hold the caller for good.
struct HttpLimits {
    long ConnectSeconds = 10;
    long StallSeconds = 20;
    long TotalSeconds = 60;  // the whole transfer, redirects included
};
extern HttpLimits Http;

// Largest body a GET keeps in memory unless told otherwise.
inline constexpr size_t HttpDefaultMaxBytes = size_t{32} << 20;
// Largest version file: it holds one version number.
inline constexpr size_t VersionFileMaxBytes = 4096;

// What one GET accepts.
struct HttpOptions {
    size_t MaxBytes = HttpDefaultMaxBytes;  // a longer body is a failed transfer
    bool OnlySuccess = false;               // a final status outside 2xx is a failed transfer
    bool EmptyIsBody = false;               // an empty body is returned, not a failed transfer
};

// Blocking GET into memory. Redirects are followed (http and https only, at
// most 20); the body is returned whatever the HTTP status unless
// options.OnlySuccess; nothing on a failed transfer, a body over
// options.MaxBytes, a time limit reached, or an empty body (unless
// options.EmptyIsBody). On failure *reason (when given) says why in one
// line a user can put in a report: "HTTP 404" for a refused status, else
// the transfer layer's own text (the system's or the library's message for
// a refused connection, a time limit, a bad certificate), or what this
// layer refused ("longer than 4096 bytes", "empty answer").
std::optional<std::string> HttpGet(const std::string& url, const HttpOptions& options = {},
                                   std::string* reason = nullptr);

// True for a URL that starts with http:// or https:// (any case) and has
// more: the only schemes a GET or a download speaks.
bool IsHttpOrHttpsUrl(const std::string& url);

// Lets go of the HTTP library and all it maps until the next GET needs it
// again (libcurl on Linux; nothing on Windows); a GET under way keeps it.
void ReleaseHttp();
