// The world server's web host for advertisement pictures on whatever a peer
// sends: the request reader and router on their own, then a whole connection to
// an in-process host (the request written, the peer's side half-closed). Every
// answer is one well-formed response, the host never hangs or crashes, and when
// the request is a GET of a published picture the client's own response reader
// takes exactly that picture's bytes out of the answer.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "log.h"
#include "net/fetch.h"
#include "webhost.h"

static asio::io_context* loop;
static WebHost* host;
static WebHost::Files files;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    log_set_level(LOG_ERROR);
    files["/ads/0123456789abcdef.vta"] = std::make_shared<const std::string>("VTA1 picture bytes \r\n\r\n end");
    files["/ads/fedcba9876543210.vta"] = std::make_shared<const std::string>(std::string(9000, 'x'));
    files["/ads/empty.vta"] = std::make_shared<const std::string>();
    loop = new asio::io_context(1);
    WebLimits limits;
    limits.request_timeout = 3;
    host = new WebHost(*loop, limits);
    std::string error;
    if (!host->start("127.0.0.1", 0, &error)) {
        std::fprintf(stderr, "web host: %s\n", error.c_str());
        std::abort();
    }
    host->publish(files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request((const char*)data, size);

    // What the host will make of it, from the pure functions.
    int expect = 0;
    std::shared_ptr<const std::string> body;
    HttpRequest req;
    size_t end = http_head_end(request);
    if (end != std::string::npos) {
        FUZZ_CHECK(end <= request.size());
        if (end <= WebLimits().max_request_bytes) {
            expect = http_parse_request_line(std::string_view(request).substr(0, end), &req)
                         ? http_route(req, files, &body)
                         : 400;
            FUZZ_CHECK(expect == 200 || expect == 400 || expect == 404 || expect == 405);
            if (expect == 200) FUZZ_CHECK(files.count(req.target) == 1 && body);
        }
    }

    int fd = fuzz_connect_loopback(host->port());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    size_t sent = 0;
    bool eof = false;
    std::string answer;
    char buf[16384];
    while (!eof || host->open_connections() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the web host neither answered nor closed within 6 s\n");
            std::abort();
        }
        if (sent < size) {
            ssize_t w = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (w > 0) sent += (size_t)w;
            if (w < 0 && errno != EAGAIN) sent = size;
            if (sent == size) shutdown(fd, SHUT_WR);
        } else if (size == 0 && sent == 0) {
            shutdown(fd, SHUT_WR);
            sent = 1;
        }
        loop->run_for(std::chrono::milliseconds(1));
        while (!eof) {
            ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r > 0) {
                answer.append(buf, (size_t)r);
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof = true;
            break;
        }
    }
    close(fd);

    // A peer that stops before the blank line gets no answer; everyone else exactly one.
    if (answer.empty()) return 0;
    FUZZ_CHECK(answer.compare(0, 9, "HTTP/1.0 ") == 0);
    int status = std::atoi(answer.c_str() + 9);
    if (expect) FUZZ_CHECK(status == expect);
    else FUZZ_CHECK(status == 431 || status == 400);
    if (status == 200 && req.method == "GET") {
        std::string copy = answer;
        int n = fetch_take_body(&copy[0], (int)copy.size());
        FUZZ_CHECK(n == (int)body->size());
        FUZZ_CHECK(copy.compare(0, (size_t)n, *body) == 0);
    }
    return 0;
}
