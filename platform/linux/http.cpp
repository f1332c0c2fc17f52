// The HTTP layer on libcurl, loaded when a transfer needs it and let go by
// ReleaseHttp: the player's two fetches end before its window shows, and
// what Debian's build pulls in (TLS, LDAP, SSH, RTMP and their dependencies)
// then leaves the playing player, but for OpenSSL's libcrypto (loaded by
// the SSH library) and p11-kit, which pin themselves once initialised.
#include "platform/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

HttpLimits Http;

namespace {

// Debian's GnuTLS build of the library (libcurl3-gnutls), by its run-time
// name: GnuTLS comes with libcurl's closure anyway, the OpenSSL build maps
// libssl on top (0.7 MiB resident). The headers are the same for every build.
constexpr char CurlLibraryName[] = "libcurl-gnutls.so.4";

// The functions used, looked up by name.
struct CurlLibrary {
    void* handle = nullptr;
    int users = 0;  // transfers under way; the library stays while any runs
    CURLcode (*global_init)(long);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
};
std::mutex CurlLock;  // guards Curl's handle and users
CurlLibrary Curl;

template <typename F>
bool Find(void* handle, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(handle, name));
    return *function != nullptr;
}

// Loads the library for one more transfer; false when it can't be had.
bool TakeCurl() {
    std::lock_guard<std::mutex> guard(CurlLock);
    if (!Curl.handle) {
        CurlLibrary found;
        found.handle = dlopen(CurlLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!found.handle)
            return false;
        if (!Find(found.handle, "curl_global_init", &found.global_init) ||
            !Find(found.handle, "curl_global_cleanup", &found.global_cleanup) ||
            !Find(found.handle, "curl_easy_init", &found.easy_init) ||
            !Find(found.handle, "curl_easy_setopt", &found.easy_setopt) ||
            !Find(found.handle, "curl_easy_perform", &found.easy_perform) ||
            !Find(found.handle, "curl_easy_getinfo", &found.easy_getinfo) ||
            !Find(found.handle, "curl_easy_cleanup", &found.easy_cleanup) ||
            !Find(found.handle, "curl_easy_strerror", &found.easy_strerror) ||
            found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            dlclose(found.handle);
            return false;
        }
        Curl = found;
    }
    ++Curl.users;
    return true;
}

void GiveCurl() {
    std::lock_guard<std::mutex> guard(CurlLock);
    --Curl.users;
}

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
            if (Curl.easy_getinfo(download->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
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

void ReleaseHttp() {
    std::lock_guard<std::mutex> guard(CurlLock);
    if (!Curl.handle || Curl.users > 0)
        return;
    Curl.global_cleanup();
    dlclose(Curl.handle);
    Curl = CurlLibrary{};
}

std::optional<std::string> HttpGet(const std::string& url, const HttpOptions& options,
                                   std::string* reason) {
    auto fail = [reason](std::string why) -> std::optional<std::string> {
        if (reason)
            *reason = std::move(why);
        return std::nullopt;
    };
    if (!TakeCurl())
        return fail(std::string("cannot load ") + CurlLibraryName);
    struct Given {
        ~Given() { GiveCurl(); }
    } given;

    CURL* curl = Curl.easy_init();
    if (curl == nullptr)
        return fail("libcurl cannot start a transfer");
    Download download{curl, options.MaxBytes, {}, false};
    // libcurl's own account of a failure, more precise than its code's text.
    char error[CURL_ERROR_SIZE] = "";
    Curl.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    Curl.easy_setopt(curl, CURLOPT_URL, url.c_str());
    Curl.easy_setopt(curl, CURLOPT_USERAGENT, HttpUserAgent);
    Curl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    Curl.easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    Curl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Without limits a dead server would block the GUI thread for good.
    Curl.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, Http.ConnectSeconds);
    Curl.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, Http.StallSeconds);
    Curl.easy_setopt(curl, CURLOPT_TIMEOUT, Http.TotalSeconds);
    // An announced length over the cap fails before any byte is kept.
    Curl.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<size_t>(options.MaxBytes, INT64_MAX)));
    // Time-outs must not use signals: the engine runs threads of its own.
    Curl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    Curl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    Curl.easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    CURLcode result = Curl.easy_perform(curl);
    long status = 0;
    Curl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Curl.easy_cleanup(curl);
    const std::string statusText = "HTTP " + std::to_string(status);
    if (download.tooLong || result == CURLE_FILESIZE_EXCEEDED)
        return fail("longer than " + std::to_string(options.MaxBytes) + " bytes");
    if (result != CURLE_OK)
        return fail(error[0] ? error : Curl.easy_strerror(result));
    if (options.OnlySuccess && (status < 200 || status > 299))
        return fail(statusText);
    if (download.body.empty() && !options.EmptyIsBody)
        return fail("empty answer (" + statusText + ")");
    return std::move(download.body);
}
