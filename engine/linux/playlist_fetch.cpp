// Fetching a station playlist with the HTTP source the streams play through
// (souphttpsrc into a fakesink): the same proxy settings, certificate checks
// and user agent, and no HTTP library of the engine's own to keep mapped.
// Runs on the caller's thread; the body arrives on the source's streaming
// thread.
#include "engine/playlist_fetch.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>

#include "engine/engine_log.h"
#include "engine/linux/plugin_registry.h"
#include "engine/shielded.h"
#include "velnor_config.h"

namespace {

constexpr size_t LargestPlaylist = 64 * 1024;
constexpr auto LongestFetch = std::chrono::milliseconds(5000);
// How often the wait looks at the deadline and the cancel flag.
constexpr GstClockTime PollNs = 20 * GST_MSECOND;

// The body as it arrives, shared with the streaming thread.
struct Body {
    std::mutex lock;
    std::string bytes;
    bool full = false;  // the next buffer would pass LargestPlaylist
};

void OnData(GstElement* sink, GstBuffer* buffer, GstPad*, gpointer data) {
    Shielded("playlist body", [&] {
        auto* body = static_cast<Body*>(data);
        std::lock_guard<std::mutex> guard(body->lock);
        if (body->full)
            return;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        if (body->bytes.size() + map.size > LargestPlaylist) {
            body->full = true;  // not a playlist: stop reading
            gst_element_post_message(sink, gst_message_new_application(
                                               GST_OBJECT(sink), gst_structure_new_empty("full")));
        } else {
            body->bytes.append(reinterpret_cast<const char*>(map.data), map.size);
        }
        gst_buffer_unmap(buffer, &map);
    });
}

// The status and Content-Type of the source's "http-headers" message, if it
// is one.
void TakeHeaders(GstMessage* message, guint* status, std::string* contentType) {
    const GstStructure* headers = gst_message_get_structure(message);
    if (!headers || !gst_structure_has_name(headers, "http-headers"))
        return;
    gst_structure_get_uint(headers, "http-status-code", status);
    GstStructure* response = nullptr;
    if (!gst_structure_get(headers, "response-headers", GST_TYPE_STRUCTURE, &response, nullptr))
        return;
    if (const gchar* type = gst_structure_get_string(response, "Content-Type"))
        *contentType = type;
    gst_structure_free(response);
}

// Waits on the bus of a started fetch until it ends, fails, the deadline
// passes or *cancel becomes true.
FMOD_RESULT AwaitFetch(GstElement* pipeline, const std::string& url,
                       std::chrono::steady_clock::time_point deadline,
                       const std::atomic<bool>* cancel, std::string* contentType) {
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    FMOD_RESULT result = FMOD_ERR_TIMEOUT;
    guint status = 0;
    bool waiting = true;
    while (waiting) {
        if (cancel->load()) {
            result = FMOD_ERR_UNINITIALIZED;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, PollNs,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT |
                                        GST_MESSAGE_APPLICATION));
        if (!message)
            continue;
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ELEMENT:
                TakeHeaders(message, &status, contentType);
                break;
            case GST_MESSAGE_EOS:
            case GST_MESSAGE_APPLICATION:  // cut at the size limit: parse what came
                result = FMOD_OK;
                waiting = false;
                break;
            case GST_MESSAGE_ERROR: {
                // Like any failed transfer, a refused one is a connection
                // failure, but for an address the server says is not there.
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                LogEngine(LogLevel::Warning, "playlist %s: %s (HTTP status %u)", url.c_str(),
                          error ? error->message : "no message", status);
                result =
                    status == 404 || status == 410 ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_NET_CONNECT;
                g_clear_error(&error);
                waiting = false;
                break;
            }
            default:
                break;
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (result == FMOD_ERR_TIMEOUT)
        LogEngine(LogLevel::Warning, "playlist %s: no answer by the deadline", url.c_str());
    return result;
}

}  // namespace

FMOD_RESULT FetchPlaylist(const std::string& url, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<bool>* cancel, std::string* body,
                          std::string* contentType) {
    body->clear();
    contentType->clear();
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now)
        return FMOD_ERR_TIMEOUT;
    deadline = std::min(deadline, now + LongestFetch);
    // The source's own limit, in whole seconds, lies past the deadline: the
    // wait below ends the fetch first.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - now);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make(std::string(HttpSource).c_str(), nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!pipeline || !source || !sink) {
        LogEngine(LogLevel::Error, "no element %s or fakesink for the playlist %s",
                  std::string(HttpSource).c_str(), url.c_str());
        for (GstElement* e : {pipeline, source, sink})
            if (e)
                gst_object_unref(e);
        return FMOD_ERR_INTERNAL;
    }
    // Certificates are always checked against the system's trust store; no
    // ICY metadata is asked for, and a failed request is not tried again.
    g_object_set(source, "location", url.c_str(), "user-agent", UserAgentText, "iradio-mode", FALSE,
                 "ssl-strict", TRUE, "retries", 0, "timeout", static_cast<guint>(left.count() + 1),
                 nullptr);
    Body collected;
    g_object_set(sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(OnData), &collected);
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    gst_element_link(source, sink);

    FMOD_RESULT result = FMOD_ERR_INTERNAL;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        result = AwaitFetch(pipeline, url, deadline, cancel, contentType);
    // Stops the streaming thread: nothing writes the body after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (result == FMOD_OK)
        *body = std::move(collected.bytes);
    return result;
}
