// Shared by the fuzz targets: a private folder for the run (removed at exit)
// and copies of the input into heap blocks of exactly the right size, so that
// AddressSanitizer sees any read past the end.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char fuzz_dir[256];

static inline int fuzz_unlink(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

static inline void fuzz_remove_dir(void) {
    if (fuzz_dir[0]) nftw(fuzz_dir, fuzz_unlink, 16, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder for the run, removed at exit; on tmpfs when there is one, since the
// client's and the server's files are fsynced on every write.
static inline const char* fuzz_temp_dir(void) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::snprintf(fuzz_dir, sizeof fuzz_dir, "%s/vintra-fuzz-XXXXXX", base);
    if (!mkdtemp(fuzz_dir)) {
        std::perror("mkdtemp");
        std::abort();
    }
    atexit(fuzz_remove_dir);
    return fuzz_dir;
}

// The input as a NUL-terminated string in a block of exactly size + 1 bytes.
static inline char* fuzz_cstring(const uint8_t* data, size_t size) {
    char* s = (char*)std::malloc(size + 1);
    std::memcpy(s, data, size);
    s[size] = 0;
    return s;
}

static inline uint8_t* fuzz_block(const uint8_t* data, size_t size) {
    uint8_t* b = (uint8_t*)std::malloc(size ? size : 1);
    if (size) std::memcpy(b, data, size);
    return b;
}

// A failed property: print it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                            \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

// A loopback connection to port, non-blocking from the start: libFuzzer's timer signal
// must not interrupt a blocking connect.
static inline int fuzz_connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0 && errno != EINPROGRESS && errno != EINTR) {
        std::perror("connect");
        std::abort();
    }
    pollfd p = {fd, POLLOUT, 0};
    while (poll(&p, 1, 1000) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0 || !(p.revents & POLLOUT)) {
        std::fprintf(stderr, "connect: %s\n", std::strerror(err));
        std::abort();
    }
    return fd;
}
