#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

HttpLimits Http;

namespace {

struct Download {
    CURL* curl;
    size_t maxBytes;  // a longer body ends the transfer
    std::string body;
    bool sized = false;
    bool tooLong = false;  // the body went over maxBytes
};

// Room reserved up front is capped: the announced length is the server's
// word, not a promise.
constexpr curl_off_t MaxReserve = curl_off_t{64} << 20;

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    size_t bytes = size * count;
    // Returning less than was given ends the transfer as failed.
    if (bytes > download->maxBytes - download->body.size()) {
        download->tooLong = true;
        return 0;
    }
    // No exception may cross libcurl's C frames: running out of memory ends
    // the transfer, which then counts as failed.
    try {
        if (!download->sized) {
            // Room for the announced length at once: a large catalogue then
            // needs no doubling copies of itself.
            download->sized = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(download->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0 && length <= MaxReserve &&
                static_cast<size_t>(length) <= download->maxBytes) {
                download->body.reserve(static_cast<size_t>(length));
            }
        }
        download->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> HttpGet(const std::string& url, const HttpOptions& options,
                                   std::string* reason) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto fail = [reason](std::string why) -> std::optional<std::string> {
        if (reason)
            *reason = std::move(why);
        return std::nullopt;
    };

    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return fail("libcurl cannot start a transfer");
    Download download{curl, options.MaxBytes, {}, false};
    // libcurl's own account of a failure, more precise than its code's text.
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, HttpUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Without limits a dead server would block the GUI thread for good.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, Http.ConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, Http.StallSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, Http.TotalSeconds);
    // An announced length over the cap fails before any byte is kept.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<size_t>(options.MaxBytes, INT64_MAX)));
    // Time-outs must not use signals: the engine runs threads of its own.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    const std::string statusText = "HTTP " + std::to_string(status);
    if (download.tooLong || result == CURLE_FILESIZE_EXCEEDED)
        return fail("longer than " + std::to_string(options.MaxBytes) + " bytes");
    if (result != CURLE_OK)
        return fail(error[0] ? error : curl_easy_strerror(result));
    if (options.OnlySuccess && (status < 200 || status > 299))
        return fail(statusText);
    if (download.body.empty() && !options.EmptyIsBody)
        return fail("empty answer (" + statusText + ")");
    return std::move(download.body);
}
