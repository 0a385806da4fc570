// Text module. Sections: code page; literal conversion.
#include "gfx/txt.h"

#include "core/base.h"

// ---- code page ---------------------------------------------------------------

// Bytes 0x80..0xBF of Windows-1251; 0x98 is unassigned and shown as a space.
static const uint16_t CP1251_HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0020, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

uint16_t txt_cp1251_to_unicode(unsigned char c) {
    if (c < 0x80) return c;
    if (c >= 0xC0) return (uint16_t)(c + 0x350);
    return CP1251_HIGH[c - 0x80];
}

int txt_unicode_to_cp1251(uint32_t code) {
    if (code < 0x80) return (int)code;
    if (code >= 0x410 && code <= 0x44F) return (int)(code - 0x350);
    for (int i = 0; i < 64; i++)
        if (CP1251_HIGH[i] == code && i != 0x18) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s; returns its length (at least 1) and the code
// point, or U+FFFD for a malformed one.
static int utf8_next(const unsigned char* s, uint32_t* code) {
    unsigned char c = s[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0) {
        *code = 0xFFFD;
        return 1;
    }
    uint32_t v = len == 1 ? c : (uint32_t)(c & (0x7F >> len));
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *code = 0xFFFD;
            return i;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    *code = v;
    return len;
}

int txt_utf8_to_cp1251(const char* utf8, char* out, int size) {
    const unsigned char* s = (const unsigned char*)utf8;
    int n = 0;
    while (*s && n < size - 1) {
        uint32_t code;
        s += utf8_next(s, &code);
        int b = txt_unicode_to_cp1251(code);
        out[n++] = (char)(b < 0 ? '?' : b);
    }
    out[n] = 0;
    return n;
}

// ---- literal conversion ---------------------------------------------------------

// Open-addressed by the literal's address. Capacities fit every literal of the
// program with room to spare; a full table returns the unconverted text.
const int LOCAL_SLOTS = 4096;
const int LOCAL_POOL = 256 * 1024;

static struct {
    const char* key[LOCAL_SLOTS];
    const char* value[LOCAL_SLOTS];
    char pool[LOCAL_POOL];
    int used;
} local_cache;

const char* txt_local(const char* utf8_literal) {
    uintptr_t h = ((uintptr_t)utf8_literal >> 3) * 2654435761u;
    for (int probe = 0; probe < LOCAL_SLOTS; probe++) {
        int i = (int)((h + (uintptr_t)probe) % LOCAL_SLOTS);
        if (local_cache.key[i] == utf8_literal) return local_cache.value[i];
        if (local_cache.key[i]) continue;
        int room = LOCAL_POOL - local_cache.used;
        int need = str_len(utf8_literal) + 1;  // CP1251 is never longer than UTF-8
        if (need > room) return utf8_literal;
        char* out = local_cache.pool + local_cache.used;
        local_cache.used += txt_utf8_to_cp1251(utf8_literal, out, need) + 1;
        local_cache.key[i] = utf8_literal;
        local_cache.value[i] = out;
        return out;
    }
    return utf8_literal;
}
