// Fetching a station playlist with the stream reader.
#include "engine/playlist_fetch.h"

#include "engine/engine_log.h"
#include "engine/windows/http_stream.h"

namespace {

// Checked after each append, so a body can pass it by one read: 65536 bytes held plus a full
// 4096-byte buffer gives 69632.
constexpr size_t LongestPlaylist = 64 * 1024;

}  // namespace

// Opens the stream, then appends reads to the body until the end, the deadline, a cancel, a
// failure or the size limit. A failure midway leaves the bytes read so far in the body, so callers
// must go by the result.
FMOD_RESULT FetchPlaylist(const std::string& url, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<bool>* cancel, std::string* body,
                          std::string* contentType) {
    HttpStream stream;
    stream.CancelFlag = cancel;
    FMOD_RESULT result = OpenHttpStream(&stream, url, false, deadline);
    body->clear();
    while (result == FMOD_OK) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result = FMOD_ERR_TIMEOUT;
            break;
        }
        char buffer[4096];
        size_t got = 0;
        std::string title;
        bool titleChanged = false;
        const ReadResult read =
            ReadHttpStream(&stream, buffer, sizeof buffer, &got, 50, &title, &titleChanged);
        if (read == ReadResult::End)
            break;
        // A cancel gets a code of its own, which the logging below leaves out: stopping is no
        // playlist failure.
        if (read == ReadResult::Cancelled)
            result = FMOD_ERR_UNINITIALIZED;
        else if (read == ReadResult::Failed)
            result = FMOD_ERR_NET_CONNECT;
        else if (read == ReadResult::Data)
            body->append(buffer, got);
        if (body->size() > LongestPlaylist)
            break;  // a stream, not a playlist: what came decides
    }
    *contentType = stream.ContentType;
    CloseHttpStream(&stream);
    if (result != FMOD_OK && result != FMOD_ERR_UNINITIALIZED)
        LogEngine(LogLevel::Warning, "playlist %s: %s", url.c_str(), ResultName(result));
    return result;
}
