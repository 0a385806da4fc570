/*
 * Gives the other modules small helpers for text, memory, maths, random numbers, the heap and
 * files. Text helpers work in caller buffers whose size counts the terminator, so long results are
 * cut instead of overrunning. State is kept in two places only: one random generator word, which
 * every draw advances, and DataDir. data_dir_init has to run before data_path, which builds file
 * names on the folder it chose; with an empty DataDir those names are relative to the current
 * folder.
 */
#include "core/base.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// ---- strings ---------------------------------------------------------------

unsigned char cp1251_fold(unsigned char c) {
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDF)) return (unsigned char)(c + 0x20);
    // This letter lies outside the two contiguous ranges, and its lower case is only 0x10 away, so
    // it needs its own case.
    if (c == 0xA8) return 0xB8;
    return c;
}

int str_len(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

void str_copy(char* dst, const char* src, int size) {
    int i = 0;
    // Stops one short of size to keep room for the terminator: size 4 and "abcdef" give "abc" and
    // a zero in dst[3]. size must be at least 1, since the terminator is written regardless.
    while (i < size - 1 && src[i]) {
        dst[i] = src[i];
        i++;
    }
    dst[i] = 0;
}

void str_append(char* dst, const char* src, int size) {
    int n = str_len(dst);
    // Past this test size - n is at least 1, which str_copy needs.
    if (n >= size) return;
    str_copy(dst + n, src, size - n);
}

int str_eq(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

int str_eq_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = cp1251_fold((unsigned char)*a), y = cp1251_fold((unsigned char)*b);
        if (x != y) return 0;
        // x equals y here, so a zero means both strings ended together; a shorter string has
        // already failed the test above.
        if (!x) return 1;
    }
}

// ---- memory ----------------------------------------------------------------

void mem_fill(void* dst, int value, int count) {
    if (count > 0) std::memset(dst, value, (size_t)count);
}
void mem_copy(void* dst, const void* src, int count) {
    if (count > 0) std::memcpy(dst, src, (size_t)count);
}
void mem_move(void* dst, const void* src, int count) {
    if (count > 0) std::memmove(dst, src, (size_t)count);
}
int mem_compare(const void* a, const void* b, int count) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    // Bytes compare as unsigned, so 0xFF ranks above 0x01; a count of zero or less compares as
    // equal.
    for (int i = 0; i < count; i++)
        if (p[i] != q[i]) return (int)p[i] - (int)q[i];
    return 0;
}

// ---- maths -----------------------------------------------------------------

float math_sin(float a) { return std::sin(a); }
float math_cos(float a) { return std::cos(a); }
float math_sqrt(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }
float math_abs(float x) { return x < 0.0f ? -x : x; }
float math_atan2(float y, float x) { return std::atan2(y, x); }

int math_floor(float x) {
    int i = (int)x;
    // The cast truncates toward zero, so negative fractions need one step down: -2.5 becomes -2,
    // then -3, while -2.0 stays -2.
    if (x < 0.0f && (float)i != x) i--;
    return i;
}

float math_clamp(float x, float lo, float hi) {
    if (lo > x) return lo;
    if (x > hi) return hi;
    return x;
}

float math_lerp(float a, float b, float t) { return a + (b - a) * t; }

// ---- random numbers ----------------------------------------------------------

static uint32_t rng_word = 1;

// Zero would stay zero through every shift and xor in rng_next, so it is replaced by 1.
void rng_seed(uint32_t s) { rng_word = s ? s : 1; }

uint32_t rng_next(void) {
    uint32_t x = rng_word;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng_word = x;
    return x;
}

float rng_unit(void) { return (float)(rng_next() & 0xFFFF) / 65535.0f; }

uint32_t rng_state(void) { return rng_word; }

// ---- heap ------------------------------------------------------------------

void* mem_alloc(int size) {
    return std::calloc(size > 0 ? (size_t)size : 1, 1);
}

void mem_free(void* p) { std::free(p); }

// ---- whole files -------------------------------------------------------------

int file_read(const char* path, void* buf, int capacity) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    size_t n = capacity > 0 ? std::fread(buf, 1, (size_t)capacity, f) : 0;
    // The error flag has to be read before fclose, after which the stream no longer exists.
    int failed = std::ferror(f);
    std::fclose(f);
    if (failed) return 0;
    return (int)n;
}

int file_write(const char* path, const void* buf, int count) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    size_t n = count > 0 ? std::fwrite(buf, 1, (size_t)count, f) : 0;
    // fclose flushes buffered bytes, so a failed write may show up only here; its result counts as
    // much as the byte count.
    int closed = std::fclose(f) == 0;
    return (closed && (int)n == (count > 0 ? count : 0)) ? 1 : 0;
}

// ---- data folder -------------------------------------------------------------

char DataDir[PATH_SIZE];

void data_dir_init(void) {
    char path[PATH_SIZE];
    const char sep[2] = {PLAT_PATH_SEP, 0};
    if (plat_user_data_base(path, PATH_SIZE)) {
        int n = str_len(path);
        // The longest accepted base still fits: 239 + 1 separator + 10 letters is 250 characters,
        // within the 260-byte buffer.
        if (n >= 1 && n <= 239) {
            while (n > 1 && path[n - 1] == PLAT_PATH_SEP) path[--n] = 0;
            str_append(path, sep, PATH_SIZE);
            str_append(path, "VintraCity", PATH_SIZE);
            plat_make_dir(path);
            // The folder test decides, not the result of creating it, so a folder left by an
            // earlier run is accepted too.
            if (plat_is_dir(path)) {
                str_copy(DataDir, path, PATH_SIZE);
                return;
            }
        }
    }
    // Fallback: the executable's own folder; without one, the current folder.
    plat_exe_path(path, PATH_SIZE);
    // Ends as the index of the last separator: "/opt/game/client" with '/' gives 9, and cutting
    // there leaves "/opt/game".
    int cut = -1;
    for (int i = 0; path[i]; i++)
        if (path[i] == PLAT_PATH_SEP) cut = i;
    if (cut < 0) {
        DataDir[0] = 0;
        return;
    }
    path[cut] = 0;
    str_copy(DataDir, path, PATH_SIZE);
}

void data_path(char* dst, const char* name) {
    str_copy(dst, DataDir, PATH_SIZE);
    const char sep[2] = {PLAT_PATH_SEP, 0};
    // With an empty DataDir a leading separator would turn the relative name into one at the root.
    if (DataDir[0]) str_append(dst, sep, PATH_SIZE);
    str_append(dst, name, PATH_SIZE);
}
