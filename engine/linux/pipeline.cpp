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
#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "engine/linux/error_rules.h"
#include "engine/linux/plugin_registry.h"
#include "engine/shielded.h"
#include "engine/stream_format.h"
#include "velnor_config.h"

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
    std::atomic<guint64> unplayed{0};  // stream bytes taken in since audio last reached the sink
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

gboolean OnRefusedSource(gpointer data);

// A streaming thread found the stream can't be played: the open fails with
// result, and a stream that plays reconnects (OnRefusedSource).
void Refuse(BuildTag* build, FMOD_RESULT result) {
    ReportOpenError(build->sound, result);
    Post(build, OnRefusedSource, 0);
}

// Gaps between buffers at the sink longer than this are not steady audio.
constexpr gint64 SteadyGapUs = 1000000;

// The steady timer is dropped with the pipeline, so the sound is alive here.
// Audio that still flows SteadyMs after the first buffer of a build is
// steady: the outage is over, and the next drop starts one afresh. A
// server that sends a frame and closes stays in its outage.
gboolean OnSteady(gpointer data) {
    return Shielded("steady audio", G_SOURCE_REMOVE, [&] {
        auto* sound = static_cast<EngineSound*>(data);
        g_source_unref(sound->play.steadyTimer);
        sound->play.steadyTimer = nullptr;
        const EngineLimits& limits = sound->system->limits;
        const gint64 gap = std::min<gint64>(SteadyGapUs, gint64{limits.SteadyMs} * 1000 / 2);
        if (g_get_monotonic_time() - sound->play.lastAudioAt.load() <= gap) {
            LogEngine(LogLevel::Debug, "steady audio from %s", sound->url.c_str());
            ResetReconnects(&sound->play.reconnects);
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
            LogEngine(LogLevel::Debug, "audio flows from %s", sound->url.c_str());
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
        build->unplayed = 0;
        if (ReportAudioFlows(sound))
            Post(build, OnFirstBuffer, 0);
        return GST_PAD_PROBE_OK;
    });
}

// Most stream bytes taken in while no audio reaches the sink. A demuxer
// holds a packet until it ends, and one that never ends (an Ogg page of
// 255-byte lacing after another) would grow its buffers by every byte that
// comes; a real stream gives audio every few kilobytes, and a paused sink
// stops the source long before this.
constexpr guint64 LongestUnplayedBytes = 4 * 1024 * 1024;

// The HTTP source's buffers: past the longest unplayed bytes the stream
// counts as one that can't be decoded (the open fails with the format
// result, a stream that played reconnects) and nothing more goes on.
GstPadProbeReturn OnSourceData(GstPad*, GstPadProbeInfo* info, gpointer data) {
    return Shielded("source probe", GST_PAD_PROBE_OK, [&] {
        auto* build = static_cast<BuildTag*>(data);
        const guint64 size = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
        const guint64 unplayed = build->unplayed += size;
        if (unplayed <= LongestUnplayedBytes)
            return GST_PAD_PROBE_OK;
        if (unplayed - size <= LongestUnplayedBytes) {
            LogEngine(LogLevel::Warning, "%" G_GUINT64_FORMAT " bytes and no audio from %s",
                      unplayed, build->sound->url.c_str());
            Refuse(build, FMOD_ERR_FORMAT);
        }
        return GST_PAD_PROBE_DROP;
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
            LogEngine(LogLevel::Info, "stream ended: %s", sound->url.c_str());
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

// False when caps of audio say a rate or channel count the engine does not
// play (IsPlayableFormat). A Vorbis header's rate of 4,294,967,295 Hz
// reaches the demuxer's caps as -1, and the decoder given it divides by
// zero: nothing is plugged for such caps.
bool IsPlayableCaps(const GstCaps* caps) {
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!g_str_has_prefix(gst_structure_get_name(s), "audio/"))
            continue;
        gint rate = 0;
        gint channels = 0;
        if (gst_structure_get_int(s, "rate", &rate) &&
            !IsPlayableFormat(static_cast<unsigned long long>(rate), 1))
            return false;
        if (gst_structure_get_int(s, "channels", &channels) &&
            !IsPlayableFormat(LowestRate, static_cast<unsigned long long>(channels)))
            return false;
    }
    return true;
}

// Runs in the streaming thread about to plug an element for caps, before
// anything negotiates them. A format the engine does not play fails the
// open with the format result, or reconnects a stream that plays (a chain
// whose next logical stream lies). Which decoder is plugged is the
// registry's choice: it holds only the engine's plugins (plugin_registry.cpp).
int OnAutoplugSelect(GstElement*, GstPad*, GstCaps* caps, GstElementFactory*, gpointer data) {
    return Shielded("autoplug-select", AutoplugSkip, [&] {
        if (!IsPlayableCaps(caps)) {
            auto* build = static_cast<BuildTag*>(data);
            gchar* text = gst_caps_to_string(caps);
            LogEngine(LogLevel::Warning, "refused caps %.200s in %s", text,
                      build->sound->url.c_str());
            g_free(text);
            Refuse(build, FMOD_ERR_FORMAT);
            return AutoplugSkip;
        }
        return AutoplugTry;
    });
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

// A refused source or format: a stream that plays reconnects.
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
            LogEngine(LogLevel::Warning, "refused source element %s in %s",
                      GST_OBJECT_NAME(element), sound->url.c_str());
            Refuse(build, FMOD_ERR_UNSUPPORTED);
        }
    });
}

// Element, message and debug text of an error, for a bug report's trace.
void LogError(EngineSound* sound, GstMessage* message, const GError* error, const gchar* debug) {
    LogEngine(LogLevel::Warning, "error from %s on %s: %s (%s)", GST_MESSAGE_SRC_NAME(message),
              sound->url.c_str(), error ? error->message : "no message",
              debug ? debug : "no debug text");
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
            ReportOpenError(sound, result);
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
        sound->flowing = false;
        sound->openError = 0;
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
                LogEngine(LogLevel::Error, "no element %s: the pipeline could not be made", name);
        for (GstElement* e : {pipeline, source, decode, convert, resample, volume, sink})
            if (e)
                gst_object_unref(e);
        ReportOpenError(sound, FMOD_ERR_INTERNAL);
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
    LogEngine(LogLevel::Info, "build %" G_GUINT64_FORMAT " for %s", sound->play.generation,
              sound->url.c_str());
    // Freed with the pipeline, after the last streaming thread is gone.
    auto* build = new BuildTag{sound, sound->play.generation};
    g_object_set_data_full(G_OBJECT(pipeline), "vv-build", build,
                           [](gpointer p) { delete static_cast<BuildTag*>(p); });
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), build);
    g_signal_connect(decode, "autoplug-select", G_CALLBACK(OnAutoplugSelect), build);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(OnElementAdded), build);

    GstPad* convertSink = gst_element_get_static_pad(convert, "sink");
    gst_pad_add_probe(convertSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnConvertEvent, build,
                      nullptr);
    gst_object_unref(convertSink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, OnSinkData, build, nullptr);
    gst_object_unref(sinkPad);
    GstPad* sourcePad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(sourcePad, GST_PAD_PROBE_TYPE_BUFFER, OnSourceData, build, nullptr);
    gst_object_unref(sourcePad);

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
        LogEngine(LogLevel::Warning, "the pipeline for %s did not start", sound->url.c_str());
        ReportOpenError(sound, FMOD_ERR_INTERNAL);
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

// The stream dropped: try again after the schedule's pause (limits.h), for
// as long as the sound is meant to play. Steady audio ends the outage
// (OnSteady).
void ScheduleReconnect(EngineSound* sound) {
    if (sound->play.retryTimer)
        return;
    Teardown(sound);
    if (!sound->play.playRequested && !sound->play.everFlowed)
        return;
    ReportReconnecting(sound);
    const unsigned pause = NextReconnectPause(&sound->play.reconnects, sound->system->limits,
                                              std::chrono::steady_clock::now());
    LogEngine(LogLevel::Info, "reconnecting to %s in %u ms", sound->url.c_str(), pause);
    sound->play.retryTimer = AddTimer(sound->system->play.engine, pause, OnRetry, sound);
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
            LogEngine(LogLevel::Warning, "watchdog: no audio from %s for %" G_GINT64_FORMAT " ms",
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
    ResetReconnects(&sound->play.reconnects);
}

// The pipeline's own source gives up on a silent server after its time-out;
// the front's wait ends at the deadline anyway.
void BeginOpen(EngineSound* sound, const std::string& url, std::chrono::steady_clock::time_point) {
    // The retry timer of the entry before must not build while the address changes.
    DropTimer(&sound->play.retryTimer);
    ResetReconnects(&sound->play.reconnects);
    sound->url = url;
    HoldReadySink(sound->system);  // again, when a failed sink let it go
    Build(sound);
}

void KeepOpen(EngineSound* sound) {
    sound->play.everFlowed = true;
}

void AbandonOpen(EngineSound* sound) {
    Teardown(sound);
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
