// Loopback servers of the tests.
#include "tests/support/loopback.h"

#include "tests/support/loopback_socket.h"

namespace vvtest {

namespace {

// The request head, up to its empty line (64 KiB at most), read until the
// client stops sending, the server stops or the limit passes.
std::string ReadHead(int client, const std::atomic<bool>& stop, Seconds limit) {
    std::string head;
    char buffer[4096];
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    // The size is tested before a read, so the last piece may take the head past 65536 bytes, and
    // body bytes that arrive in the same piece as the empty line stay in it.
    while (!stop && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           Clock::now() < end) {
        // Waiting in short steps brings the loop back to stop and the time limit while the client
        // is quiet.
        if (!SocketReadable(client, 50))
            continue;
        const long n = SocketReceive(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    return head;
}

// False when the client went away or the server is stopping; a client
// that stops reading never holds the server past its stop.
bool SendAll(int client, std::string_view data, const std::atomic<bool>& stop) {
    while (!data.empty()) {
        if (stop)
            return false;
        if (!SocketWritable(client, 50))
            continue;
        const long n = SocketSend(client, data.data(), data.size());
        if (n < 0)
            return false;
        // A send may take only part: of 10 bytes with 4 sent, the last 6 go round again.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string UrlOf(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

int FreePort() {
    int port = 0;
    // The system picks the port, and closing the listener frees it again, so something else may
    // take it before the caller does.
    SocketClose(SocketListen(&port));
    return port;
}

bool WaitForPort(int port, Seconds limit) {
    return WaitUntil(limit, [port] { return SocketConnects(port); });
}

std::string HttpResponse(const std::string& status, const std::string& body,
                         const std::string& extraHeaders) {
    // Each line in extraHeaders must end with "\r\n", because the empty line that closes the head
    // follows directly. A body of "abc" gives Content-Length: 3.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

std::string RequestPath(const std::string& request) {
    size_t start = request.find(' ');
    if (start == std::string::npos)
        return {};
    size_t end = request.find(' ', start + 1);
    // For "GET /a HTTP/1.1" start is 3 and end is 6, so 2 characters from position 4 give "/a".
    // Without a second space the count is huge and substr takes the rest.
    return request.substr(start + 1, end - start - 1);
}

/* LoopbackServer */

LoopbackServer::LoopbackServer(Handler handler, More more)
    : handler_(std::move(handler)), more_(std::move(more)) {
    // Listening starts before the thread does, so port_ is set by the time Url can be called.
    listener_ = SocketListen(&port_);
    thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    // Joined before the listener closes, because Run still accepts on it.
    thread_.join();
    SocketClose(listener_);
}

std::string LoopbackServer::Url(const std::string& path) const {
    return UrlOf(port_, path);
}

std::vector<std::string> LoopbackServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Serves one client at a time: a silent answer or an endless more_ keeps later clients waiting.
void LoopbackServer::Run() {
    while (!stop_) {
        const int client = SocketAcceptSoon(listener_);
        if (client < 0)
            continue;
        const std::string request = ReadHead(client, stop_, Seconds(5));
        {
            // The lock covers only the append, so the handler may call Requests() itself. The
            // request is recorded before it is answered, so a client that has its answer finds it
            // listed.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        bool silent = false;
        const std::string response = handler_(request, &silent);
        if (silent) {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else if (SendAll(client, response, stop_) && more_) {
            for (size_t round = 0; !stop_; ++round) {
                const std::string bytes = more_(request, round);
                if (bytes.empty() || !SendAll(client, bytes, stop_))
                    break;
            }
        }
        SocketClose(client);
    }
}

/* ScriptServer */

ScriptServer::ScriptServer(Script script) : script_(std::move(script)) {
    listener_ = SocketListen(&port_);
    acceptor_ = std::thread([this] { Accept(); });
}

ScriptServer::~ScriptServer() {
    stop_ = true;
    // Joined first, as only the acceptor adds to connections_. The connection threads notice stop_
    // through ReadHead, Send and Pause, so a script must return once Send or Pause gives false, or
    // the joins below wait on it.
    acceptor_.join();
    for (std::thread& t : connections_)
        t.join();
    SocketClose(listener_);
}

std::string ScriptServer::Url(const std::string& path) const {
    return UrlOf(port_, path);
}

std::vector<Clock::time_point> ScriptServer::Arrivals() {
    std::lock_guard<std::mutex> guard(lock_);
    return arrivals_;
}

bool ScriptServer::Send(int client, std::string_view data) {
    return SendAll(client, data, stop_);
}

bool ScriptServer::Pause(std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    while (Clock::now() < end) {
        if (stop_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stop_;
}

bool ScriptServer::ClientClosed(int client) {
    char buffer[512];
    while (SocketReadable(client, 0)) {
        if (SocketReceive(client, buffer, sizeof buffer) <= 0)
            return true;
    }
    return false;
}

void ScriptServer::Accept() {
    int number = 0;
    while (!stop_) {
        const int client = SocketAcceptSoon(listener_);
        if (client < 0)
            continue;
        {
            std::lock_guard<std::mutex> guard(lock_);
            arrivals_.push_back(Clock::now());
        }
        // The number is taken on the acceptor thread, in order of arrival, so Arrivals()[n]
        // belongs to connection n even when the scripts overlap.
        connections_.emplace_back([this, client, n = number++] {
            // A script's client sends its head at once; only the stop ends
            // the wait for it.
            const std::string request = ReadHead(client, stop_, Seconds(3600));
            script_(*this, n, request, client);
            SocketClose(client);
        });
    }
}

/* HoldingServer */

HoldingServer::HoldingServer(std::string start) : start_(std::move(start)) {
    listener_ = SocketListen(&Port);
    thread_ = std::thread([this] { Run(); });
}

HoldingServer::~HoldingServer() {
    stop_ = true;
    // clients_ has no lock: it is read here only once the thread that fills it has ended.
    thread_.join();
    for (int c : clients_)
        SocketClose(c);
    SocketClose(listener_);
}

std::string HoldingServer::Url(const std::string& path) const {
    return UrlOf(Port, path);
}

void HoldingServer::Run() {
    while (!stop_) {
        const int client = SocketAcceptSoon(listener_);
        if (client < 0)
            continue;
        clients_.push_back(client);
        ++Accepted;
        // The request is not read: the answer's start goes out at once.
        if (!start_.empty())
            SendAll(client, start_, stop_);
    }
}

}  // namespace vvtest
