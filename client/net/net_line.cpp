// Line framing. Sections: sending (CP1251 -> UTF-8, escapes, limits);
// receiving (UTF-8 -> CP1251, splitting, unescaping); the send and receive paths.
#include "net/net_line.h"

#include <cstdint>

#include "core/base.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/session.h"

// ---- sending -------------------------------------------------------------------

// One CP1251 field as UTF-8, stopping once NET_UTF8_FIELD_STOP bytes are produced.
static int field_to_utf8(const char* field, unsigned char* out) {
    int n = 0;
    // The limit is tested only between characters, so a three-byte one starting at 1019 ends at
    // 1022, still inside the NET_UTF8_SCRATCH buffer, and no sequence is cut in half.
    for (const unsigned char* s = (const unsigned char*)field; *s && n < NET_UTF8_FIELD_STOP; s++) {
        uint32_t c = txt_cp1251_to_unicode(*s);
        if (c < 0x80) {
            out[n++] = (unsigned char)c;
        } else if (c < 0x800) {
            out[n++] = (unsigned char)(0xC0 | (c >> 6));
            // For example U+0410 becomes D0 90: 0x410 >> 6 is 0x10, and its low six bits are 0x10
            // too.
            out[n++] = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (unsigned char)(0xE0 | (c >> 12));
            out[n++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    return n;
}

// Returns 0 for a byte that needs no escape. Bytes of multi-byte UTF-8 sequences are all 0x80 or
// above, so testing byte by byte cannot split a character.
static char escape_letter(unsigned char c) {
    switch (c) {
    case '\\': return '\\';
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return 0;
    }
}

int net_frame_line(const char* const* fields, int count, char* out, int cap) {
    // Demanding the full line size here lets the loops below write without bounds checks: at most
    // 2045 bytes of content, seven separators and the LF make 2053.
    if (count < 1 || cap < NET_OUT_LINE_SIZE) return 0;
    if (count > NET_OUT_FIELDS_MAX) count = NET_OUT_FIELDS_MAX;
    unsigned char utf8[NET_UTF8_SCRATCH];
    int len = 0;
    for (int i = 0; i < count; i++) {
        // Written even when the content limit is already reached, so later fields arrive empty
        // instead of missing and keep their positions.
        if (i > 0) out[len++] = '\t';
        int n = fields[i] ? field_to_utf8(fields[i], utf8) : 0;
        // An escape pair is written whole, so the content may end one byte past the limit.
        for (int k = 0; k < n && len < NET_LINE_CONTENT_MAX; k++) {
            char e = escape_letter(utf8[k]);
            if (e) {
                out[len++] = '\\';
                out[len++] = e;
            } else {
                out[len++] = (char)utf8[k];
            }
        }
    }
    out[len++] = '\n';
    return len;
}

// ---- receiving -----------------------------------------------------------------

static unsigned char code_to_cp1251(uint32_t c) {
    // NUL becomes a space as well, so no decoded character can end a field early.
    if (c < 0x20 && c != '\t') return ' ';
    if (c < 0x80) return (unsigned char)c;
    // U+0410..U+044F lie in one run at 0xC0..0xFF; 0x44F - 0x350 is 0xFF. Other non-ASCII codes
    // need the search below.
    if (c >= 0x410 && c <= 0x44F) return (unsigned char)(c - 0x350);
    for (int b = 0x80; b < 0xC0; b++)
        if (txt_cp1251_to_unicode((unsigned char)b) == c) return (unsigned char)b;
    return '?';
}

int net_decode_utf8(char* dst, int capacity, const char* src, int length) {
    if (capacity < 1) return 0;
    const unsigned char* s = (const unsigned char*)src;
    int i = 0, n = 0;
    while (i < length && n < capacity - 1) {
        unsigned char b = s[i];
        int left = length - i - 1;  // bytes after the lead byte
        uint32_t c;
        int used = 1;
        int known = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0 && left >= 1) {
            c = ((uint32_t)(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
            used = 2;
        } else if ((b & 0xF0) == 0xE0 && left >= 2) {
            c = ((uint32_t)(b & 0x0F) << 12) | ((uint32_t)(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            used = 3;
        } else if ((b & 0xF8) == 0xF0) {
            known = 0;
            // A whole four-byte sequence yields a single '?'; one cut off by the end of the input
            // yields a '?' for each remaining byte.
            used = left >= 3 ? 4 : 1;
        } else {
            known = 0;
        }
        dst[n++] = known ? (char)code_to_cp1251(c) : '?';
        i += used;
    }
    dst[n] = 0;
    return n;
}

static char unescape_letter(char c) {
    switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    default: return c;
    }
}

int net_split_line(const char* raw, int len, char* line, int cap, char** fields, int max_fields) {
    if (len > 0 && raw[len - 1] == '\r') len--;
    int n = net_decode_utf8(line, cap, raw, len);
    int count = 1;
    fields[0] = line;
    int w = 0;
    // Unescaping in place works because w never passes r: each step writes one character and reads
    // one or two.
    for (int r = 0; r < n; r++) {
        char c = line[r];
        if (c == '\t') {
            line[w++] = 0;
            if (count >= max_fields) return count;  // the rest of the line is ignored
            fields[count++] = line + w;
        } else if (c == '\\' && r + 1 < n) {
            // The escaped character is consumed here, so a TAB made from "\t" stays inside its
            // field and does not split it. An unknown letter just loses its backslash, and a lone
            // backslash at the very end is kept.
            line[w++] = unescape_letter(line[++r]);
        } else {
            line[w++] = c;
        }
    }
    line[w] = 0;
    return count;
}

int32_t net_field_int(const char* s) {
    int negative = *s == '-';
    if (negative) s++;
    uint32_t v = 0;
    // Unsigned arithmetic keeps the wrap well defined: "4294967295" reads as -1.
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10u + (uint32_t)(*s - '0');
    return (int32_t)(negative ? 0u - v : v);
}

// ---- send and receive paths (main thread) ----------------------------------------

static char out_line[NET_OUT_LINE_SIZE];
// Overwritten by the next received line, so a handler must copy any field it wants to keep.
static char in_line[NET_IN_LINE_SIZE];
static char* in_fields[NET_IN_FIELDS_MAX];

void net_send_fields(const char* const* fields, int count) {
    if (net_state() != NET_ONLINE) return;
    int len = net_frame_line(fields, count, out_line, sizeof out_line);
    // The queue copies the bytes, so out_line is free again on return.
    if (len > 0) net_queue_line(out_line, len);
}

void net_send(const char* command, const char* a1, const char* a2, const char* a3, const char* a4,
              const char* a5, const char* a6, const char* a7) {
    const char* fields[NET_OUT_FIELDS_MAX] = {command, a1, a2, a3, a4, a5, a6, a7};
    // Starts at 1, so the command field is sent even if it is null, as an empty field.
    int count = 1;
    while (count < NET_OUT_FIELDS_MAX && fields[count]) count++;
    net_send_fields(fields, count);
}

void net_receive_line(const char* raw, int len) {
    int count = net_split_line(raw, len, in_line, sizeof in_line, in_fields, NET_IN_FIELDS_MAX);
    // Handlers run inside this call and may send: replies are built in out_line, so the fields
    // stay readable afterwards, as on_err needs after forget_token. A handler may also stop the
    // connection, hence the state check in net_cut_lines after each line.
    net_dispatch(in_fields, count);
}
