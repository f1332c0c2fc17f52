// Child processes and real servers for end-to-end tests and benchmarks:
// each is started by the test, on loopback, in a temporary folder, and
// stopped again; every wait is bounded. Free of any test framework so
// benchmarks use it too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/wait.h"

namespace vvtest {

// Runs `command` with a shell, waits at most `limit`; the exit code, or -1.
int RunCommand(const std::string& command, Seconds limit = Seconds(60));

// A child process in a process group of its own; stopped (TERM, then KILL
// after a bounded wait) when the object goes.
struct Process {
    pid_t Pid = -1;
    int ExitCode = -1;  // once Running() found it ended: its code, or 128 + signal
    Process() = default;
    // argv[0] is looked up in PATH; env adds to or overrides the environment;
    // output (both streams) goes to logPath (or /dev/null when empty); it
    // runs in folder cwd (when not empty).
    Process(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env = {}, const std::string& logPath = "",
            const std::string& cwd = "");
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    bool Running();
    void Stop(Seconds limit = Seconds(5));
};

// A socat TLS front on 127.0.0.1 (certificate cert.pem and cert.key) before
// 127.0.0.1:backend, on a port picked free. The pick races with other tests
// picking theirs, and a port answering may be another test's: the front is
// started again on another port until socat itself is the one listening.
// Returns the port, or 0 when no front came up.
int StartTlsFront(const std::string& cert, int backend, Process* front);

// True once the process pid listens on 127.0.0.1:port (its own socket).
bool WaitForListener(int port, pid_t pid, Seconds limit);

// Icecast2 with its own configuration in a temporary folder; the webroot is
// Dir/web and serves plain files (playlists, HLS segments).
struct Icecast {
    TempDir Dir;
    int Port = 0;
    Process Server;
    std::string WebRoot() const { return Dir.Path + "/web"; }
    std::string Url(const std::string& path) const;
    bool Start(Seconds limit = Seconds(10));
    void Stop() { Server.Stop(); }
    std::string Config() const;  // the configuration for Port
    // Sets the ICY title of an MP3 mount; song is sent as raw bytes (percent-encoded).
    bool SetTitle(const std::string& mount, const std::string& song);
    // True once the mount has a source connected.
    bool WaitForMount(const std::string& mount, Seconds limit);
};

// How long the reconnect tests take a station off the air, in seconds: 10,
// or those listed in VELNOR_TEST_OUTAGES ("20,60") for a measurement by
// hand (run the test program itself: ctest's time limit is for the 10 s).
std::vector<double> OutagesToTest();

// The most connections the engine's reconnect schedule (engine/limits.h, at
// its default limits) allows in an outage of `seconds`: every pause at the
// shortest its spread allows, plus the try that finds the station back.
int MostReconnects(double seconds);

struct Recorder;

// How a station came back after `outage` seconds off the air, its source
// started again at `restarted`, `tries` connections made meanwhile: waits
// (10 s at most) for the sound, prints the figures and returns what falls
// short ("" when nothing): sound within 2 s of the start, the tries within
// the schedule's bound (MostReconnects) and about one a second from the
// drop (a listener hears up to 6 s more after the stop: Icecast's burst on
// connect keeps it up to 4 s behind, and the end's grace is 1.5 s).
std::string JudgeComeback(Recorder& recorder, Clock::time_point restarted, double outage,
                          int tries);

// A TCP relay on a loopback port of its own to a server on 127.0.0.1:target,
// counting the connections made through it: put before a server whose
// clients' connections a test counts. Every wait inside is bounded.
struct CountingRelay {
    explicit CountingRelay(int target);
    ~CountingRelay();
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;
    std::string Url(const std::string& path) const;
    int Port = 0;
    std::atomic<int> Connections{0};  // accepted so far

private:
    void Accept();
    void Pump(int client);
    int target_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> pumps_;
};
inline constexpr char SourcePassword[] = "vvsource";
inline constexpr char AdminPassword[] = "vvadmin";

// An ffmpeg source client sending a generated tone (-re) to a mount.
// codec: "mp3" (128k), "vorbis", "opus", "aac".
Process StartToneSource(const Icecast& server, const std::string& mount, const std::string& codec,
                        int frequency = 440, const std::string& logPath = "");

// StartToneSource until the mount is on air: ffmpeg gives up when its first
// connection fails, which a busy machine sometimes makes it do, so it gets
// three goes of `limit` each. false when the mount never came up.
bool StartToneOnAir(Icecast& server, const std::string& mount, const std::string& codec,
                    int frequency, const std::string& logPath, Process* source,
                    Seconds limit = Seconds(6));

// The bytes of a 128 kbit/s MP3 of a 440 Hz tone, `seconds` long
// (Mp3BytesPerSecond), made in folder; empty when ffmpeg failed.
std::string MakeToneMp3(const std::string& folder, int seconds);
inline constexpr size_t Mp3BytesPerSecond = 16000;
inline constexpr char Mp3Head[] = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";

// Scripts of a ScriptServer (loopback.h) for an MP3 of MakeToneMp3. A
// server that answers each connection only after `late`, with all of mp3:
ScriptServer::Script LateMp3(const std::string& mp3, std::chrono::milliseconds late);
// A stream that drops: its first connection gets firstBytes of mp3 and
// ends; every later one is answered after `late`, with all of it.
ScriptServer::Script DroppingMp3(const std::string& mp3, size_t firstBytes,
                                 std::chrono::milliseconds late);

// A chained Ogg Vorbis file: `tracks` logical streams of `seconds` each, each
// with its own ARTIST/TITLE ("Artist N", "Track N") and tone. Returns its path.
std::string MakeChainedOgg(const std::string& folder, int tracks, int seconds);

// A tone in a usual format, rate and channel count, made by ffmpeg.
struct ToneFile {
    std::string Path;   // "/mp3-22050-2.mp3": the file's name, and its path on a server
    std::string Codec;  // "mp3", "vorbis", "aac"
    int Rate;
    int Channels;
    std::string ContentType;
    std::string Bytes;  // empty when ffmpeg could not make it
};
// Files of `seconds` of a tone in each: MP3 at 8, 22.05, 32, 44.1 and 48
// kHz; Ogg Vorbis at 8 to 192 kHz, 6 channels too; AAC in ADTS at 8 to 96
// kHz, 6 channels too (mono and stereo between).
std::vector<ToneFile> MakeToneFiles(const std::string& folder, double seconds);
// A loopback server's handler that sends each file whole at its path, as a
// stream without a length.
LoopbackServer::Handler ServeToneFiles(const std::vector<ToneFile>& files);

// Sends a file to a mount as a source client, evenly paced over playSeconds
// (a chained Ogg file stays one connection, so listeners see the chain).
Process StartFileSource(const Icecast& server, const std::string& mount, const std::string& file,
                        double playSeconds, const std::string& contentType,
                        const std::string& logPath = "");

// PulseAudio as root with a null sink "vvtest" and an anonymous unix socket.
// Start() also points this process at it (PULSE_SERVER, HOME, XDG_RUNTIME_DIR).
struct Pulse {
    TempDir Dir;
    Process Server;
    std::string Socket() const { return Dir.Path + "/pulse.sock"; }
    std::map<std::string, std::string> ClientEnv() const;
    // The start of a command that runs a client of this server as nobody
    // (some players refuse root), with home as its home and runtime folder.
    std::vector<std::string> AsNobody(const std::string& home) const;
    bool Start(Seconds limit = Seconds(10));
    void Stop() { Server.Stop(); }
};

// Records the null sink's monitor through parec and keeps, for every 10 ms
// chunk, its arrival time and its peak level, while the recording runs.
struct Recorder {
    struct Chunk {
        Clock::time_point At;
        int Peak;  // largest |sample| of the chunk, 0..32768
    };
    Process Parec;
    int Fd = -1;
    std::thread Reader;
    std::mutex Lock;
    std::vector<Chunk> Chunks;
    std::atomic<bool> Done{false};

    bool Start(const Pulse& pulse);
    void Stop();
    ~Recorder() { Stop(); }

    // Chunks louder than this are sound; the tones used are far above it.
    static constexpr int SoundPeak = 300;
    // Arrival time of the first sound chunk after from, if any.
    std::optional<Clock::time_point> FirstSoundAfter(Clock::time_point from);
    // Waits until a sound chunk arrives after from; false when limit passes.
    bool WaitForSound(Clock::time_point from, Seconds limit);
    // Share (0..1) of 10 ms slots in [from, to) holding sound.
    double SoundShare(Clock::time_point from, Clock::time_point to);
    // Largest peak in [from, to).
    int PeakBetween(Clock::time_point from, Clock::time_point to);
    // Waits until 100 ms pass without sound; false when limit passes first.
    bool WaitForQuiet(Seconds limit);
    // The silences (runs of chunks without sound, in the order of the
    // sample stream) in [from, to) of at least shortest: where each began,
    // as seconds after from, and how long it lasted.
    struct Silence {
        double StartS;
        std::chrono::milliseconds Length;
    };
    std::vector<Silence> Silences(Clock::time_point from, Clock::time_point to,
                                  std::chrono::milliseconds shortest);
};

// "at 2.31 s for 450 ms, ...", for a failure message.
std::string DescribeSilences(const std::vector<Recorder::Silence>& silences);

// Resident memory (VmRSS) and CPU time (user + system) of a process.
long ResidentKiB(pid_t pid);
double CpuSeconds(pid_t pid);

// The processes of a process group but those named in skip (the wrappers
// that start a program, such as runuser or env), for figures of a program
// that may start helpers of its own.
std::vector<pid_t> GroupProcesses(pid_t group, const std::vector<std::string>& skip);

}  // namespace vvtest
