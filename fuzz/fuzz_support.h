// Shared by the fuzz targets: a private folder for the run (removed at exit)
// and copies of the input into heap blocks of exactly the right size, so that
// AddressSanitizer sees any read past the end.
#pragma once

#include <ftw.h>
#include <unistd.h>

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
