// The pipeline: souphttpsrc -> decodebin -> audioconvert -> audioresample ->
// volume -> pulsesink. The sink does not sync to the clock: the network
// paces the stream, and a chained Ogg stream whose timestamps restart at each
// new logical stream keeps playing instead of waiting for the clock.
//
// Streaming threads only record facts (first buffer, end of a chain) under
// the system's lock and post notices to the engine thread.
#include "engine/pipeline.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error_rules.h"
#include "velnor_config.h"

namespace {

void Teardown(FMOD_SOUND* sound);
void Build(FMOD_SOUND* sound);
void ScheduleReconnect(FMOD_SOUND* sound);

/* Tags */

// Takes the text tags of a list into the sound's tag set.
void TakeTags(FMOD_SOUND* sound, const GstTagList* list) {
    std::vector<RawTag> raw;
    const int count = gst_tag_list_n_tags(list);
    for (int i = 0; i < count; ++i) {
        const gchar* tag = gst_tag_list_nth_tag_name(list, static_cast<guint>(i));
        if (gst_tag_get_type(tag) != G_TYPE_STRING)
            continue;
        const gchar* value = nullptr;
        if (gst_tag_list_peek_string_index(list, tag, 0, &value) && value)
            raw.push_back({tag, value});
    }
    std::lock_guard<std::mutex> guard(sound->system->lock);
    MergeTags(&sound->tags, raw, sound->icy);
}

/* Notices from streaming threads */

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
    PostToEngine(sound->system->engine, handler, notice,
                 [](gpointer p) { delete static_cast<Notice*>(p); });
}

gboolean OnFirstBuffer(gpointer data) {
    auto* notice = static_cast<Notice*>(data);
    if (NoticeStillValid(notice)) {
        notice->sound->everFlowed = true;
        notice->sound->retryMs = notice->system->limits.FirstRetryMs;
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
            sound->endTimer = AddTimer(sound->system->engine, sound->system->limits.EndGraceMs,
                                       OnEndConfirmed, sound);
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
                 UserAgentText, "timeout", 15u, nullptr);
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
    g_source_attach(sound->busWatch, sound->system->engine.Context);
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

// The stream dropped: try again after a pause that doubles up to the
// longest, for as long as the sound is meant to play. The first buffer
// resets the pause.
void ScheduleReconnect(FMOD_SOUND* sound) {
    if (sound->retryTimer)
        return;
    Teardown(sound);
    if (!sound->playRequested && !sound->everFlowed)
        return;
    const EngineLimits& limits = sound->system->limits;
    sound->retryTimer = AddTimer(sound->system->engine, sound->retryMs, OnRetry, sound);
    sound->retryMs = std::min(sound->retryMs * 2, limits.LongestRetryMs);
}

}  // namespace

// Typefinding calls every registered typefinder, which loads each one's
// plugin. The codec library's typefinders find nothing the base set does
// not, yet loading them maps that library and all its dependencies (some
// 15 MiB resident); its decoders stay available when a stream needs them.
void PrepareRegistry() {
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

void StopSound(FMOD_SOUND* sound) {
    DropTimer(&sound->retryTimer);
    Teardown(sound);
    sound->playRequested = false;
    sound->everFlowed = false;
    sound->retryMs = sound->system->limits.FirstRetryMs;
}

FMOD_RESULT OpenUrl(FMOD_SOUND* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline) {
    FMOD_SYSTEM* system = sound->system;
    sound->url = url;
    RunOnEngine(system->engine, [&] { Build(sound); });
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
        RunOnEngine(system->engine, [&] { sound->everFlowed = true; });
    else
        RunOnEngine(system->engine, [&] { Teardown(sound); });
    return result;
}

void PlaySoundNow(FMOD_SOUND* sound, bool paused) {
    sound->playRequested = !paused;
    if (!sound->pipeline && !sound->retryTimer)
        Build(sound);  // stopped before: connect again
    else if (sound->pipeline)
        gst_element_set_state(sound->pipeline, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void ApplyVolume(FMOD_SYSTEM* system) {
    for (FMOD_SOUND* sound : system->sounds)
        if (sound->volume)
            g_object_set(sound->volume, "volume", static_cast<double>(system->volume), nullptr);
}
