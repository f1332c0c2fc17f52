// A tiny HTTP server on 127.0.0.1 and a free port, run on a thread of the
// test process. Each accepted connection gets its request read and passed to
// the handler, whose answer (raw bytes) is sent before the connection closes.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoopbackServer {
    // Gets the request head and returns the raw response; setting *silent
    // instead holds the connection open without a word until the server stops.
    using Handler = std::function<std::string(const std::string& request, bool* silent)>;

    // After the answer is sent, More is asked for further bytes again and
    // again (round 0, 1, ...) until it gives none, the client goes away or
    // the server stops: for bodies that never end or come a byte at a time.
    using More = std::function<std::string(const std::string& request, size_t round)>;

    explicit LoopbackServer(Handler handler, More more = nullptr)
        : handler_(std::move(handler)), more_(std::move(more)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;  // the system picks a free port
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Every wait is bounded so the destructor always gets the thread back.
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request = ReadHead(client);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            bool silent = false;
            std::string response = handler_(request, &silent);
            if (silent) {
                while (!stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else if (SendAll(client, response) && more_) {
                for (size_t round = 0; !stop_; ++round) {
                    std::string bytes = more_(request, round);
                    if (bytes.empty() || !SendAll(client, bytes))
                        break;
                }
            }
            close(client);
        }
    }

    std::string ReadHead(int client) {
        std::string head;
        char buffer[4096];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline && !stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        return head;
    }

    // False when the client went away or the server is stopping; a client
    // that stops reading never holds the server past its stop.
    bool SendAll(int client, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            if (stop_)
                return false;
            pollfd p{client, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n =
                send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    Handler handler_;
    More more_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A whole HTTP/1.1 response with a Content-Length.
inline std::string HttpResponse(const std::string& status, const std::string& body,
                                const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// The request's path: the second word of its first line.
inline std::string RequestPath(const std::string& request) {
    size_t start = request.find(' ');
    if (start == std::string::npos)
        return {};
    size_t end = request.find(' ', start + 1);
    return request.substr(start + 1, end - start - 1);
}

// A port on which nothing listens: bound, then released.
inline int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}
