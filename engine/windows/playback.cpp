// The Windows back end (playback.h): a session thread per sound reads the
// stream (http_stream.h), decodes it (decoder.h) and plays it
// (audio_output.h). It reconnects by itself after the schedule's pause
// (limits.h), and when play is requested but no audio came for the
// watchdog's time. Session threads take the system's lock (a leaf) and
// never the engine lock: a stop holds the engine lock while it joins one.
#include "engine/playback.h"

#include <algorithm>
#include <mutex>

#include "engine/engine_log.h"
#include "engine/shielded.h"
#include "engine/windows/audio_output.h"
#include "engine/windows/decoder.h"
#include "engine/windows/http_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes looked at to find the stream's format when its type says nothing.
constexpr size_t LongestSniff = 16 * 1024;
// How long a read waits before the watchdog and the stop are looked at.
constexpr unsigned ReadWaitMs = 200;
// Audio received before the output starts. The stream comes in real time,
// so this lead stays (in the socket) for as long as the connection lasts
// and rides out a late server, a slow network or a busy machine; a server
// that bursts on connect fills it at once. The output's own buffer is kept
// short, so a volume change is heard soon.
constexpr unsigned CushionMs = 1000;
// Most decoded audio held before the output starts or between its writes,
// whatever rate and channels a stream claims: a second of the highest rate
// played (stereo out) fits.
constexpr size_t LongestHeldBytes = 1024 * 1024;

unsigned MsSince(Clock::time_point since) {
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// icy: the tags came from the HTTP reader (the title carries the artist).
void TakeTags(EngineSound* sound, const std::vector<RawTag>& raw, bool icy) {
    if (raw.empty())
        return;
    std::lock_guard<std::mutex> guard(sound->tagLock);
    MergeTags(&sound->tags, raw, icy);
}

bool Flowing(EngineSound* sound) {
    std::lock_guard<std::mutex> guard(sound->system->lock);
    return sound->flowing;
}

// Waits until play is requested; false when the session is to end.
bool WaitForPlay(SoundPlayback& play) {
    while (!play.playRequested) {
        HANDLE waits[2] = {play.cancel, play.playEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            return false;
    }
    return WaitForSingleObject(play.cancel, 0) != WAIT_OBJECT_0;
}

// Hands held audio to the output, opened or made again for its format.
bool PlayHeld(AudioOutput* output, std::vector<int16_t>* held, unsigned rate, unsigned channels,
              EngineSystem* system, SoundPlayback& play) {
    if (output->Kind != OutputKind::None && (output->Rate != rate || output->Channels != channels))
        CloseAudioOutput(output);
    if (output->Kind == OutputKind::None && !OpenAudioOutput(output, rate, channels))
        return false;
    const bool written =
        WriteAudioOutput(output, held->data(), held->size(), system->play.volume, play.cancel);
    held->clear();
    return written;
}

const char* FormatName(StreamFormat format) {
    switch (format) {
        case StreamFormat::Mp3:
            return "MP3";
        case StreamFormat::OggVorbis:
            return "Ogg Vorbis";
        case StreamFormat::Aac:
            return "AAC";
        default:
            return "unknown";
    }
}

// One connection, from the request to its end: the result says why it
// ended (FMOD_ERR_UNINITIALIZED: stopped), and so does the log.
FMOD_RESULT PlayConnection(EngineSound* sound, Clock::time_point deadline) {
    SoundPlayback& play = sound->play;
    EngineSystem* system = sound->system;
    const EngineLimits& limits = system->limits;
    HttpStream stream;
    stream.Cancel = play.cancel;
    FMOD_RESULT result = OpenHttpStream(&stream, sound->url, true, deadline);
    if (result != FMOD_OK) {
        CloseHttpStream(&stream);
        if (result != FMOD_ERR_UNINITIALIZED)
            LogEngine(LogLevel::Warning, "connection to %s failed: %s", sound->url.c_str(),
                      ResultName(result));
        return result;
    }
    {
        std::vector<RawTag> station;
        if (!stream.IcyName.empty())
            station.push_back({"organization", stream.IcyName});
        if (!stream.IcyGenre.empty())
            station.push_back({"genre", stream.IcyGenre});
        TakeTags(sound, station, true);
    }
    const Clock::time_point connectedAt = Clock::now();
    Clock::time_point lastAudioAt = connectedAt;
    Clock::time_point firstAudioAt{};
    bool steady = false;
    Decoder decoder;
    AudioOutput output;
    std::string sniffed;
    std::vector<int16_t> pcm;
    std::vector<int16_t> held;  // decoded, not yet handed to the output
    unsigned heldRate = 0, heldChannels = 0;
    bool cushioned = false;  // the lead was had: audio goes out as it comes
    bool flowed = false;     // audio decoded on this connection
    std::vector<RawTag> tags;
    char buffer[8192];
    // Takes decoded audio: holds it until the lead is had, then plays it.
    // FMOD_OK, or why the connection ends.
    const auto TakeAudio = [&](const std::vector<int16_t>& audio) {
        lastAudioAt = Clock::now();
        if (!flowed) {
            flowed = true;
            ReportAudioFlows(sound);
        }
        if (!WaitForPlay(play))
            return FMOD_ERR_UNINITIALIZED;
        const auto failed = [&] {
            return WaitForSingleObject(play.cancel, 0) == WAIT_OBJECT_0 ? FMOD_ERR_UNINITIALIZED
                                                                        : FMOD_ERR_INTERNAL;
        };
        // A new logical stream of a chain may come at another rate: what is
        // held at the old one plays on its own output.
        if (held.empty() || heldRate != decoder.Rate || heldChannels != decoder.Channels) {
            if (!held.empty() && !PlayHeld(&output, &held, heldRate, heldChannels, system, play))
                return failed();
            heldRate = decoder.Rate;
            heldChannels = decoder.Channels;
        }
        held.insert(held.end(), audio.begin(), audio.end());
        // The lead is a second, or as much as stays within the longest held
        // once the next step's run came too.
        if (held.size() >= size_t{heldRate} * heldChannels * CushionMs / 1000 ||
            (held.size() + DecodedRunSamples + DecodedFrameSamples) * sizeof(int16_t) >
                LongestHeldBytes)
            cushioned = true;
        if (cushioned) {
            if (firstAudioAt == Clock::time_point{})
                firstAudioAt = Clock::now();
            if (!PlayHeld(&output, &held, heldRate, heldChannels, system, play))
                return failed();
        }
        // Audio still flowing SteadyMs after it began: the outage is over,
        // and the next drop starts one afresh.
        if (cushioned && !steady && MsSince(firstAudioAt) >= limits.SteadyMs) {
            steady = true;
            ResetReconnects(&play.reconnects);
        }
        return FMOD_OK;
    };
    result = FMOD_ERR_NET_CONNECT;
    const char* why = "";  // what ended the connection, for the log
    for (;;) {
        size_t got = 0;
        std::string title;
        bool titleChanged = false;
        const ReadResult read =
            ReadHttpStream(&stream, buffer, sizeof buffer, &got, ReadWaitMs, &title, &titleChanged);
        if (titleChanged)
            TakeTags(sound, {{"title", title}}, true);
        if (read == ReadResult::Cancelled) {
            result = FMOD_ERR_UNINITIALIZED;
            break;
        }
        if (read == ReadResult::End || read == ReadResult::Failed) {
            // A stream shorter than the cushion still plays what it had.
            if (!held.empty() && play.playRequested)
                PlayHeld(&output, &held, heldRate, heldChannels, system, play);
            result = decoder.Format == StreamFormat::Unknown && !sniffed.empty()
                         ? FMOD_ERR_FORMAT
                         : FMOD_ERR_NET_CONNECT;
            why = read == ReadResult::End ? "the server ended the stream" : "reading failed";
            break;
        }
        if (read == ReadResult::Data) {
            const char* bytes = buffer;
            size_t size = got;
            if (decoder.Format == StreamFormat::Unknown) {
                sniffed.append(buffer, got);
                const StreamFormat format = FormatOfStream(stream.ContentType, sniffed);
                if (format == StreamFormat::NotPlayed ||
                    (format == StreamFormat::Unknown && sniffed.size() >= LongestSniff)) {
                    result = FMOD_ERR_FORMAT;
                    why = format == StreamFormat::NotPlayed ? "a format not played here"
                                                            : "no known format in its first bytes";
                    break;
                }
                if (format == StreamFormat::Unknown)
                    continue;
                decoder.Format = format;
                bytes = sniffed.data();
                size = sniffed.size();
            }
            // A step decodes a bounded run (decoder.h): the rest of what
            // these bytes hold comes in further steps, each played first.
            bool ended = false;
            for (bool first = true; !ended && (first || decoder.More); first = false) {
                pcm.clear();
                tags.clear();
                const bool decoded = Decode(&decoder, bytes, first ? size : 0, &pcm, &tags);
                sniffed.clear();
                TakeTags(sound, tags, false);
                if (!decoded) {
                    result = FMOD_ERR_FORMAT;
                    LogEngine(LogLevel::Warning, "decoder: the %s stream of %s can't be decoded",
                              FormatName(decoder.Format), sound->url.c_str());
                    why = "the decoder failed";
                    ended = true;
                } else if (!pcm.empty()) {
                    result = TakeAudio(pcm);
                    if (result != FMOD_OK) {
                        if (result == FMOD_ERR_INTERNAL)
                            why = "the audio output failed";
                        ended = true;
                    }
                }
            }
            if (ended)
                break;
        }
        // Play requested and no audio for the watchdog's time: the server
        // holds the connection but sends next to nothing. Reconnect.
        if (play.playRequested &&
            MsSince(std::max(lastAudioAt, connectedAt)) >= limits.WatchdogMs) {
            LogEngine(LogLevel::Warning, "watchdog: no audio from %s for %u ms", sound->url.c_str(),
                      MsSince(std::max(lastAudioAt, connectedAt)));
            result = FMOD_ERR_TIMEOUT;
            why = "the watchdog fired";
            break;
        }
        // Only an open has a deadline: a reconnect ends by the watchdog.
        if (!flowed && !Flowing(sound) && Clock::now() >= deadline) {
            result = FMOD_ERR_TIMEOUT;
            why = "no audio by the open's time limit";
            break;
        }
    }
    CloseAudioOutput(&output);
    EndDecoder(&decoder);
    CloseHttpStream(&stream);
    if (result != FMOD_ERR_UNINITIALIZED)
        LogEngine(LogLevel::Warning, "connection to %s ended: %s (%s)", sound->url.c_str(), why,
                  ResultName(result));
    return result;
}

void RunSession(EngineSound* sound) {
    SoundPlayback& play = sound->play;
    const EngineLimits& limits = sound->system->limits;
    Clock::time_point deadline = play.openDeadline;
    for (;;) {
        const FMOD_RESULT result = PlayConnection(sound, deadline);
        if (result == FMOD_ERR_UNINITIALIZED)
            return;  // stopped
        ReportOpenError(sound, result);
        // A failed open ends here: its caller reports why.
        if (!play.everFlowed && !play.playRequested)
            return;
        ReportReconnecting(sound);
        const unsigned pause = NextReconnectPause(&play.reconnects, limits, Clock::now());
        LogEngine(LogLevel::Info, "reconnecting to %s in %u ms", sound->url.c_str(), pause);
        if (WaitForSingleObject(play.cancel, pause) == WAIT_OBJECT_0)
            return;
        deadline = Clock::now() + std::chrono::milliseconds(limits.OpenMs);
    }
}

void StartSession(EngineSound* sound, Clock::time_point deadline) {
    SoundPlayback& play = sound->play;
    if (play.session.joinable())
        play.session.join();  // one that ended by itself
    ResetEvent(play.cancel);
    play.openDeadline = deadline;
    play.sessionEnded = false;
    play.session = std::thread([sound] {
        Shielded("session", [&] { RunSession(sound); });
        sound->play.sessionEnded = true;
    });
}

}  // namespace

SoundPlayback::SoundPlayback() {
    cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    playEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

SoundPlayback::~SoundPlayback() {
    if (session.joinable()) {
        SetEvent(cancel);
        session.join();
    }
    CloseHandle(cancel);
    CloseHandle(playEvent);
}

bool PreparePlayback() {
    return true;
}

// The first output a process opens loads the sound system's libraries and
// connects to the sound server (under wine a fifth of a second, more on a
// busy machine); done once at Init, beside the player's start-up, it is not
// paid again between the open and the first sound.
void StartPlayback(EngineSystem* system) {
    system->play.warmUp = std::thread([] {
        Shielded("output warm-up", [] {
            AudioOutput output;
            if (OpenAudioOutput(&output, 44100, 2))
                CloseAudioOutput(&output);
        });
    });
}

void StopPlayback(EngineSystem* system) {
    if (system->play.warmUp.joinable())
        system->play.warmUp.join();
}

void RunOnEngine(EngineSystem* system, std::function<void()> work) {
    std::lock_guard<std::recursive_mutex> guard(system->play.engineLock);
    work();
}

void BeginOpen(EngineSound* sound, const std::string& url, Clock::time_point deadline) {
    StopSound(sound);
    sound->url = url;
    StartSession(sound, deadline);
}

void KeepOpen(EngineSound* sound) {
    sound->play.everFlowed = true;
}

void AbandonOpen(EngineSound* sound) {
    StopSound(sound);
}

void PlaySoundNow(EngineSound* sound, bool paused) {
    SoundPlayback& play = sound->play;
    play.playRequested = !paused;
    SetEvent(play.playEvent);
    // Stopped before, or its session gave up: connect again.
    if (!paused && play.sessionEnded) {
        {
            std::lock_guard<std::mutex> guard(sound->system->lock);
            sound->flowing = false;
            sound->openError = 0;
        }
        play.everFlowed = true;
        StartSession(sound, Clock::now() + std::chrono::milliseconds(sound->system->limits.OpenMs));
    }
}

void StopSound(EngineSound* sound) {
    SoundPlayback& play = sound->play;
    if (play.session.joinable()) {
        SetEvent(play.cancel);
        play.session.join();
    }
    ResetEvent(play.cancel);
    play.playRequested = false;
    play.everFlowed = false;
    ResetReconnects(&play.reconnects);
    std::lock_guard<std::mutex> guard(sound->system->lock);
    sound->flowing = false;
    sound->openError = 0;
}

void ApplyVolume(EngineSystem* system) {
    system->play.volume = system->volume;
}
