// Real servers for end-to-end tests and benchmarks.
#include "tests/support/servers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/limits.h"

namespace vvtest {

namespace fs = std::filesystem;

// Runs the command through sh and polls for its end every 20 ms. Gives its exit status, or -1 when
// a signal ended it or the limit ran out. In the latter case the destructor stops the whole
// process group, so programs the shell started end with it.
int RunCommand(const std::string& command, Seconds limit) {
    Process child({"sh", "-c", command});
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < end) {
        int status = 0;
        const pid_t done = waitpid(child.Pid, &status, WNOHANG);
        if (done == child.Pid) {
            // The child is reaped here, so its number may be given to another process. With -1 the
            // destructor sends no signals.
            child.Pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;  // the Process destructor ends it
}

/* Process */

namespace {

// The environment with env laid over it, built before fork: the child of a
// threaded process may only call async-signal-safe functions.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
    // A map holds one value per name, so a variable in env replaces the inherited one instead of
    // standing beside it. Entries without '=' are dropped.
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [name, value] : env)
        all[name] = value;
    std::vector<std::string> merged;
    for (auto& [name, value] : all)
        merged.push_back(name + "=" + value);
    return merged;
}

// The argv form that exec wants: pointers into the strings' own buffers, closed by a null pointer.
// The strings must outlive the result and stay unchanged, since a reallocation would leave the
// pointers dangling.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts argv in a process group of its own, with /dev/null as input. Gives the pid, or -1 when
// fork fails; a failed chdir or exec shows only later, as exit status 127. The caller keeps out
// and err and closes them itself.
pid_t Spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int out,
            int err, const std::string& cwd) {
    std::vector<std::string> environment = MergedEnvironment(env);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(environment);
    // Close-on-exec is not copied by dup2, so the started program keeps descriptors 0, 1 and 2 but
    // not the originals they came from.
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leads a new group whose number is its pid. Process::Stop relies on this when
        // it signals -Pid to reach the child's own children too.
        setpgid(0, 0);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        // glibc looks the program up in the PATH of this process, not in the one within envp. The
        // call returns only on failure.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in);
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const std::string& logPath,
                 const std::string& cwd) {
    // Appending lets several runs share one log, as the retry loops below do, and keeps output and
    // errors, which use the same descriptor, from overwriting each other.
    const int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    Pid = Spawn(argv, env, out, out, cwd);
    close(out);
}

Process::~Process() {
    Stop();
}

// Ownership of the child moves with Pid. The source is left at -1, so only one object signals and
// reaps it.
Process::Process(Process&& other) noexcept : Pid(other.Pid) {
    other.Pid = -1;
}

// The process held so far is stopped before the other is taken over. In "x = Process(...)" the new
// child is already running by then, so callers whose new child needs a port or mount of the old
// one call Stop first.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Stop();
        Pid = other.Pid;
        other.Pid = -1;
    }
    return *this;
}

// Asks without blocking and also reaps: once the child has ended, ExitCode is set and Pid becomes
// -1, so a later Stop does nothing. Code that needs the pid must read it before this returns
// false.
bool Process::Running() {
    if (Pid <= 0)
        return false;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        // Death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
        ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Asks the whole group to end with SIGTERM, waits up to limit for its leader, then sends SIGKILL.
// Does nothing if the child was already reaped, so calling it again is harmless. ExitCode is not
// set here.
void Process::Stop(Seconds limit) {
    if (Pid <= 0)
        return;
    kill(-Pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    int status = 0;
    while (Clock::now() < end) {
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            // The leader may end before its children do. The group number stays valid while a
            // member is left; with none left the call just fails.
            kill(-Pid, SIGKILL);  // leftovers of its group
            Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGKILL can't be caught or ignored, so the waitpid that follows may block without a limit of
    // its own.
    kill(-Pid, SIGKILL);
    waitpid(Pid, &status, 0);
    Pid = -1;
}

/* Icecast */

std::string Icecast::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port) + path;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:port.
std::vector<std::string> ListeningInodes(int port) {
    std::vector<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    char local[64];
    char state[8];
    char inode[32];
    // Fields are split at blanks, and tx:rx and tr:when count as one each. Address, state and
    // inode are kept; a line that doesn't yield all three is passed over.
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), "%*s %63s %*s %7s %*s %*s %*s %*s %*s %31s", local, state,
                        inode) != 3)
            continue;
        char expected[32];
        std::snprintf(expected, sizeof expected, "0100007F:%04X", port);
        if (std::string(state) == "0A" && std::string(local) == expected)
            inodes.push_back(inode);
    }
    return inodes;
}

// Tells whether this very process holds the listening socket, by finding the socket's inode among
// its open descriptors. A plain connection test would also succeed against a stranger on the same
// port. A reaped process has pid -1, for which /proc has no entry, so the answer is false.
bool Listens(int port, pid_t pid) {
    const std::vector<std::string> inodes = ListeningInodes(port);
    if (inodes.empty())
        return false;
    // With an error code the directory iterator comes out empty instead of throwing when the
    // process is already gone.
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        for (const std::string& inode : inodes)
            if (target == "socket:[" + inode + "]")
                return true;
    }
    return false;
}

}  // namespace

bool Icecast::Start(Seconds limit) {
    fs::create_directories(Dir.Path + "/log");
    fs::create_directories(WebRoot());
    // As root Icecast drops to nobody, which must write its logs.
    RunCommand("chown -R nobody:nogroup '" + Dir.Path + "/log'");
    // The port picked free may be bound by another test before Icecast
    // binds it, and Icecast then ends: it starts again on another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Port has to be set before Config runs, which writes it into the file. That is why the
        // configuration is written anew for each attempt.
        Port = FreePort();
        WriteFile(Dir.Path + "/icecast.xml", Config());
        Server =
            Process({"icecast2", "-c", Dir.Path + "/icecast.xml"}, {}, Dir.Path + "/icecast.out");
        // The wait also ends when Icecast exits, so a lost port costs little time. Listens is then
        // asked again to tell the two outcomes apart.
        WaitUntil(limit, [&] { return Listens(Port, Server.Pid) || !Server.Running(); });
        if (Listens(Port, Server.Pid))
            return true;
        Server.Stop();
    }
    return false;
}

std::string Icecast::Config() const {
    std::ostringstream config;
    config << "<icecast>\n"
              "  <limits><clients>50</clients><sources>10</sources><queue-size>524288</queue-size>"
              "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
              "<source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>"
              "<burst-size>65535</burst-size></limits>\n"
              "  <authentication><source-password>"
           << SourcePassword << "</source-password><admin-user>admin</admin-user><admin-password>"
           << AdminPassword
           << "</admin-password></authentication>\n"
              "  <hostname>127.0.0.1</hostname>\n"
              "  <listen-socket><port>"
           << Port
           << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
              "  <fileserve>1</fileserve>\n"
              "  <paths><basedir>"
           << Dir.Path << "</basedir><logdir>" << Dir.Path << "/log</logdir><webroot>" << WebRoot()
           << "</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
              "  "
              "<logging><accesslog>access.log</accesslog><errorlog>error.log</"
              "errorlog><loglevel>3</loglevel>"
              "</logging>\n"
              "  "
              "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></"
              "changeowner>"
              "</security>\n"
              "</icecast>\n";
    return config.str();
}

// Sets the song title through Icecast's admin interface. True means that curl got an answer below
// 400, since -f turns error statuses into a failing exit code.
bool Icecast::SetTitle(const std::string& mount, const std::string& song) {
    std::string encoded;
    char hex[4];
    // Bytes outside letters, digits, '-', '.' and '_' become %XX: a space gives %20, and the two
    // UTF-8 bytes of é give %C3%A9. A quote becomes %27, so the title can't end the shell's
    // quoting below. The unsigned type keeps bytes from 0x80 up from turning negative, which
    // isalnum doesn't accept.
    for (unsigned char c : song) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    const std::string url = "http://admin:" + std::string(AdminPassword) +
                            "@127.0.0.1:" + std::to_string(Port) +
                            "/admin/metadata?mount=" + mount + "&mode=updinfo&song=" + encoded;
    return RunCommand("curl -sf -o /dev/null --max-time 5 '" + url + "'", Seconds(10)) == 0;
}

bool WaitForListener(int port, pid_t pid, Seconds limit) {
    return WaitUntil(limit, [&] { return Listens(port, pid); });
}

// Puts a TLS listener in front of a plain server on the loopback. cert is a path without its
// ending; ".pem" and ".key" are added. Gives the port, or 0 after three failed attempts. The front
// lives as long as *front, and stopping that also ends the children socat forks for its
// connections.
int StartTlsFront(const std::string& cert, int backend, Process* front) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = FreePort();
        *front = Process({"socat",
                          "OPENSSL-LISTEN:" + std::to_string(port) +
                              ",bind=127.0.0.1,reuseaddr,fork,cert=" + cert + ".pem,key=" + cert +
                              ".key,verify=0",
                          "TCP:127.0.0.1:" + std::to_string(backend)});
        // socat that found its port taken ends at once.
        WaitUntil(Seconds(5), [&] { return Listens(port, front->Pid) || !front->Running(); });
        if (Listens(port, front->Pid))
            return port;
        front->Stop();
    }
    return 0;
}

// Polls the mount until a listener would get status 200. A live stream doesn't end by itself, so
// curl is cut off after a second and exits with an error; the pipeline's result is grep's, which
// sees the status that curl prints even then.
bool Icecast::WaitForMount(const std::string& mount, Seconds limit) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    // A mount with a source answers 200 to a HEAD-like short GET; without one 404.
    const std::string command = "curl -s -o /dev/null --max-time 1 -r 0-0 -w '%{http_code}' " +
                                Url(mount) + " | grep -q 200";
    while (Clock::now() < end) {
        if (RunCommand(command, Seconds(3)) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Reads outage lengths in seconds from a comma-separated variable. atof gives 0 for text that
// isn't a number, so such items drop out along with zero and negative ones: "5,x,60" yields 5 and
// 60. If nothing is left, one outage of 10 s is tested.
std::vector<double> OutagesToTest() {
    std::vector<double> outages;
    if (const char* listed = std::getenv("VELNOR_TEST_OUTAGES")) {
        std::istringstream in(listed);
        for (std::string item; std::getline(in, item, ',');)
            if (const double seconds = std::atof(item.c_str()); seconds > 0)
                outages.push_back(seconds);
    }
    if (outages.empty())
        outages.push_back(10);
    return outages;
}

// The largest number of connections the retry schedule permits during an outage. It plays the
// schedule through with each pause at its shortest: if the spread were 20 percent, a pause of 1000
// ms would count as 0.8 s. The count starts at 1, so an outage of no length still allows one
// connection.
int MostReconnects(double seconds) {
    const EngineLimits limits;
    const double spread = 1.0 - RetrySpreadPercent / 100.0;
    double at = 0;
    double backoff = 0;
    int tries = 1;
    while (at < seconds) {
        double pause = limits.FirstRetryMs / 1000.0;
        // A young outage is retried at a fixed pause. After that the pause starts at BackoffMs and
        // doubles each time until LongestRetryMs caps it.
        if (at >= limits.YoungOutageMs / 1000.0) {
            backoff = backoff == 0 ? limits.BackoffMs / 1000.0
                                   : std::min(backoff * 2, limits.LongestRetryMs / 1000.0);
            pause = backoff;
        }
        at += pause * spread;
        ++tries;
    }
    return tries;
}

// Judges how playback came back after an outage. An empty result means success; otherwise the text
// lists what failed, late sound and a wrong number of connections being checked independently.
std::string JudgeComeback(Recorder& recorder, Clock::time_point restarted, double outage,
                          int tries) {
    if (!recorder.WaitForSound(restarted, Seconds(10)))
        return "no sound within 10 s of the source's start";
    // The optional can be dereferenced because WaitForSound has just found such a chunk, and the
    // recorder only ever appends to its chunks.
    const double late = Seconds(*recorder.FirstSoundAfter(restarted) - restarted).count();
    std::printf(
        "off the air %.0f s: sound %.2f s after the source started again, %d connections "
        "meanwhile\n",
        outage, late, tries);
    std::string failed;
    if (late >= 2.0)
        failed += "sound " + std::to_string(late) + " s after the source's start; ";
    if (tries > MostReconnects(outage))
        failed += std::to_string(tries) + " connections, more than the schedule allows; ";
    // Lower bound for the connections, with 6 s of allowance and 1.2 s per try: an outage of 60 s
    // needs (60 - 6) / 1.2 = 45, one of 10 s needs 3. Below 6 s the bound is zero or negative and
    // can't fail.
    if (tries < static_cast<int>((outage - 6) / 1.2))
        failed += "only " + std::to_string(tries) + " connections: not tried once a second; ";
    return failed;
}

// Listens on a loopback port of the kernel's choice: sin_port stays 0 for bind, and getsockname
// reads the chosen port back. The socket is listening before the thread starts, so clients can
// connect as soon as the constructor returns.
CountingRelay::CountingRelay(int target) : target_(target) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 16) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        Port = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

// The order matters. The flag ends both kinds of loop within about one poll timeout. The acceptor
// is joined first because it alone adds to pumps_, which can then be walked without the lock. The
// listener is closed last, when nobody polls it any more.
CountingRelay::~CountingRelay() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& pump : pumps_)
        pump.join();
    close(listener_);
}

std::string CountingRelay::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(Port) + path;
}

void CountingRelay::Accept() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timeout of 50 ms is what lets the thread notice stop_ when no client comes.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            continue;
        // Counted before the target is contacted, so an attempt made while the target is down
        // counts as well.
        ++Connections;
        std::lock_guard<std::mutex> guard(lock_);
        pumps_.emplace_back([this, client] { Pump(client); });
    }
}

// Copies bytes both ways until either side closes or the relay stops.
void CountingRelay::Pump(int client) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(target_));
    // If the target refuses, the loop is skipped and the client's connection is closed without an
    // answer.
    bool open = connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char buffer[16384];
    while (open && !stop_) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(ends, 2, 50) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            // Hang-ups and errors are read too: read then gives 0 or -1, which ends the relay.
            // Skipping them would make poll return at once again and again.
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
            const int to = ends[1 - i].fd;
            // End of data on one side ends both directions; there is no half-closed state.
            open = n > 0;
            // Sends the whole block before anything else is read: if 10000 of 16384 bytes go out,
            // the next round sends the other 6384. Waiting for room in steps of 50 ms keeps a
            // receiver that doesn't read from holding up the destructor.
            for (ssize_t sent = 0; open && sent < n && !stop_;) {
                pollfd room{to, POLLOUT, 0};
                if (poll(&room, 1, 50) <= 0)
                    continue;
                // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
                // end the test program. MSG_DONTWAIT is needed because POLLOUT promises some room,
                // not room for the whole rest, and a blocking send would not see stop_.
                const ssize_t m = send(to, buffer + sent, static_cast<size_t>(n - sent),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                open = m > 0 || (m < 0 && errno == EAGAIN);
                // A failed send gives -1, which must not move the position back.
                sent += std::max<ssize_t>(m, 0);
            }
        }
    }
    close(server);
    close(client);
}

// Starts ffmpeg sending an endless sine tone to the mount. -re makes it read at playing speed, as
// a live source would; without it the tone would go out as fast as it can be encoded. Returns
// without waiting for the mount to be up, which StartToneOnAir adds.
Process StartToneSource(const Icecast& server, const std::string& mount, const std::string& codec,
                        int frequency, const std::string& logPath) {
    std::vector<std::string> argv = {
        "ffmpeg",
        "-hide_banner",
        "-loglevel",
        "error",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100"};
    std::string type;
    if (codec == "mp3") {
        argv.insert(argv.end(), {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"});
        type = "audio/mpeg";
    } else if (codec == "vorbis") {
        argv.insert(argv.end(), {"-ac", "2", "-c:a", "libvorbis", "-b:a", "96k", "-f", "ogg"});
        type = "application/ogg";
    } else if (codec == "opus") {
        // Opus doesn't encode at 44.1 kHz, so the tone is resampled to 48 kHz.
        argv.insert(argv.end(),
                    {"-ac", "2", "-ar", "48000", "-c:a", "libopus", "-b:a", "64k", "-f", "ogg"});
        type = "audio/ogg";
    } else {  // aac
        argv.insert(argv.end(), {"-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts"});
        type = "audio/aac";
    }
    // Each packet goes out at once, as a streaming encoder sends it.
    argv.insert(argv.end(), {"-flush_packets", "1", "-content_type", type,
                             "icecast://source:" + std::string(SourcePassword) +
                                 "@127.0.0.1:" + std::to_string(server.Port) + mount});
    return Process(argv, {}, logPath);
}

// Starts a tone source and waits until its mount answers, with up to three attempts of limit each.
// On success *source is the running encoder and must be kept while the tone is needed; on failure
// it has been stopped.
bool StartToneOnAir(Icecast& server, const std::string& mount, const std::string& codec,
                    int frequency, const std::string& logPath, Process* source, Seconds limit) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        *source = StartToneSource(server, mount, codec, frequency, logPath);
        if (server.WaitForMount(mount, limit))
            return true;
        // Stopped before the next round so that the old source doesn't still hold the mount when
        // the new one connects.
        source->Stop();
    }
    return false;
}

// Writes a 440 Hz tone into folder and gives the file's bytes, or an empty string if ffmpeg fails
// or takes over 60 s. At 128 kbit/s a second of sound is about 16000 bytes, which helps in
// choosing firstBytes for DroppingMp3.
std::string MakeToneMp3(const std::string& folder, int seconds) {
    const std::string path = folder + "/tone.mp3";
    if (RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100:duration=" +
                       std::to_string(seconds) + " -ac 2 -c:a libmp3lame -b:a 128k '" + path + "'",
                   Seconds(60)) != 0)
        return {};
    return ReadFile(path);
}

ScriptServer::Script LateMp3(const std::string& mp3, std::chrono::milliseconds late) {
    // The script holds its own copy of the bytes, so it can run after the caller's string is gone.
    // Nothing is sent if Pause returns false.
    return [mp3, late](ScriptServer& self, int, const std::string&, int client) {
        if (self.Pause(late) && self.Send(client, Mp3Head))
            self.Send(client, mp3);
    };
}

ScriptServer::Script DroppingMp3(const std::string& mp3, size_t firstBytes,
                                 std::chrono::milliseconds late) {
    // Connection number 0 gets the head and the first firstBytes at once, then the script returns.
    // Later connections wait for late and then get the whole file from its start. substr stops at
    // the end of the data, so a firstBytes beyond it sends everything.
    return [mp3, firstBytes, late](ScriptServer& self, int number, const std::string&, int client) {
        if (number > 0 && !self.Pause(late))
            return;
        if (self.Send(client, Mp3Head))
            self.Send(client, number == 0 ? mp3.substr(0, firstBytes) : mp3);
    };
}

std::string MakeChainedOgg(const std::string& folder, int tracks, int seconds) {
    const std::string chained = folder + "/chained.ogg";
    std::string parts;
    // Each part has its own pitch and title, so a change of track can be heard and read: part 1 is
    // 360 Hz and "Track 1", part 2 is 420 Hz and "Track 2".
    for (int i = 1; i <= tracks; ++i) {
        const std::string part = folder + "/part" + std::to_string(i) + ".ogg";
        RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=" +
                       std::to_string(300 + 60 * i) +
                       ":sample_rate=44100:duration=" + std::to_string(seconds) +
                       " -ac 2 -c:a libvorbis -b:a 64k -metadata ARTIST='Artist " +
                       std::to_string(i) + "' -metadata TITLE='Track " + std::to_string(i) + "' '" +
                       part + "'",
                   Seconds(60));
        parts += " '" + part + "'";
    }
    // Ogg files laid end to end are one chained stream.
    RunCommand("cat" + parts + " > '" + chained + "'");
    return chained;
}

// Makes one tone file for each combination in the table. Path serves both as the name below folder
// and as the request path in ServeToneFiles, for example "/mp3-44100-2.mp3".
std::vector<ToneFile> MakeToneFiles(const std::string& folder, double seconds) {
    struct Kind {
        const char* Codec;
        int Rate;
        int Channels;
    };
    const Kind kinds[] = {
        {"mp3", 8000, 1},     {"mp3", 22050, 2},     {"mp3", 32000, 1},    {"mp3", 44100, 2},
        {"mp3", 48000, 2},    {"vorbis", 8000, 1},   {"vorbis", 22050, 2}, {"vorbis", 48000, 6},
        {"vorbis", 96000, 2}, {"vorbis", 192000, 2}, {"aac", 8000, 1},     {"aac", 22050, 2},
        {"aac", 44100, 2},    {"aac", 48000, 6},     {"aac", 96000, 2},
    };
    std::vector<ToneFile> files;
    for (const Kind& k : kinds) {
        const std::string codec = k.Codec;
        const char* extension = codec == "mp3" ? ".mp3" : codec == "vorbis" ? ".ogg" : ".aac";
        ToneFile file{"/" + codec + "-" + std::to_string(k.Rate) + "-" +
                          std::to_string(k.Channels) + extension,
                      codec,
                      k.Rate,
                      k.Channels,
                      codec == "mp3"      ? "audio/mpeg"
                      : codec == "vorbis" ? "audio/ogg"
                                          : "audio/aac",
                      {}};
        const std::string options = codec == "mp3"      ? "-c:a libmp3lame -b:a 64k"
                                    : codec == "vorbis" ? "-c:a libvorbis -q:a 3"
                                                        : "-c:a aac -b:a 96k -f adts";
        const std::string path = folder + file.Path;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.2f", seconds);
        // If ffmpeg fails, the entry stays in the list with empty Bytes, so a caller can tell
        // which combination is missing.
        if (RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:"
                       "sample_rate=" +
                           std::to_string(k.Rate) + ":duration=" + duration + " -ac " +
                           std::to_string(k.Channels) + " " + options + " '" + path + "'",
                       Seconds(60)) == 0)
            file.Bytes = ReadFile(path);
        files.push_back(file);
    }
    return files;
}

LoopbackServer::Handler ServeToneFiles(const std::vector<ToneFile>& files) {
    // The handler keeps a copy of the files and may outlive the caller's vector. The answer has no
    // Content-Length, so its body ends where the connection closes.
    return [files](const std::string& request, bool*) {
        for (const ToneFile& file : files)
            if (RequestPath(request) == file.Path)
                return "HTTP/1.0 200 OK\r\nContent-Type: " + file.ContentType + "\r\n\r\n" +
                       file.Bytes;
        return HttpResponse("404 Not Found", "");
    };
}

namespace {

// Standard Base64 with padding, needed for the Authorization header of StartFileSource. Three
// bytes become four digits of six bits: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives
// "TQ==".
std::string Base64(const std::string& text) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        // Without the casts a byte from 0x80 up would be negative where char is signed, and its
        // sign bits would spoil the other digits.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// Child side of StartFileSource: only system calls, everything prepared.
[[noreturn]] void PaceFile(int port, const std::string& request, const std::string& data,
                           double bytesPerSecond) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        _exit(1);
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        _exit(1);
    char answer[512];
    // Waits for the server's answer before sending sound. That something arrived is enough; the
    // status in it isn't looked at.
    if (read(fd, answer, sizeof answer) <= 0)
        _exit(1);  // "HTTP/1.0 200 OK"
    constexpr size_t Step = 1024;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t sent = 0; sent < data.size();) {
        const size_t n = std::min(Step, data.size() - sent);
        if (write(fd, data.data() + sent, n) != static_cast<ssize_t>(n))
            _exit(1);
        sent += n;
        // Sleep until this much of the file is due.
        const double due = static_cast<double>(sent) / bytesPerSecond;
        // Each deadline is counted from the start, not from the previous write, so small delays
        // don't add up. At 16000 bytes/s, 24576 bytes are due after 1.536 s; with a start at 5.7 s
        // that gives 6 s and 1236000000 ns, which the carry below turns into 7 s and 236000000 ns.
        timespec at = start;
        at.tv_sec += static_cast<time_t>(due);
        at.tv_nsec += static_cast<long>((due - static_cast<double>(static_cast<long>(due))) * 1e9);
        // clock_nanosleep rejects a nanosecond part of a full second or more and would return
        // without sleeping.
        if (at.tv_nsec >= 1000000000L) {
            at.tv_sec += 1;
            at.tv_nsec -= 1000000000L;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    // _exit skips the destructors and output buffers that fork copied from the test program;
    // running them here would act on the parent's behalf.
    _exit(0);
}

}  // namespace

// Sends a file to the mount as a source client, spread evenly so that it lasts playSeconds: 160000
// bytes over 10 s go out at 16000 bytes/s. It forks without exec, so file, request and rate are
// made ready before the fork.
Process StartFileSource(const Icecast& server, const std::string& mount, const std::string& file,
                        double playSeconds, const std::string& contentType, const std::string&) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string request = "SOURCE " + mount + " HTTP/1.0\r\nAuthorization: Basic " +
                                Base64(std::string("source:") + SourcePassword) +
                                "\r\nContent-Type: " + contentType + "\r\nIce-Public: 0\r\n\r\n";
    const double rate = static_cast<double>(data.size()) / playSeconds;
    Process source;
    source.Pid = fork();
    if (source.Pid == 0) {
        // Process::Stop signals the group -Pid, so this child has to lead a group just like those
        // from Spawn.
        setpgid(0, 0);
        PaceFile(server.Port, request, data, rate);
    }
    return source;
}

/* Pulse */

std::vector<std::string> Pulse::AsNobody(const std::string& home) const {
    // The front part of a command line that runs a program as nobody against this sound server;
    // the caller appends the program and its arguments. The variables are set by env after the
    // change of user.
    return {"runuser",
            "-u",
            "nobody",
            "--",
            "env",
            "HOME=" + home,
            "XDG_RUNTIME_DIR=" + home,
            "PULSE_SERVER=unix:" + Socket()};
}

std::map<std::string, std::string> Pulse::ClientEnv() const {
    return {{"PULSE_SERVER", "unix:" + Socket()},
            {"HOME", Dir.Path + "/home"},
            {"XDG_RUNTIME_DIR", Dir.Path + "/run"}};
}

bool Pulse::Start(Seconds limit) {
    fs::create_directories(Dir.Path + "/home");
    fs::create_directories(Dir.Path + "/run");
    // A runtime directory is meant to be accessible to its owner alone.
    chmod((Dir.Path + "/run").c_str(), 0700);
    std::map<std::string, std::string> env = ClientEnv();
    env.erase("PULSE_SERVER");
    // -n leaves out the default configuration, so just the two modules named here are loaded: a
    // sink without hardware, whose monitor the Recorder listens to, and a socket. auth-anonymous
    // admits clients of other users, such as those started through AsNobody.
    Server =
        Process({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                 "--use-pid-file=no", "-L", "module-null-sink sink_name=vvtest", "-L",
                 "module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1"},
                env, Dir.Path + "/pulse.log");
    // Set in the test program itself so that RunCommand's children, like pactl below, and clients
    // within this process reach this server. setenv must not run while other threads read the
    // environment, so Start belongs before such threads.
    for (auto& [name, value] : ClientEnv())
        setenv(name.c_str(), value.c_str(), 1);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < end) {
        // Success shows that the socket answers and that the sink exists, and it also makes the
        // sink the default one for clients.
        if (RunCommand("pactl set-default-sink vvtest", Seconds(3)) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

/* Recorder */

bool Recorder::Start(const Pulse& pulse) {
    int pipeFds[2];
    // Close-on-exec keeps the pipe's write end out of other children. One that inherited it would
    // hold the pipe open after parec's end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Parec.Pid = Spawn({"parec", "-d", "vvtest.monitor", "--raw", "--format=s16le", "--rate=44100",
                       "--channels=2", "--latency-msec=10"},
                      pulse.ClientEnv(), pipeFds[1], devNull, "");
    // parec must hold the last write end, or the reader would never see the end of the stream.
    close(pipeFds[1]);
    close(devNull);
    Fd = pipeFds[0];
    Done = false;
    // This thread cuts the stream into 10 ms chunks and stores the arrival time and the peak of
    // each. The query methods work on that list alone; the samples are not kept.
    Reader = std::thread([this] {
        constexpr size_t ChunkBytes = 441 * 4;  // 10 ms of 16-bit stereo at 44.1 kHz
        std::vector<char> pending;
        char buffer[8192];
        while (!Done) {
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(Fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // All chunks completed by one read get the same time. A full buffer of 8192 bytes
            // holds four chunks of 1764 bytes, and the other 1136 bytes wait in pending for the
            // next read.
            const auto now = Clock::now();
            pending.insert(pending.end(), buffer, buffer + n);
            size_t used = 0;
            std::lock_guard<std::mutex> guard(Lock);
            while (pending.size() - used >= ChunkBytes) {
                int peak = 0;
                // Left and right samples are taken alike, so the peak is that of the louder
                // channel. Widening to int first matters for -32768, whose absolute value doesn't
                // fit in 16 bits.
                for (size_t i = used; i + 1 < used + ChunkBytes; i += 2) {
                    int16_t sample;
                    std::memcpy(&sample, &pending[i], 2);
                    peak = std::max(peak, std::abs(static_cast<int>(sample)));
                }
                Chunks.push_back({now, peak});
                used += ChunkBytes;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
        }
    });
    // parec is ready once its first (silent) chunks arrive.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (!Chunks.empty())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The flag and parec's end both bring the reader to a stop. It is joined before Fd is closed,
// since otherwise it might read from a descriptor that has been closed or given to something else.
// A second call finds nothing left to do.
void Recorder::Stop() {
    Done = true;
    Parec.Stop();
    if (Reader.joinable())
        Reader.join();
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
}

// Gives the arrival time of the first chunk louder than SoundPeak at or after from. It takes Lock
// itself, so it must not be called with Lock held.
std::optional<Clock::time_point> Recorder::FirstSoundAfter(Clock::time_point from) {
    std::lock_guard<std::mutex> guard(Lock);
    for (const Chunk& c : Chunks)
        if (c.At >= from && c.Peak > SoundPeak)
            return c.At;
    return std::nullopt;
}

bool Recorder::WaitForSound(Clock::time_point from, Seconds limit) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    while (Clock::now() < end) {
        if (FirstSoundAfter(from))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

double Recorder::SoundShare(Clock::time_point from, Clock::time_point to) {
    // parec delivers in bursts: count chunks by their place in the sample
    // stream, taking the chunks that arrived in the window.
    std::lock_guard<std::mutex> guard(Lock);
    long total = 0;
    long sound = 0;
    for (const Chunk& c : Chunks) {
        if (c.At < from || c.At >= to)
            continue;
        ++total;
        if (c.Peak > SoundPeak)
            ++sound;
    }
    // A window without chunks counts as having no sound and avoids a division by zero.
    return total ? static_cast<double>(sound) / static_cast<double>(total) : 0.0;
}

// The window includes from but not to, so adjoining windows never count a chunk twice. It gives 0
// if no chunk arrived, the same as for full silence.
int Recorder::PeakBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> guard(Lock);
    int peak = 0;
    for (const Chunk& c : Chunks)
        if (c.At >= from && c.At < to)
            peak = std::max(peak, c.Peak);
    return peak;
}

// Looks at one window of 100 ms after another until one has no peak above SoundPeak. A window in
// which no chunk arrived passes too, as its peak is 0.
bool Recorder::WaitForQuiet(Seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (PeakBetween(from, Clock::now()) <= SoundPeak)
            return true;
    }
    return false;
}

// Lists the silences of at least shortest within the window. Lengths come from counting chunks, 25
// in a row making 250 ms, because parec's bursts make arrival times too coarse. The start is an
// arrival time, in seconds after from.
std::vector<Recorder::Silence> Recorder::Silences(Clock::time_point from, Clock::time_point to,
                                                  std::chrono::milliseconds shortest) {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<Silence> found;
    long run = 0;  // silent chunks in a row so far
    Clock::time_point began{};
    auto close = [&] {
        const std::chrono::milliseconds length(run * 10);
        if (run > 0 && length >= shortest)
            found.push_back({std::chrono::duration<double>(began - from).count(), length});
        run = 0;
    };
    for (const Chunk& c : Chunks) {
        if (c.At < from || c.At >= to)
            continue;
        if (c.Peak > SoundPeak) {
            close();
        } else if (run++ == 0) {
            began = c.At;
        }
    }
    // Ends a silence that reaches to the end of the window, which no loud chunk has closed.
    close();
    return found;
}

// Formats the silences for a test message, such as "at 1.25 s for 250 ms, at 3.00 s for 40 ms", or
// "none" for an empty list.
std::string DescribeSilences(const std::vector<Recorder::Silence>& silences) {
    std::string text;
    char part[64];
    for (const Recorder::Silence& silence : silences) {
        std::snprintf(part, sizeof part, "%sat %.2f s for %lld ms", text.empty() ? "" : ", ",
                      silence.StartS, static_cast<long long>(silence.Length.count()));
        text += part;
    }
    return text.empty() ? "none" : text;
}

/* Process figures */

long ResidentKiB(pid_t pid) {
    // The line looks like "VmRSS:   1234 kB": strtol starts after the six characters of the label,
    // skips the blanks and stops before the unit. A process that is gone, or has no such line,
    // gives -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Lists the processes of a group, leaving out those whose name is in skip. For a child started by
// Process the group is its Pid.
std::vector<pid_t> GroupProcesses(pid_t group, const std::vector<std::string>& skip) {
    std::vector<pid_t> members;
    DIR* dir = opendir("/proc");
    if (!dir)
        return members;
    while (dirent* entry = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        // atoi gives 0 for entries of /proc that aren't processes, and getpgid gives -1 for one
        // that ended since the directory was read, so both are passed over.
        if (pid <= 0 || getpgid(pid) != group)
            continue;
        // The kernel cuts this name to 15 characters, and >> stops at the first blank, so entries
        // in skip must be written in that form.
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        comm >> name;
        if (std::find(skip.begin(), skip.end(), name) == skip.end())
            members.push_back(pid);
    }
    closedir(dir);
    return members;
}

// User and system time the process has used so far, over all its threads, or -1 if it is gone. To
// get the load over a period, take the difference of two calls.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold blanks or parentheses, so the
    // fields are counted from the last one. What follows is field 3, the state.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    // The kernel counts in clock ticks: with 100 ticks a second, 250 of user and 50 of system time
    // make 3.0 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace vvtest
