// Fetching a station playlist with libcurl. No exception crosses libcurl's
// callbacks: a failure there ends the transfer.
#include "engine/playlist_fetch.h"

#include <curl/curl.h>

#include <algorithm>

#include "engine/engine_log.h"
#include "engine/shielded.h"
#include "velnor_config.h"

namespace {

constexpr size_t LargestPlaylist = 64 * 1024;
constexpr long LongestFetchMs = 5000;

size_t Collect(char* data, size_t size, size_t count, void* target) {
    return Shielded("playlist body", size_t{0}, [&] {
        auto* body = static_cast<std::string*>(target);
        const size_t bytes = size * count;
        if (body->size() + bytes > LargestPlaylist)
            return size_t{0};  // not a playlist: stop reading
        body->append(data, bytes);
        return bytes;
    });
}

// Non-zero ends the transfer: the system is being released.
int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

FMOD_RESULT FetchPlaylist(const std::string& url, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<bool>* cancel, std::string* body,
                          std::string* contentType) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
        return FMOD_ERR_TIMEOUT;
    CURL* curl = curl_easy_init();
    if (!curl)
        return FMOD_ERR_INTERNAL;
    body->clear();
    contentType->clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgentText);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);  // never turned off
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     std::min<long>(static_cast<long>(left), LongestFetchMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type)
        *contentType = type;
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        LogEngine(LogLevel::Warning, "playlist %s: %s", url.c_str(), curl_easy_strerror(code));
    else if (status >= 400)
        LogEngine(LogLevel::Warning, "playlist %s: HTTP status %ld", url.c_str(), status);

    if (code == CURLE_OPERATION_TIMEDOUT)
        return FMOD_ERR_TIMEOUT;
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return FMOD_ERR_UNINITIALIZED;
    if (code == CURLE_WRITE_ERROR)
        return FMOD_OK;  // cut at the size limit; parse what came
    if (code != CURLE_OK)
        return FMOD_ERR_NET_CONNECT;
    if (status == 404 || status == 410)
        return FMOD_ERR_FILE_NOTFOUND;
    if (status >= 400)
        return FMOD_ERR_NET_CONNECT;
    return FMOD_OK;
}
