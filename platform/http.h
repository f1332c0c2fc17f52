// HTTP layer on libcurl.
#pragma once

#include <optional>
#include <string>

#include "velnor_config.h"

// The user agent every request of both programs sends.
inline constexpr const char* HttpUserAgent = UserAgentText;

// Time limits of a blocking GET: a connection must be made within
// ConnectSeconds, and the transfer is abandoned when it moves fewer than
// one byte a second for StallSeconds.
struct HttpLimits {
    long ConnectSeconds = 10;
    long StallSeconds = 20;
};
extern HttpLimits Http;

// Blocking GET into memory. Redirects are followed; the body is returned
// whatever the HTTP status; nothing on a transfer failure or an empty body.
std::optional<std::string> HttpGet(const std::string& url);
