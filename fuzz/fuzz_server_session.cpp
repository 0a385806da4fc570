// A whole client session fed to the world server as bytes: one loopback
// connection to an in-process World (its store in a temporary folder, the
// cheapest password hashing, no ambient residents, sign-in and chat limits out
// of the way, one advertisement on three surfaces), the input written, the client's side half-closed, and the event
// loop run until the server has closed the connection and forgotten the
// session. The server must neither crash nor hang on any input. The store and
// the accounts live on from one input to the next, as they do on a server.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "fuzz_support.h"
#include "log.h"
#include "store.h"
#include "world.h"

static asio::io_context* loop;
static Store* store;
static World* world;
static int port;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string dir = fuzz_temp_dir();
    log_set_level(LOG_ERROR);
    Config cfg;
    cfg.bind = "127.0.0.1";
    cfg.port = 0;
    cfg.data_dir = dir;
    cfg.motd = "";
    cfg.max_connections_per_address = 1000;
    cfg.pwhash_ops = 1;
    cfg.pwhash_mem_kb = 8;
    cfg.hash_threads = 1;
    cfg.auth_burst = 1000000;
    cfg.auth_refill_seconds = 0.001;
    cfg.login_fail_burst = 1000000;
    cfg.login_fail_refill_seconds = 0.001;
    cfg.chat_burst = 1000000;
    cfg.chat_refill_seconds = 0.001;
    cfg.residents = 0;
    cfg.weather_seed = 1;
    // One small picture of our own instead of the demo set (whose packing takes the
    // sanitized build many seconds); its web host on a free port.
    cfg.http_port = 0;
    cfg.ads_demo = "off";
    static const uint8_t picture[] = {'V', 'T', 'A', '1', 2, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0,
                                      0x20, 0x40, 0x80, 0, 0, 2, 0, 0, 0, 0x80, 0};
    std::string file = dir + "/ad.vta";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(picture, 1, sizeof picture, f) != sizeof picture || std::fclose(f) != 0) std::abort();
    AdConfig ad;
    ad.id = 1001;
    ad.file = file;
    ad.slots = {{"air_screen", 1}, {"air_screen", 2}, {"air_cart", 3}};
    ad.title = "fuzz";
    cfg.ads.push_back(ad);
    std::string error;
    if (!config_validate(cfg, &error)) {
        std::fprintf(stderr, "config: %s\n", error.c_str());
        std::abort();
    }
    loop = new asio::io_context(1);
    store = new Store();
    if (!store->open(cfg.data_dir + "/world.db", &error)) {
        std::fprintf(stderr, "store: %s\n", error.c_str());
        std::abort();
    }
    world = new World(*loop, cfg, *store);
    if (!world->start(&error)) {
        std::fprintf(stderr, "world: %s\n", error.c_str());
        std::abort();
    }
    port = world->port();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = fuzz_connect_loopback(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t sent = 0;
    bool half_closed = false, eof = false;
    char buf[65536];
    // The server's answers are read and dropped, so that it never stalls on output.
    while (!eof || world->online_count() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the server neither closed the connection nor forgot the session within 5 s\n");
            std::abort();
        }
        if (sent < size) {
            ssize_t w = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (w > 0) sent += (size_t)w;
            if (w < 0 && errno != EAGAIN) sent = size;  // the server already closed
        }
        if (sent == size && !half_closed) {
            shutdown(fd, SHUT_WR);
            half_closed = true;
        }
        loop->run_for(std::chrono::milliseconds(1));
        while (!eof) {
            ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r > 0) continue;
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof = true;
            break;
        }
    }
    close(fd);
    return 0;
}
