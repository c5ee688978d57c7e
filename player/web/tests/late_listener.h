// A server on 127.0.0.1 that begins to listen only a while after it is made, as a service that
// is still starting: a client's first connection finds nobody listening, one tried again later
// is answered. Each request gets the same body and the connection is closed after it. Windows
// sockets, in the test's own process.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A listener this late is reached by a request's second or third attempt.
constexpr DWORD LATE_LISTENER_DELAY_MS = 200;
// Longer than any test waits: a port where nobody listens.
constexpr DWORD NEVER_LISTENS_MS = 600000;
// How long a request to a port where nobody listens may take, with its further attempts.
constexpr ULONGLONG REFUSAL_ALLOWED_MS = 2000;

class LateListener {
public:
    LateListener(DWORD delay_ms, std::string body) : body_(std::move(body)) {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        port_ = free_port();
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, delay_ms] { serve(delay_ms); });
    }
    LateListener(const LateListener&) = delete;
    LateListener& operator=(const LateListener&) = delete;
    ~LateListener() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(stop_);
        if (started_) WSACleanup();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The requests answered so far, and the last of them (head and body).
    int answered() const { return answered_; }
    std::string last_request() const {
        std::lock_guard<std::mutex> lock(lock_);
        return last_request_;
    }

private:
    // A port nobody listens on now: the system's choice for a socket bound and closed again.
    static int free_port() {
        SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = loopback(0);
        int length = sizeof(address);
        int port = 0;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        closesocket(probe);
        return port;
    }

    static sockaddr_in loopback(int port) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void serve(DWORD delay_ms) {
        if (WaitForSingleObject(stop_, delay_ms) == WAIT_OBJECT_0) return;
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const sockaddr_in address = loopback(port_);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(listener, SOMAXCONN) == 0) {
            while (WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
                fd_set ready;
                FD_ZERO(&ready);
                FD_SET(listener, &ready);
                timeval step = {0, 50000};
                if (select(0, &ready, nullptr, nullptr, &step) != 1) continue;
                SOCKET client = accept(listener, nullptr, nullptr);
                if (client == INVALID_SOCKET) continue;
                answer(client);
                closesocket(client);
            }
        }
        closesocket(listener);
    }

    // Reads the request's head and the body its Content-Length announces, then answers.
    void answer(SOCKET client) {
        std::string request;
        char buffer[4096];
        size_t head_end = std::string::npos;
        size_t wanted = 0;
        while (head_end == std::string::npos || request.size() < head_end + 4 + wanted) {
            const int got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
            if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
                const size_t length = request.find("Content-Length: ");
                if (length != std::string::npos && length < head_end) wanted = std::stoul(request.substr(length + 16));
            }
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body_;
        {
            // Counted before the answer goes out, which the client may read at once.
            std::lock_guard<std::mutex> lock(lock_);
            last_request_ = request;
            ++answered_;
        }
        send(client, reply.data(), static_cast<int>(reply.size()), 0);
    }

    std::string body_;
    bool started_ = false;
    int port_ = 0;
    HANDLE stop_ = nullptr;
    std::atomic<int> answered_{0};
    mutable std::mutex lock_;
    std::string last_request_;
    std::thread thread_;
};
