// Servers on 127.0.0.1 that a test starts on a port the system picks and
// stops again, run on threads of the test process: a small HTTP server
// answering each request from a handler, a server that runs a script per
// connection for streams that misbehave on purpose, and one that sends the
// start of an answer (or nothing) and holds the line. Every wait inside is
// bounded, so a destructor always gets its threads back. Free of any test
// framework so benchmarks use them too.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace vvtest {

// A loopback TCP port nobody listens on at the moment of the call.
int FreePort();

// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, Seconds limit);

// A whole HTTP/1.1 response with a Content-Length.
std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders = "");

// The request's path: the second word of its first line.
std::string RequestPath(const std::string& request);

// Each accepted connection gets its request read and passed to the handler,
// whose answer (raw bytes) is sent before the connection closes.
struct LoopbackServer {
    // Gets the request head and returns the raw response; setting *silent
    // instead holds the connection open without a word until the server stops.
    using Handler = std::function<std::string(const std::string& request, bool* silent)>;

    // After the answer is sent, More is asked for further bytes again and
    // again (round 0, 1, ...) until it gives none, the client goes away or
    // the server stops: for bodies that never end or come a byte at a time.
    using More = std::function<std::string(const std::string& request, size_t round)>;

    explicit LoopbackServer(Handler handler, More more = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string Url(const std::string& path) const;
    // Every request head so far, in order.
    std::vector<std::string> Requests();

private:
    void Run();

    Handler handler_;
    More more_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Each connection is answered by a script the test gives, on a thread of
// its own, so a script may trickle bytes, hold the line or close early.
struct ScriptServer {
    // Answers connection number (from 0) whose request head is request; the
    // connection closes when the script returns.
    using Script = std::function<void(ScriptServer& server, int number, const std::string& request,
                                      int client)>;

    explicit ScriptServer(Script script);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::string Url(const std::string& path) const;
    // Arrival time of every connection so far, in order.
    std::vector<Clock::time_point> Arrivals();
    // Sends all of data; false when the peer went away or the server stops.
    bool Send(int client, std::string_view data);
    // Waits for the given time; false when the server stops first.
    bool Pause(std::chrono::milliseconds wait);
    // True once the client has closed its end of the connection (what it
    // sent meanwhile is read and dropped).
    bool ClientClosed(int client);

private:
    void Accept();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // acceptor thread, then the destructor
    std::mutex lock_;
    std::vector<Clock::time_point> arrivals_;
};

// Accepts every connection, sends it start without reading the request,
// and then holds it open without a word, as a slow or stuck server does,
// until the server goes. With an empty start it never answers at all.
struct HoldingServer {
    explicit HoldingServer(std::string start = "");
    ~HoldingServer();
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    std::string Url(const std::string& path) const;
    int Port = 0;
    std::atomic<int> Accepted{0};  // connections taken so far

private:
    void Run();

    std::string start_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> clients_;  // the server's thread, then the destructor
};

}  // namespace vvtest
