// The pipeline: souphttpsrc -> decodebin -> audioconvert -> audioresample ->
// volume -> pulsesink. The sink does not sync to the clock: the network
// paces the stream, and a chained Ogg stream whose timestamps restart at each
// new logical stream keeps playing instead of waiting for the clock.
//
// Streaming threads only record facts (first buffer, end of a chain) under
// the system's lock and post notices to the engine thread. Every callback
// from GLib or GStreamer is shielded: no exception crosses their C frames.
#include "engine/linux/pipeline.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/linux/engine_log.h"
#include "engine/linux/error_rules.h"
#include "engine/linux/plugin_registry.h"
#include "velnor_config.h"

#define GST_CAT_DEFAULT EngineDebug

namespace {

void Teardown(EngineSound* sound);
void Build(EngineSound* sound);
void ScheduleReconnect(EngineSound* sound);

/* Tags */

// Takes the text tags of a list into the sound's tag set.
void TakeTags(EngineSound* sound, const GstTagList* list) {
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
    bool icy;
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        icy = sound->play.icy;
    }
    std::lock_guard<std::mutex> guard(sound->tagLock);
    MergeTags(&sound->tags, raw, icy);
}

/* Notices from streaming threads */

// What the streaming threads of one pipeline know of it: its sound (alive
// for as long as the pipeline) and its build number. The pipeline owns it.
struct BuildTag {
    EngineSound* sound;
    uint64_t generation;
};

// A fact from a streaming thread, handled on the engine thread only if the
// pipeline it came from is still the one in place. It names that pipeline
// by build number, never by address: a new pipeline or sound may well sit
// at the address of one freed meanwhile.
struct Notice {
    EngineSystem* system;
    uint64_t generation;
    unsigned linkCount;
};

// The sound whose pipeline in place the notice came from, or null.
EngineSound* SoundOfNotice(const Notice* notice) {
    for (const auto& sound : notice->system->sounds)
        if (sound->play.pipeline && sound->play.generation == notice->generation)
            return sound.get();
    return nullptr;
}

void Post(const BuildTag* build, GSourceFunc handler, unsigned linkCount) {
    auto* notice = new Notice{build->sound->system, build->generation, linkCount};
    PostToEngine(build->sound->system->play.engine, handler, notice,
                 [](gpointer p) { delete static_cast<Notice*>(p); });
}

// Gaps between buffers at the sink longer than this are not steady audio.
constexpr gint64 SteadyGapUs = 1000000;

// The steady timer is dropped with the pipeline, so the sound is alive here.
// Audio that still flows SteadyMs after the first buffer of a build is
// steady: the pause before a reconnect starts again from the first. A
// server that sends a frame and closes keeps its growing pause.
gboolean OnSteady(gpointer data) {
    return Shielded("steady audio", G_SOURCE_REMOVE, [&] {
        auto* sound = static_cast<EngineSound*>(data);
        g_source_unref(sound->play.steadyTimer);
        sound->play.steadyTimer = nullptr;
        const EngineLimits& limits = sound->system->limits;
        const gint64 gap = std::min<gint64>(SteadyGapUs, gint64{limits.SteadyMs} * 1000 / 2);
        if (g_get_monotonic_time() - sound->play.lastAudioAt.load() <= gap) {
            GST_CAT_DEBUG(EngineDebug, "steady audio from %s", sound->url.c_str());
            sound->play.retryMs = limits.FirstRetryMs;
        } else {
            sound->play.steadyTimer =
                AddTimer(sound->system->play.engine, limits.SteadyMs, OnSteady, sound);
        }
        return G_SOURCE_REMOVE;
    });
}

gboolean OnFirstBuffer(gpointer data) {
    return Shielded("first buffer", G_SOURCE_REMOVE, [&] {
        auto* notice = static_cast<Notice*>(data);
        if (EngineSound* sound = SoundOfNotice(notice)) {
            GST_CAT_DEBUG(EngineDebug, "audio flows from %s", sound->url.c_str());
            sound->play.everFlowed = true;
            DropTimer(&sound->play.steadyTimer);
            sound->play.steadyTimer = AddTimer(sound->system->play.engine,
                                               sound->system->limits.SteadyMs, OnSteady, sound);
        }
        return G_SOURCE_REMOVE;
    });
}

GstPadProbeReturn OnSinkData(GstPad*, GstPadProbeInfo*, gpointer data) {
    return Shielded("sink probe", GST_PAD_PROBE_OK, [&] {
        auto* build = static_cast<BuildTag*>(data);
        EngineSound* sound = build->sound;
        sound->play.lastAudioAt = g_get_monotonic_time();
        {
            std::lock_guard<std::mutex> guard(sound->system->lock);
            if (sound->play.flowing)
                return GST_PAD_PROBE_OK;
            sound->play.flowing = true;
            sound->system->changed.notify_all();
        }
        Post(build, OnFirstBuffer, 0);
        return GST_PAD_PROBE_OK;
    });
}

// The end timer is dropped with the pipeline, so the sound is alive here.
gboolean OnEndConfirmed(gpointer data) {
    return Shielded("end of stream", G_SOURCE_REMOVE, [&] {
        auto* sound = static_cast<EngineSound*>(data);
        g_source_unref(sound->play.endTimer);
        sound->play.endTimer = nullptr;
        unsigned links;
        {
            std::lock_guard<std::mutex> guard(sound->system->lock);
            links = sound->play.linkCount;
        }
        if (links == sound->play.endLinkCount) {
            GST_CAT_INFO(EngineDebug, "stream ended: %s", sound->url.c_str());
            ScheduleReconnect(sound);
        }
        return G_SOURCE_REMOVE;
    });
}

gboolean OnEndOfChain(gpointer data) {
    return Shielded("end of chain", G_SOURCE_REMOVE, [&] {
        auto* notice = static_cast<Notice*>(data);
        // Only an end of the pipeline still in place, with no new chain since.
        if (EngineSound* sound = SoundOfNotice(notice)) {
            unsigned links;
            {
                std::lock_guard<std::mutex> guard(sound->system->lock);
                links = sound->play.linkCount;
            }
            if (links == notice->linkCount && !sound->play.endTimer) {
                sound->play.endLinkCount = links;
                sound->play.endTimer =
                    AddTimer(sound->system->play.engine, sound->system->limits.EndGraceMs,
                             OnEndConfirmed, sound);
            }
        }
        return G_SOURCE_REMOVE;
    });
}

// Each end of a decoded chain is held back here: a chained Ogg stream ends
// one logical stream and starts the next, and the sink must not see the end.
GstPadProbeReturn OnConvertEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    Shielded("end probe", [&] {
        auto* build = static_cast<BuildTag*>(data);
        unsigned links;
        {
            std::lock_guard<std::mutex> guard(build->sound->system->lock);
            links = build->sound->play.linkCount;
        }
        Post(build, OnEndOfChain, links);
    });
    return GST_PAD_PROBE_DROP;
}

void LinkDecodedPad(EngineSound* sound, GstPad* pad) {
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
    GstPad* sink = gst_element_get_static_pad(sound->play.convert, "sink");
    // A new chain: the previous chain's pad gives way to the new one.
    if (GstPad* old = gst_pad_get_peer(sink)) {
        gst_pad_unlink(old, sink);
        gst_object_unref(old);
    }
    if (gst_pad_link(pad, sink) == GST_PAD_LINK_OK) {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        ++sound->play.linkCount;
    }
    gst_object_unref(sink);
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    Shielded("pad-added", [&] { LinkDecodedPad(static_cast<BuildTag*>(data)->sound, pad); });
}

// decodebin's answer to autoplug-select (its enum is not public).
constexpr int AutoplugTry = 0;
constexpr int AutoplugSkip = 2;

// MP3 goes to mpg123 rather than libav, which would map the whole codec
// library and its dependencies for one decoder.
int OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
    return g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_mp") ? AutoplugSkip : AutoplugTry;
}

// A source element other than the HTTP one (a file, a device, a pipe).
bool IsForeignSource(GstElement* element) {
    if (GST_IS_BIN(element))
        return false;  // its children are looked at one by one
    const bool source = GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SOURCE) ||
                        (GST_IS_URI_HANDLER(element) &&
                         gst_uri_handler_get_uri_type(GST_URI_HANDLER(element)) == GST_URI_SRC);
    GstElementFactory* factory = gst_element_get_factory(element);
    return source && !(factory && GST_OBJECT_NAME(factory) == HttpSource);
}

gboolean OnRefusedSource(gpointer data) {
    return Shielded("refused source", G_SOURCE_REMOVE, [&] {
        EngineSound* sound = SoundOfNotice(static_cast<Notice*>(data));
        if (sound && (sound->play.everFlowed || sound->play.playRequested))
            ScheduleReconnect(sound);
        return G_SOURCE_REMOVE;
    });
}

// Runs in whichever thread adds the element, before it leaves the NULL
// state. A foreign source (a demuxer following a playlist entry such as an
// HLS segment at file://) is locked in NULL, so it never opens or reads
// anything, and the build fails as unsupported.
void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    Shielded("deep-element-added", [&] {
        auto* build = static_cast<BuildTag*>(data);
        EngineSound* sound = build->sound;
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "icydemux") {
            std::lock_guard<std::mutex> guard(sound->system->lock);
            sound->play.icy = true;
        }
        if (IsForeignSource(element)) {
            gst_element_set_locked_state(element, TRUE);
            GST_CAT_WARNING_OBJECT(EngineDebug, element, "refused source element %s in %s",
                                   GST_OBJECT_NAME(element), sound->url.c_str());
            {
                std::lock_guard<std::mutex> guard(sound->system->lock);
                if (sound->play.openError == 0)
                    sound->play.openError = FMOD_ERR_UNSUPPORTED;
                sound->system->changed.notify_all();
            }
            Post(build, OnRefusedSource, 0);
        }
    });
}

// Element, message and debug text of an error, for a bug report's trace.
void LogError(EngineSound* sound, GstMessage* message, const GError* error, const gchar* debug) {
    GST_CAT_WARNING_OBJECT(EngineDebug, GST_MESSAGE_SRC(message), "error from %s on %s: %s (%s)",
                           GST_MESSAGE_SRC_NAME(message), sound->url.c_str(),
                           error ? error->message : "no message", debug ? debug : "no debug text");
}

void HandleBusMessage(EngineSound* sound, GstMessage* message) {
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
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            LogError(sound, message, error, debug);
            // The sinks share the ready sink's connection to the sound
            // server, which the server may have dropped since (it restarted).
            // Without the ready sink the next build connects afresh: once.
            if (sound->system->play.readySink &&
                g_str_has_prefix(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "vvsink")) {
                g_clear_error(&error);
                g_free(debug);
                DropReadySink(sound->system);
                Build(sound);
                break;
            }
            const FMOD_RESULT result = ResultOfError(error);
            g_clear_error(&error);
            g_free(debug);
            {
                std::lock_guard<std::mutex> guard(sound->system->lock);
                if (sound->play.openError == 0)
                    sound->play.openError = result;
                sound->system->changed.notify_all();
            }
            if (sound->play.everFlowed || sound->play.playRequested)
                ScheduleReconnect(sound);
            break;
        }
        default:
            break;
    }
}

// The bus watch is dropped with the pipeline, so the sound is alive here.
gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    Shielded("bus", [&] { HandleBusMessage(static_cast<EngineSound*>(data), message); });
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
void Build(EngineSound* sound) {
    Teardown(sound);
    {
        std::lock_guard<std::mutex> guard(sound->system->lock);
        sound->play.flowing = false;
        sound->play.openError = 0;
        sound->play.icy = false;
    }
    GstElement* pipeline = gst_pipeline_new("vvstream");
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* sink = MakeSink();
    if (!pipeline || !source || !decode || !convert || !resample || !volume || !sink) {
        const std::pair<GstElement*, const char*> parts[] = {
            {source, "souphttpsrc"},     {decode, "decodebin"}, {convert, "audioconvert"},
            {resample, "audioresample"}, {volume, "volume"},    {sink, "pulsesink"}};
        for (const auto& [element, name] : parts)
            if (!element)
                GST_CAT_ERROR(EngineDebug, "no element %s: the pipeline could not be made", name);
        for (GstElement* e : {pipeline, source, decode, convert, resample, volume, sink})
            if (e)
                gst_object_unref(e);
        std::lock_guard<std::mutex> guard(sound->system->lock);
        sound->play.openError = FMOD_ERR_INTERNAL;
        sound->system->changed.notify_all();
        return;
    }
    // Certificates are always checked against the system's trust store.
    g_object_set(source, "location", sound->url.c_str(), "iradio-mode", TRUE, "user-agent",
                 UserAgentText, "timeout", 15u, "ssl-strict", TRUE, nullptr);
    g_object_set(volume, "volume", static_cast<double>(sound->system->volume), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, volume, sink, nullptr);
    gst_element_link(source, decode);
    gst_element_link_many(convert, resample, volume, sink, nullptr);

    sound->play.pipeline = pipeline;
    sound->play.convert = convert;
    sound->play.volume = volume;
    sound->play.generation = ++sound->system->play.lastGeneration;
    sound->play.builtAt = g_get_monotonic_time();
    GST_CAT_INFO(EngineDebug, "build %" G_GUINT64_FORMAT " for %s", sound->play.generation,
                 sound->url.c_str());
    // Freed with the pipeline, after the last streaming thread is gone.
    auto* build = new BuildTag{sound, sound->play.generation};
    g_object_set_data_full(G_OBJECT(pipeline), "vv-build", build,
                           [](gpointer p) { delete static_cast<BuildTag*>(p); });
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), build);
    g_signal_connect(decode, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(OnElementAdded), build);

    GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
    gst_pad_add_probe(convertSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnConvertEvent, build,
                      nullptr);
    gst_object_unref(convertSink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, OnSinkData, build, nullptr);
    gst_object_unref(sinkPad);

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    sound->play.busWatch = gst_bus_create_watch(bus);
    g_source_set_callback(sound->play.busWatch, G_SOURCE_FUNC(OnBusMessage), sound, nullptr);
    g_source_attach(sound->play.busWatch, sound->system->play.engine.Context);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline,
                              sound->play.playRequested ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE) {
        if (sound->system->play.readySink) {
            // Perhaps the sound server dropped the connection the sinks
            // share: once more with a connection of the build's own.
            DropReadySink(sound->system);
            Build(sound);
            return;
        }
        GST_CAT_WARNING(EngineDebug, "the pipeline for %s did not start", sound->url.c_str());
        std::lock_guard<std::mutex> guard(sound->system->lock);
        if (sound->play.openError == 0)
            sound->play.openError = FMOD_ERR_INTERNAL;
        sound->system->changed.notify_all();
    }
}

// Stops and frees the pipeline; the bus watch goes first so that no message
// of it is handled afterwards.
void Teardown(EngineSound* sound) {
    DropTimer(&sound->play.endTimer);
    DropTimer(&sound->play.steadyTimer);
    if (!sound->play.pipeline)
        return;
    if (sound->play.busWatch) {
        g_source_destroy(sound->play.busWatch);
        g_source_unref(sound->play.busWatch);
        sound->play.busWatch = nullptr;
    }
    gst_element_set_state(sound->play.pipeline, GST_STATE_NULL);
    gst_object_unref(sound->play.pipeline);
    sound->play.pipeline = nullptr;
    sound->play.convert = nullptr;
    sound->play.volume = nullptr;
    // Notices of that pipeline may still be queued; its build number is gone.
    sound->play.generation = 0;
}

// The retry timer is dropped when the sound stops, so the sound is alive here.
gboolean OnRetry(gpointer data) {
    return Shielded("retry", G_SOURCE_REMOVE, [&] {
        auto* sound = static_cast<EngineSound*>(data);
        g_source_unref(sound->play.retryTimer);
        sound->play.retryTimer = nullptr;
        Build(sound);
        return G_SOURCE_REMOVE;
    });
}

// The stream dropped: try again after a pause that doubles up to the
// longest, for as long as the sound is meant to play. Steady audio resets
// the pause (OnSteady).
void ScheduleReconnect(EngineSound* sound) {
    if (sound->play.retryTimer)
        return;
    Teardown(sound);
    if (!sound->play.playRequested && !sound->play.everFlowed)
        return;
    const EngineLimits& limits = sound->system->limits;
    GST_CAT_INFO(EngineDebug, "reconnecting to %s in %u ms", sound->url.c_str(),
                 sound->play.retryMs);
    sound->play.retryTimer =
        AddTimer(sound->system->play.engine, sound->play.retryMs, OnRetry, sound);
    sound->play.retryMs = std::min(sound->play.retryMs * 2, limits.LongestRetryMs);
}

void ArmWatchdog(EngineSound* sound, guint ms);

// The watchdog timer is dropped when the sound stops, so the sound is alive
// here. Play is requested and no audio reached the sink for WatchdogMs: the
// server holds the connection but sends next to nothing (a byte now and
// then keeps the source's own time-out from firing). Reconnect.
gboolean OnWatchdog(gpointer data) {
    return Shielded("watchdog", G_SOURCE_REMOVE, [&] {
        auto* sound = static_cast<EngineSound*>(data);
        g_source_unref(sound->play.watchdogTimer);
        sound->play.watchdogTimer = nullptr;
        const guint limitMs = sound->system->limits.WatchdogMs;
        if (!sound->play.playRequested)
            return G_SOURCE_REMOVE;
        if (!sound->play.pipeline) {  // a reconnect is pending
            ArmWatchdog(sound, limitMs);
            return G_SOURCE_REMOVE;
        }
        const gint64 since = std::max(sound->play.lastAudioAt.load(), sound->play.builtAt);
        const gint64 quietMs = (g_get_monotonic_time() - since) / 1000;
        if (quietMs >= limitMs) {
            GST_CAT_WARNING(EngineDebug, "no audio from %s for %" G_GINT64_FORMAT " ms",
                            sound->url.c_str(), quietMs);
            ScheduleReconnect(sound);
            ArmWatchdog(sound, limitMs);
        } else {
            ArmWatchdog(sound, static_cast<guint>(limitMs - quietMs));
        }
        return G_SOURCE_REMOVE;
    });
}

void ArmWatchdog(EngineSound* sound, guint ms) {
    DropTimer(&sound->play.watchdogTimer);
    sound->play.watchdogTimer = AddTimer(sound->system->play.engine, ms, OnWatchdog, sound);
}

// A sink in READY holds a connection to the sound server, which the sinks of
// the pipelines share instead of opening their own.
void HoldReadySink(EngineSystem* system) {
    if (system->play.readySink)
        return;
    GstElement* sink = MakeSink();
    if (!sink)
        return;
    gst_object_ref_sink(sink);
    if (gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return;
    }
    system->play.readySink = sink;
}

}  // namespace

// Gets a system ready before its first open, which then spends its time on
// the network only: loads the plugins of an MP3 stream (the usual station;
// others load theirs when they play), asks the proxy settings once (the
// first lookup loads their modules) and opens the sound server's
// connection through a sink held ready, which every pipeline's sink shares.
gboolean WarmUp(gpointer data) {
    Shielded("warm-up", [&] {
        auto* system = static_cast<EngineSystem*>(data);
        for (const char* name :
             {"souphttpsrc", "icydemux", "decodebin", "typefind", "mpegaudioparse",
              "mpg123audiodec", "audioconvert", "audioresample", "volume"}) {
            if (GstElement* element = gst_element_factory_make(name, nullptr))
                gst_object_unref(element);
        }
        gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(),
                                                  "http://127.0.0.1/", nullptr, nullptr);
        g_strfreev(proxies);
        HoldReadySink(system);
    });
    return G_SOURCE_REMOVE;
}

void DropReadySink(EngineSystem* system) {
    if (!system->play.readySink)
        return;
    gst_element_set_state(system->play.readySink, GST_STATE_NULL);
    gst_object_unref(system->play.readySink);
    system->play.readySink = nullptr;
}

void StopSound(EngineSound* sound) {
    DropTimer(&sound->play.retryTimer);
    DropTimer(&sound->play.watchdogTimer);
    Teardown(sound);
    sound->play.playRequested = false;
    sound->play.everFlowed = false;
    sound->play.retryMs = sound->system->limits.FirstRetryMs;
}

FMOD_RESULT OpenUrl(EngineSound* sound, const std::string& url,
                    std::chrono::steady_clock::time_point deadline) {
    EngineSystem* system = sound->system;
    // The address and the retry timer belong to the engine thread: a retry
    // of the entry before must not build while they change.
    RunOnEngine(system->play.engine, [&] {
        DropTimer(&sound->play.retryTimer);
        sound->play.retryMs = system->limits.FirstRetryMs;
        sound->url = url;
        HoldReadySink(system);  // again, when a failed sink let it go
        Build(sound);
    });
    FMOD_RESULT result;
    {
        std::unique_lock<std::mutex> guard(system->lock);
        system->changed.wait_until(guard, deadline, [&] {
            return sound->play.flowing || sound->play.openError != 0 || system->closing;
        });
        result = system->closing              ? FMOD_ERR_UNINITIALIZED
                 : sound->play.flowing        ? FMOD_OK
                 : sound->play.openError != 0 ? sound->play.openError
                                              : FMOD_ERR_TIMEOUT;
    }
    GST_CAT_INFO(EngineDebug, "open of %s: %d", url.c_str(), result);
    if (result == FMOD_OK)
        RunOnEngine(system->play.engine, [&] { sound->play.everFlowed = true; });
    else
        RunOnEngine(system->play.engine, [&] { Teardown(sound); });
    return result;
}

void PlaySoundNow(EngineSound* sound, bool paused) {
    sound->play.playRequested = !paused;
    if (paused)
        DropTimer(&sound->play.watchdogTimer);
    else if (!sound->play.watchdogTimer)
        ArmWatchdog(sound, sound->system->limits.WatchdogMs);
    if (!sound->play.pipeline && !sound->play.retryTimer)
        Build(sound);  // stopped before: connect again
    else if (sound->play.pipeline)
        gst_element_set_state(sound->play.pipeline, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

void ApplyVolume(EngineSystem* system) {
    for (const auto& sound : system->sounds)
        if (sound->play.volume)
            g_object_set(sound->play.volume, "volume", static_cast<double>(system->volume),
                         nullptr);
}

bool PreparePlayback() {
    static std::once_flag prepared;
    static bool started = false;
    std::call_once(prepared, [] {
        started = StartMediaFramework();
        if (!started)
            return;
        InitEngineLog();
        PrepareRegistry();
    });
    return started;
}

void StartPlayback(EngineSystem* system) {
    StartEngineThread(&system->play.engine, nullptr);
    PostToEngine(system->play.engine, WarmUp, system, nullptr);
}

void StopPlayback(EngineSystem* system) {
    Shielded("dropping the ready sink",
             [&] { RunOnEngine(system->play.engine, [&] { DropReadySink(system); }); });
    // Anything still queued on the context is dropped with it.
    StopEngineThread(&system->play.engine);
}

void RunOnEngine(EngineSystem* system, std::function<void()> work) {
    RunOnEngine(system->play.engine, std::move(work));
}
