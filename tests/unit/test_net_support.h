// Loopback TCP fixtures for the network tests: a scripted line server and a
// scripted HTTP server, both on 127.0.0.1 with a port chosen by the system.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_os.h"

inline OsSocket loop_listen(int* port) { return os_listen_loopback(port); }

// A port on which nothing listens (bound once, then closed).
inline int loop_dead_port() {
    int port = 0;
    OsSocket s = loop_listen(&port);
    if (s != OS_NO_SOCKET) os_close(s);
    return port;
}

inline int wait_readable(OsSocket s, int ms) { return os_wait_readable(s, ms); }

// The world server's side of one connection, driven from the test's thread.
struct LineServer {
    OsSocket listen_fd = OS_NO_SOCKET, client = OS_NO_SOCKET;
    int port = 0;

    bool start() {
        listen_fd = loop_listen(&port);
        return listen_fd != OS_NO_SOCKET;
    }
    bool accept_client(int ms = 2000) {
        if (!wait_readable(listen_fd, ms)) return false;
        client = os_accept(listen_fd);
        return client != OS_NO_SOCKET;
    }
    void send_raw(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            int n = os_send(client, bytes.data() + off, bytes.size() - off);
            if (n <= 0) return;
            off += (size_t)n;
        }
    }
    // Everything that arrives within ms of silence.
    std::string receive(int ms = 200) {
        std::string out;
        char buf[4096];
        while (wait_readable(client, ms)) {
            int n = os_recv(client, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, (size_t)n);
        }
        return out;
    }
    // 1 when the client closed its end (a read gives 0 bytes).
    bool client_closed(int ms = 500) {
        char buf[4096];
        while (wait_readable(client, ms)) {
            int n = os_recv(client, buf, sizeof buf);
            if (n <= 0) return true;
        }
        return false;
    }
    void close_client() {
        if (client != OS_NO_SOCKET) os_close(client);
        client = OS_NO_SOCKET;
    }
    void stop() {
        close_client();
        if (listen_fd != OS_NO_SOCKET) os_close(listen_fd);
        listen_fd = OS_NO_SOCKET;
    }
    ~LineServer() { stop(); }
};

// A web host that answers each connection with the next scripted response
// (after reading the request); an empty response means: accept and stay silent.
struct HttpServer {
    OsSocket listen_fd = OS_NO_SOCKET;
    int port = 0;
    std::vector<std::string> responses;
    std::vector<std::string> requests;
    std::mutex lock;
    std::atomic<bool> running{false};
    std::thread thread;
    int drip_ms = 0;  // above 0: each response goes out one byte at a time, this far apart

    bool start(const std::vector<std::string>& script) {
        responses = script;
        listen_fd = loop_listen(&port);
        if (listen_fd == OS_NO_SOCKET) return false;
        running = true;
        thread = std::thread([this] { serve(); });
        return true;
    }
    void serve() {
        size_t next = 0;
        while (running) {
            if (!wait_readable(listen_fd, 50)) continue;
            OsSocket c = os_accept(listen_fd);
            if (c == OS_NO_SOCKET) continue;
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos && wait_readable(c, 1000)) {
                int n = os_recv(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, (size_t)n);
            }
            std::string resp = next < responses.size() ? responses[next] : std::string();
            next++;
            {
                std::lock_guard<std::mutex> hold(lock);
                requests.push_back(req);
            }
            if (resp.empty()) {
                while (running && !wait_readable(c, 50)) {
                }  // silent until the client gives up
            } else if (drip_ms > 0) {
                for (size_t i = 0; running && i < resp.size(); i++) {
                    if (os_send(c, resp.data() + i, 1) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(drip_ms));
                }
            } else {
                os_send(c, resp.data(), resp.size());
            }
            os_close(c);
        }
    }
    size_t request_count() {
        std::lock_guard<std::mutex> hold(lock);
        return requests.size();
    }
    void stop() {
        running = false;
        if (thread.joinable()) thread.join();
        if (listen_fd != OS_NO_SOCKET) os_close(listen_fd);
        listen_fd = OS_NO_SOCKET;
    }
    ~HttpServer() { stop(); }
};

inline std::string http_200(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body;
}

// Polls cond every millisecond for up to ms of real time (threads finishing, not timers).
template <class F>
static bool eventually(F cond, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}
