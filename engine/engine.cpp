// The audio engine over GStreamer: the FMOD_* contract of vovavi_engine.h.
//
// Each system owns a GLib main context run by a thread of its own; every
// pipeline is built, changed and torn down on that thread, and its bus is
// watched there. Calls from the player hand work to that thread and wait for
// it; streaming threads only record facts (first buffer, end of stream) under
// the system's lock. Nothing here ever calls back into the player.
//
// The pipeline: souphttpsrc -> decodebin -> audioconvert -> audioresample ->
// volume -> pulsesink. The sink does not sync to the clock: the network
// paces the stream, and a chained Ogg stream whose timestamps restart at each
// new logical stream keeps playing instead of waiting for the clock.
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/playlist_fetch.h"
#include "engine/stream_text.h"
#include "engine/vovavi_engine.h"
#include "velnor_config.h"

namespace {
constexpr auto OpenTimeLimit = std::chrono::seconds(15);
constexpr guint FirstRetrySeconds = 1;
constexpr guint LongestRetrySeconds = 30;
// An end of stream is taken as the end only when no new chain of a chained
// Ogg stream follows it within this time.
constexpr guint EndGraceMs = 1500;
constexpr const char* UserAgent = UserAgentText;

}  // namespace

struct FMOD_CHANNEL {
    FMOD_SYSTEM* system;
};

struct FMOD_SOUND {
    FMOD_SYSTEM* system = nullptr;
    std::string url;  // the address that plays (a playlist's entry)

    /* Engine thread only */
    GstElement* pipeline = nullptr;
    GstElement* volume = nullptr;
    GstElement* convert = nullptr;
    GSource* busWatch = nullptr;
    GSource* retryTimer = nullptr;
    GSource* endTimer = nullptr;
    unsigned endLinkCount = 0;  // linkCount when the chain ended
    guint retrySeconds = FirstRetrySeconds;
    bool playRequested = false;  // PlaySound started it and no Stop since
    bool everFlowed = false;     // reconnects only after audio once flowed

    /* Under system->lock */
    bool flowing = false;    // a buffer reached the sink since the last build
    int openError = 0;       // first error since the last build
    bool icy = false;        // an ICY demuxer is in the pipeline
    unsigned linkCount = 0;  // decoded pads linked so far (a new chain links again)
    std::vector<std::pair<std::string, std::string>> tags;      // current tag set
    std::vector<std::pair<std::string, std::string>> tagsRead;  // snapshot for GetTag
};

struct FMOD_SYSTEM {
    std::mutex lock;
    std::condition_variable changed;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    FMOD_CHANNEL channel{nullptr};
    std::set<FMOD_SOUND*> sounds;  // every sound not yet released
    float volume = 1.0f;
    bool initialised = false;
};

namespace {

std::mutex RegistryLock;
std::set<FMOD_SYSTEM*> Systems;  // live systems, so stale handles are refused

bool IsLiveSound(FMOD_SOUND* sound) {
    std::lock_guard<std::mutex> guard(RegistryLock);
    if (!sound)
        return false;
    for (FMOD_SYSTEM* system : Systems)
        if (system->sounds.count(sound))
            return true;
    return false;
}

bool IsLiveSystem(FMOD_SYSTEM* system) {
    std::lock_guard<std::mutex> guard(RegistryLock);
    return system && Systems.count(system);
}

/* Running work on the engine thread */

struct EngineJob {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

gboolean RunJob(gpointer data) {
    auto* job = static_cast<EngineJob*>(data);
    job->work();
    std::lock_guard<std::mutex> guard(job->lock);
    job->finished = true;
    job->done.notify_all();
    return G_SOURCE_REMOVE;
}

// Runs work on the system's thread and waits for it.
void RunOnEngine(FMOD_SYSTEM* system, std::function<void()> work) {
    if (std::this_thread::get_id() == system->thread.get_id()) {
        work();
        return;
    }
    EngineJob job;
    job.work = std::move(work);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, RunJob, &job, nullptr);
    g_source_attach(source, system->context);
    g_source_unref(source);
    std::unique_lock<std::mutex> guard(job.lock);
    job.done.wait(guard, [&] { return job.finished; });
}

GSource* AddTimer(FMOD_SYSTEM* system, guint ms, GSourceFunc callback, gpointer data) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, callback, data, nullptr);
    g_source_attach(source, system->context);
    return source;  // the caller keeps this reference
}

void DropTimer(GSource** timer) {
    if (*timer) {
        g_source_destroy(*timer);
        g_source_unref(*timer);
        *timer = nullptr;
    }
}

/* Errors */

FMOD_RESULT ResultOfError(GError* error) {
    if (!error)
        return FMOD_ERR_INTERNAL;
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_FOUND:
                return FMOD_ERR_FILE_NOTFOUND;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_READ:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            case GST_RESOURCE_ERROR_SEEK:
                return FMOD_ERR_NET_CONNECT;
            default:
                return FMOD_ERR_INTERNAL;
        }
    }
    // A flow error with no message of its own: the source stopped delivering
    // (refused connection, reset, broken transfer).
    if (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED)
        return FMOD_ERR_NET_CONNECT;
    if (error->domain == GST_STREAM_ERROR)
        return FMOD_ERR_FORMAT;
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return FMOD_ERR_FORMAT;
    return FMOD_ERR_INTERNAL;
}

/* Tags */

// Takes the text tags of a list into the sound's tag set. A list that names
// a song replaces the artist and title of the song before it.
void TakeTags(FMOD_SOUND* sound, const GstTagList* list) {
    std::vector<std::pair<std::string, std::string>> found;
    const int count = gst_tag_list_n_tags(list);
    std::lock_guard<std::mutex> guard(sound->system->lock);
    for (int i = 0; i < count; ++i) {
        const gchar* tag = gst_tag_list_nth_tag_name(list, static_cast<guint>(i));
        if (gst_tag_get_type(tag) != G_TYPE_STRING)
            continue;
        const gchar* raw = nullptr;
        if (!gst_tag_list_peek_string_index(list, tag, 0, &raw) || !raw)
            continue;
        std::string value = TagTextToUtf8(raw);
        if (std::string_view(tag) == GST_TAG_TITLE && sound->icy) {
            // An ICY StreamTitle carries "Artist - Title" in one text.
            auto [artist, title] = SplitStreamTitle(value);
            if (!artist.empty())
                found.emplace_back("ARTIST", artist);
            found.emplace_back("TITLE", title);
            continue;
        }
        std::string name = tag;
        if (name == GST_TAG_TITLE)
            name = "TITLE";
        else if (name == GST_TAG_ARTIST)
            name = "ARTIST";
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        found.emplace_back(name, value);
    }
    const bool namesSong = std::any_of(found.begin(), found.end(), [](auto& t) {
        return t.first == "TITLE" || t.first == "ARTIST";
    });
    auto& tags = sound->tags;
    if (namesSong)
        tags.erase(
            std::remove_if(tags.begin(), tags.end(),
                           [](auto& t) { return t.first == "TITLE" || t.first == "ARTIST"; }),
            tags.end());
    for (auto& [name, value] : found) {
        auto same =
            std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t.first == name; });
        if (same != tags.end())
            same->second = value;
        else
            tags.emplace_back(name, value);
    }
}

/* Pipeline */

void Teardown(FMOD_SOUND* sound);
void Build(FMOD_SOUND* sound);
void ScheduleReconnect(FMOD_SOUND* sound);

// A fact from a streaming thread, handled on the engine thread if the sound
// and its pipeline are still the ones it came from.
struct Notice {
    FMOD_SYSTEM* system;
    FMOD_SOUND* sound;
    GstElement* pipeline;
    unsigned linkCount;
};

bool NoticeStillValid(const Notice* notice) {
    return notice->system->sounds.count(notice->sound) &&
           notice->sound->pipeline == notice->pipeline;
}

void Post(FMOD_SOUND* sound, GSourceFunc handler, unsigned linkCount) {
    auto* notice = new Notice{sound->system, sound, sound->pipeline, linkCount};
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, handler, notice,
                          [](gpointer p) { delete static_cast<Notice*>(p); });
    g_source_attach(source, sound->system->context);
    g_source_unref(source);
}

gboolean OnFirstBuffer(gpointer data) {
    auto* notice = static_cast<Notice*>(data);
    if (NoticeStillValid(notice)) {
        notice->sound->everFlowed = true;
        notice->sound->retrySeconds = FirstRetrySeconds;
    }
    return G_SOURCE_REMOVE;
}

GstPadProbeReturn OnSinkData(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        if (sound->flowing)
            return GST_PAD_PROBE_OK;
        sound->flowing = true;
        sound->system->changed.notify_all();
    }
    Post(sound, OnFirstBuffer, 0);
    return GST_PAD_PROBE_OK;
}

gboolean OnEndConfirmed(gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    g_source_unref(sound->endTimer);
    sound->endTimer = nullptr;
    unsigned links;
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        links = sound->linkCount;
    }
    if (links == sound->endLinkCount)
        ScheduleReconnect(sound);
    return G_SOURCE_REMOVE;
}

gboolean OnEndOfChain(gpointer data) {
    auto* notice = static_cast<Notice*>(data);
    FMOD_SOUND* sound = notice->sound;
    // Only an end of the pipeline still in place, with no new chain since.
    if (NoticeStillValid(notice)) {
        unsigned links;
        {
            std::lock_guard<std::mutex> guard(sound->system->lock);
            links = sound->linkCount;
        }
        if (links == notice->linkCount && !sound->endTimer) {
            sound->endLinkCount = links;
            sound->endTimer = AddTimer(sound->system, EndGraceMs, OnEndConfirmed, sound);
        }
    }
    return G_SOURCE_REMOVE;
}

// Each end of a decoded chain is held back here: a chained Ogg stream ends
// one logical stream and starts the next, and the sink must not see the end.
GstPadProbeReturn OnConvertEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    unsigned links;
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        links = sound->linkCount;
    }
    Post(sound, OnEndOfChain, links);
    return GST_PAD_PROBE_DROP;
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const bool audio =
        caps && gst_caps_get_size(caps) > 0 &&
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps)
        gst_caps_unref(caps);
    if (!audio)
        return;
    GstPad* sink = gst_element_get_static_pad(sound->convert, "sink");
    // A new chain: the previous chain's pad gives way to the new one.
    if (GstPad* old = gst_pad_get_peer(sink)) {
        gst_pad_unlink(old, sink);
        gst_object_unref(old);
    }
    if (gst_pad_link(pad, sink) == GST_PAD_LINK_OK) {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        ++sound->linkCount;
    }
    gst_object_unref(sink);
}

// decodebin's answer to autoplug-select (its enum is not public).
constexpr int AutoplugTry = 0;
constexpr int AutoplugSkip = 2;

// MP3 goes to mpg123 rather than libav, which would map the whole codec
// library and its dependencies for one decoder.
int OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
    return g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_mp") ? AutoplugSkip : AutoplugTry;
}

void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "icydemux") {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        sound->icy = true;
    }
}

gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_TAG: {
            // Only the sink's tags: those of the audio that is playing.
            if (!g_str_has_prefix(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "vvsink"))
                break;
            GstTagList* list = nullptr;
            gst_message_parse_tag(message, &list);
            TakeTags(sound, list);
            gst_tag_list_unref(list);
            break;
        }
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            const FMOD_RESULT result = ResultOfError(error);
            g_clear_error(&error);
            {
                std::lock_guard<std::mutex> guard(sound->system->lock);
                if (sound->openError == 0)
                    sound->openError = result;
                sound->system->changed.notify_all();
            }
            if (sound->everFlowed || sound->playRequested)
                ScheduleReconnect(sound);
            break;
        }
        default:
            break;
    }
    return G_SOURCE_CONTINUE;
}

GstElement* MakeSink() {
    GstElement* sink = gst_element_factory_make("pulsesink", "vvsink");
    if (!sink)
        sink = gst_element_factory_make("autoaudiosink", "vvsink");
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
        g_object_set(sink, "sync", FALSE, nullptr);
    // 100 ms segments: a tenth of the wake-ups of the default 10 ms (the
    // main cost of playing), and a volume change still reaches the ear
    // within the 300 ms buffer.
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "latency-time"))
        g_object_set(sink, "latency-time", static_cast<gint64>(100000), "buffer-time",
                     static_cast<gint64>(300000), nullptr);
    return sink;
}

// Loads the plugins of a usual stream ahead of the first open, which then
// spends its time on the network only.
gboolean WarmUp(gpointer) {
    for (const char* name :
         {"souphttpsrc", "icydemux", "decodebin", "typefind", "mpegaudioparse", "mpg123audiodec",
          "oggdemux", "vorbisdec", "audioconvert", "audioresample", "volume", "pulsesink"}) {
        if (GstElement* element = gst_element_factory_make(name, nullptr))
            gst_object_unref(element);
    }
    return G_SOURCE_REMOVE;
}

// Builds the pipeline for sound->url and starts it: paused until PlaySound
// (the sink prerolls on the first buffer), playing after it.
void Build(FMOD_SOUND* sound) {
    Teardown(sound);
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        sound->flowing = false;
        sound->openError = 0;
        sound->icy = false;
    }
    GstElement* pipeline = gst_pipeline_new("vvstream");
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* sink = MakeSink();
    if (!pipeline || !source || !decode || !convert || !resample || !volume || !sink) {
        for (GstElement* e : {pipeline, source, decode, convert, resample, volume, sink})
            if (e)
                gst_object_unref(e);
        std::lock_guard<std::mutex> guard(sound->system->lock);
        sound->openError = FMOD_ERR_INTERNAL;
        sound->system->changed.notify_all();
        return;
    }
    g_object_set(source, "location", sound->url.c_str(), "iradio-mode", TRUE, "user-agent",
                 UserAgent, "timeout", 15u, nullptr);
    g_object_set(volume, "volume", static_cast<double>(sound->system->volume), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, volume, sink, nullptr);
    gst_element_link(source, decode);
    gst_element_link_many(convert, resample, volume, sink, nullptr);

    sound->pipeline = pipeline;
    sound->convert = convert;
    sound->volume = volume;
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), sound);
    g_signal_connect(decode, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(OnElementAdded), sound);

    GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
    gst_pad_add_probe(convertSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnConvertEvent, sound,
                      nullptr);
    gst_object_unref(convertSink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, OnSinkData, sound, nullptr);
    gst_object_unref(sinkPad);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    sound->busWatch = gst_bus_create_watch(bus);
    g_source_set_callback(sound->busWatch, G_SOURCE_FUNC(OnBusMessage), sound, nullptr);
    g_source_attach(sound->busWatch, sound->system->context);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline,
                              sound->playRequested ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE) {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        if (sound->openError == 0)
            sound->openError = FMOD_ERR_INTERNAL;
        sound->system->changed.notify_all();
    }
}

// Stops and frees the pipeline; the bus watch goes first so that no message
// of it is handled afterwards.
void Teardown(FMOD_SOUND* sound) {
    DropTimer(&sound->endTimer);
    if (!sound->pipeline)
        return;
    if (sound->busWatch) {
        g_source_destroy(sound->busWatch);
        g_source_unref(sound->busWatch);
        sound->busWatch = nullptr;
    }
    gst_element_set_state(sound->pipeline, GST_STATE_NULL);
    gst_object_unref(sound->pipeline);
    sound->pipeline = nullptr;
    sound->convert = nullptr;
    sound->volume = nullptr;
    // End notices of that pipeline may still be queued; they compare pipelines.
}

gboolean OnRetry(gpointer data) {
    auto* sound = static_cast<FMOD_SOUND*>(data);
    g_source_unref(sound->retryTimer);
    sound->retryTimer = nullptr;
    Build(sound);
    return G_SOURCE_REMOVE;
}

// The stream dropped: try again after a pause that doubles up to 30 s, for as
// long as the sound is meant to play. The first buffer resets the pause.
void ScheduleReconnect(FMOD_SOUND* sound) {
    if (sound->retryTimer)
        return;
    Teardown(sound);
    if (!sound->playRequested && !sound->everFlowed)
        return;
    sound->retryTimer = AddTimer(sound->system, sound->retrySeconds * 1000, OnRetry, sound);
    sound->retrySeconds = std::min(sound->retrySeconds * 2, LongestRetrySeconds);
}

void StopSound(FMOD_SOUND* sound) {
    DropTimer(&sound->retryTimer);
    Teardown(sound);
    sound->playRequested = false;
    sound->everFlowed = false;
    sound->retrySeconds = FirstRetrySeconds;
}

// Opens url: builds and waits until audio reaches the sink, an error comes,
// or the deadline passes. Returns the result; the pipeline stays on success.
FMOD_RESULT OpenUrl(FMOD_SOUND* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline) {
    FMOD_SYSTEM* system = sound->system;
    sound->url = url;
    RunOnEngine(system, [&] { Build(sound); });
    FMOD_RESULT result;
    {
        std::unique_lock<std::mutex> guard(system->lock);
        system->changed.wait_until(guard, deadline,
                                   [&] { return sound->flowing || sound->openError != 0; });
        result = sound->flowing          ? FMOD_OK
                 : sound->openError != 0 ? sound->openError
                                         : FMOD_ERR_TIMEOUT;
    }
    if (result == FMOD_OK)
        RunOnEngine(system, [&] { sound->everFlowed = true; });
    else
        RunOnEngine(system, [&] { Teardown(sound); });
    return result;
}

void ReleaseSound(FMOD_SOUND* sound) {
    FMOD_SYSTEM* system = sound->system;
    RunOnEngine(system, [&] {
        StopSound(sound);
        std::lock_guard<std::mutex> guard(RegistryLock);
        system->sounds.erase(sound);
    });
    delete sound;
}

}  // namespace

// Typefinding calls every registered typefinder, which loads each one's
// plugin. The codec library's typefinders find nothing the base set does
// not, yet loading them maps that library and all its dependencies (some
// 15 MiB resident); its decoders stay available when a stream needs them.
void DropHeavyTypefinders() {
    GstRegistry* registry = gst_registry_get();
    GList* finders = gst_registry_get_feature_list(registry, GST_TYPE_TYPE_FIND_FACTORY);
    for (GList* item = finders; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        const gchar* plugin = gst_plugin_feature_get_plugin_name(feature);
        if (plugin && std::string_view(plugin) == "libav")
            gst_registry_remove_feature(registry, feature);
    }
    gst_plugin_feature_list_free(finders);
}

extern "C" {

VV_ENGINE_API FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system) {
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return FMOD_ERR_INTERNAL;
    static std::once_flag dropped;
    std::call_once(dropped, DropHeavyTypefinders);
    auto* created = new FMOD_SYSTEM;
    created->channel.system = created;
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        Systems.insert(created);
    }
    *system = created;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int, unsigned int, void*) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised)
        return FMOD_OK;
    // A context of our own: the player's toolkit may run the default one.
    system->context = g_main_context_new();
    system->loop = g_main_loop_new(system->context, FALSE);
    GSource* warm = g_idle_source_new();
    g_source_set_callback(warm, WarmUp, nullptr, nullptr);
    g_source_attach(warm, system->context);
    g_source_unref(warm);
    system->thread = std::thread([system] {
        g_main_context_push_thread_default(system->context);
        g_main_loop_run(system->loop);
        g_main_context_pop_thread_default(system->context);
    });
    system->initialised = true;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_CreateVovavi(FMOD_SYSTEM* system, const char* url,
                                                   unsigned int, void*, FMOD_SOUND** sound) {
    if (sound)
        *sound = nullptr;
    if (!IsLiveSystem(system) || !url || !sound)
        return FMOD_ERR_INVALID_PARAM;
    if (!system->initialised)
        return FMOD_ERR_UNINITIALIZED;
    const auto deadline = std::chrono::steady_clock::now() + OpenTimeLimit;

    // The previous sound goes: one stream plays at a time.
    std::vector<FMOD_SOUND*> previous;
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        previous.assign(system->sounds.begin(), system->sounds.end());
    }
    for (FMOD_SOUND* old : previous)
        ReleaseSound(old);

    if (!IsHttpUrl(url))
        return FMOD_ERR_UNSUPPORTED;

    auto* opened = new FMOD_SOUND;
    opened->system = system;
    // The engine thread walks the set without the lock; it alone changes it.
    RunOnEngine(system, [&] {
        std::lock_guard<std::mutex> guard(RegistryLock);
        system->sounds.insert(opened);
    });

    FMOD_RESULT result = FMOD_ERR_FORMAT;
    std::vector<std::string> entries;
    std::string contentType;
    const bool byName = HasPlaylistExtension(url);
    if (!byName)
        result = OpenUrl(opened, url, deadline);
    // A playlist, known by its name or found when the stream did not decode.
    if (byName || result == FMOD_ERR_FORMAT) {
        std::string body;
        const FMOD_RESULT fetched = FetchPlaylist(url, deadline, &body, &contentType);
        if (fetched == FMOD_OK) {
            entries = ParsePlaylist(body);
            if (entries.empty())
                result = byName ? FMOD_ERR_FILE_NOTFOUND : result;
        } else if (byName) {
            result = fetched;
        }
        for (const std::string& entry : entries) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result = FMOD_ERR_TIMEOUT;
                break;
            }
            result = OpenUrl(opened, entry, deadline);
            if (result == FMOD_OK)
                break;
        }
        if (!entries.empty() && result != FMOD_OK && result != FMOD_ERR_TIMEOUT)
            result = FMOD_ERR_FILE_NOTFOUND;
    }
    if (result != FMOD_OK) {
        ReleaseSound(opened);
        return result;
    }
    *sound = opened;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* system, int, FMOD_SOUND* sound,
                                                int paused, FMOD_CHANNEL** channel) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (channel)
        *channel = &system->channel;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;  // a failed open: nothing starts
    if (!IsLiveSound(sound) || sound->system != system)
        return FMOD_ERR_INVALID_PARAM;
    RunOnEngine(system, [&] {
        sound->playRequested = !paused;
        if (!sound->pipeline && !sound->retryTimer)
            Build(sound);  // stopped before: connect again
        else if (sound->pipeline)
            gst_element_set_state(sound->pipeline, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound) {
    if (!IsLiveSound(sound))
        return FMOD_ERR_INVALID_PARAM;
    ReleaseSound(sound);
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    if (!channel || !IsLiveSystem(channel->system))
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = channel->system;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (!system->initialised) {
        system->volume = volume;  // no thread and no sound yet
        return FMOD_OK;
    }
    RunOnEngine(system, [&] {
        system->volume = volume;
        for (FMOD_SOUND* sound : system->sounds)
            if (sound->volume)
                g_object_set(sound->volume, "volume", static_cast<double>(volume), nullptr);
    });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    if (!channel || !IsLiveSystem(channel->system))
        return FMOD_ERR_INVALID_PARAM;
    FMOD_SYSTEM* system = channel->system;
    if (!system->initialised)
        return FMOD_OK;
    RunOnEngine(system, [&] {
        for (FMOD_SOUND* sound : system->sounds)
            StopSound(sound);
    });
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system) {
    if (!IsLiveSystem(system))
        return FMOD_ERR_INVALID_PARAM;
    if (system->initialised) {
        std::vector<FMOD_SOUND*> sounds;
        {
            std::lock_guard<std::mutex> guard(RegistryLock);
            sounds.assign(system->sounds.begin(), system->sounds.end());
        }
        for (FMOD_SOUND* sound : sounds)
            ReleaseSound(sound);
        // Anything still queued on the context is dropped with it.
        RunOnEngine(system, [&] { g_main_loop_quit(system->loop); });
        system->thread.join();
        g_main_loop_unref(system->loop);
        g_main_context_unref(system->context);
    }
    {
        std::lock_guard<std::mutex> guard(RegistryLock);
        Systems.erase(system);
    }
    delete system;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numtags,
                                                int* numtagsupdated) {
    if (!IsLiveSound(sound))
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    sound->tagsRead = sound->tags;
    if (numtags)
        *numtags = static_cast<int>(sound->tagsRead.size());
    if (numtagsupdated)
        *numtagsupdated = 0;
    return FMOD_OK;
}

VV_ENGINE_API FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index,
                                            FMOD_TAG* tag) {
    if (!IsLiveSound(sound) || !tag)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(sound->system->lock);
    if (sound->tagsRead.empty())
        sound->tagsRead = sound->tags;
    const std::pair<std::string, std::string>* found = nullptr;
    if (name) {
        int seen = 0;
        for (auto& t : sound->tagsRead)
            if (t.first == name && seen++ == index) {
                found = &t;
                break;
            }
    } else if (index >= 0 && index < static_cast<int>(sound->tagsRead.size())) {
        found = &sound->tagsRead[static_cast<size_t>(index)];
    }
    if (!found)
        return FMOD_ERR_TAGNOTFOUND;
    tag->name = found->first.c_str();
    tag->data = found->second.c_str();
    tag->datalen = static_cast<unsigned int>(found->second.size());
    return FMOD_OK;
}

}  // extern "C"
