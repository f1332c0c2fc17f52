// A loopback HTTP server for streams that misbehave on purpose: each
// connection is answered by a script the test gives, on a thread of its own,
// so a script may trickle bytes, hold the line or close early. The system
// picks the port; every wait inside ends when the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vvtest {

struct ScriptServer {
    // Answers connection number (from 0) whose request head is request; the
    // connection closes when the script returns.
    using Script = std::function<void(ScriptServer& server, int number, const std::string& request,
                                      int client)>;

    explicit ScriptServer(Script script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }

    ~ScriptServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : connections_)
            t.join();
        close(listener_);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Arrival time of every connection so far, in order.
    std::vector<std::chrono::steady_clock::time_point> Arrivals() {
        std::lock_guard<std::mutex> guard(lock_);
        return arrivals_;
    }

    // Sends all of data; false when the peer went away or the server stops.
    bool Send(int client, std::string_view data) {
        while (!data.empty()) {
            pollfd p{client, POLLOUT, 0};
            if (stop_)
                return false;
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t sent = send(client, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Waits for the given time; false when the server stops first.
    bool Pause(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            if (stop_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stop_;
    }

private:
    void Accept() {
        int number = 0;
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(lock_);
                arrivals_.push_back(std::chrono::steady_clock::now());
            }
            connections_.emplace_back([this, client, n = number++] {
                const std::string request = ReadHead(client);
                script_(*this, n, request, client);
                close(client);
            });
        }
    }

    std::string ReadHead(int client) {
        std::string head;
        char buffer[1024];
        while (!stop_ && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        return head;
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // acceptor thread, then the destructor
    std::mutex lock_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

}  // namespace vvtest
