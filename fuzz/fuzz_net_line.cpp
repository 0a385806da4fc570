// The receive side of the line framing on raw bytes: the UTF-8 decoder at
// every capacity, the splitter at every field limit, and the framing round
// trip (what net_frame_line sends, net_split_line reads back unchanged).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fuzz_support.h"
#include "gfx/txt.h"
#include "net/net_line.h"

// What a CP1251 field becomes after a trip over the wire: the unassigned 0x98
// travels as a space, control bytes other than TAB, LF and CR arrive as spaces.
static char wire_byte(unsigned char c) {
    if (c == 0x98) return ' ';
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return ' ';
    return (char)c;
}

static int utf8_size(unsigned char c) {
    uint32_t u = txt_cp1251_to_unicode(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

static void check_decoder(const uint8_t* data, size_t size) {
    int capacity = size ? 1 + data[0] % 40 : 1;
    for (int cap : {capacity, NET_IN_LINE_SIZE}) {
        char* dst = (char*)std::malloc((size_t)cap);
        int n = net_decode_utf8(dst, cap, (const char*)data, (int)size);
        FUZZ_CHECK(n >= 0 && n < cap);
        FUZZ_CHECK(dst[n] == 0);
        for (int i = 0; i < n; i++) {
            unsigned char c = (unsigned char)dst[i];
            FUZZ_CHECK(c != 0);
            FUZZ_CHECK(c >= 0x20 || c == '\t');  // control bytes never reach the dispatcher raw
        }
        FUZZ_CHECK(n <= (int)size);
        std::free(dst);
    }
}

static void check_splitter(const uint8_t* data, size_t size) {
    int max_fields = size ? 1 + data[size - 1] % NET_IN_FIELDS_MAX : NET_IN_FIELDS_MAX;
    char* line = (char*)std::malloc(NET_IN_LINE_SIZE);
    char** fields = (char**)std::malloc(sizeof(char*) * (size_t)max_fields);
    const char* raw = (const char*)fuzz_block(data, size);
    int count = net_split_line(raw, (int)size, line, NET_IN_LINE_SIZE, fields, max_fields);
    FUZZ_CHECK(count >= 1 && count <= max_fields);
    FUZZ_CHECK(fields[0] == line);
    for (int i = 0; i < count; i++) {
        FUZZ_CHECK(fields[i] >= line && fields[i] < line + NET_IN_LINE_SIZE);
        FUZZ_CHECK(std::memchr(fields[i], 0, (size_t)(line + NET_IN_LINE_SIZE - fields[i])) != nullptr);
        if (i > 0) FUZZ_CHECK(fields[i] > fields[i - 1]);
    }
    std::free((void*)raw);
    std::free(fields);
    std::free(line);
}

// Fields are the input cut at NUL bytes (at most 8); compared when no limit cut them.
static void check_round_trip(const uint8_t* data, size_t size) {
    const char* f[NET_OUT_FIELDS_MAX];
    char* text = fuzz_cstring(data, size);
    int count = 0;
    size_t at = 0;
    while (count < NET_OUT_FIELDS_MAX) {
        f[count++] = text + at;
        size_t n = std::strlen(text + at);
        if (at + n >= size) break;
        at += n + 1;
    }
    char* out = (char*)std::malloc(NET_OUT_LINE_SIZE);
    int len = net_frame_line(f, count, out, NET_OUT_LINE_SIZE);
    FUZZ_CHECK(len >= 1 && len <= NET_OUT_LINE_SIZE);
    FUZZ_CHECK(out[len - 1] == '\n');
    FUZZ_CHECK(std::memchr(out, '\n', (size_t)len - 1) == nullptr);
    FUZZ_CHECK(std::memchr(out, '\r', (size_t)len) == nullptr);

    int wire = count - 1, cut = 0;
    for (int i = 0; i < count; i++) {
        int u = 0;
        for (const unsigned char* s = (const unsigned char*)f[i]; *s; s++) {
            u += utf8_size(*s);
            wire += (*s == '\\' || *s == '\t' || *s == '\n' || *s == '\r') ? 2 : utf8_size(*s);
        }
        if (u > NET_UTF8_FIELD_STOP) cut = 1;
    }
    if (!cut && wire <= NET_LINE_CONTENT_MAX) {
        FUZZ_CHECK(len == wire + 1);
        char* line = (char*)std::malloc(NET_IN_LINE_SIZE);
        char* back[NET_IN_FIELDS_MAX];
        int got = net_split_line(out, len - 1, line, NET_IN_LINE_SIZE, back, NET_IN_FIELDS_MAX);
        FUZZ_CHECK(got == count);
        for (int i = 0; i < count; i++) {
            size_t n = std::strlen(f[i]);
            FUZZ_CHECK(std::strlen(back[i]) == n);
            for (size_t k = 0; k < n; k++) FUZZ_CHECK(back[i][k] == wire_byte((unsigned char)f[i][k]));
        }
        std::free(line);
    }
    std::free(out);
    std::free(text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_decoder(data, size);
    check_splitter(data, size);
    check_round_trip(data, size);
    return 0;
}
