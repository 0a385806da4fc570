#include "core/ini.h"

#include <cstdlib>

#include "core/base.h"
#include "platform/platform.h"

// A line of the text: [start, end) without the line break; next is where the following line starts.
struct IniLine {
    int start, end, next;
};

static IniLine line_at(const char* text, int len, int pos) {
    IniLine l = {pos, pos, pos};
    while (l.end < len && text[l.end] != '\n') l.end++;
    l.next = l.end < len ? l.end + 1 : len;
    if (l.end > l.start && text[l.end - 1] == '\r') l.end--;
    return l;
}

static int is_blank(char c) { return c == ' ' || c == '\t'; }

static void trim(const char* text, int* a, int* b) {
    while (*a < *b && is_blank(text[*a])) (*a)++;
    while (*b > *a && is_blank(text[*b - 1])) (*b)--;
}

// Case-insensitive comparison of text[a, b) with a NUL-terminated name.
static int span_eq(const char* text, int a, int b, const char* name) {
    int n = str_len(name);
    if (b - a != n) return 0;
    for (int i = 0; i < n; i++)
        if (cp1251_fold((unsigned char)text[a + i]) != cp1251_fold((unsigned char)name[i])) return 0;
    return 1;
}

// 1 when the line is a section header; its name span goes to *a, *b.
static int section_name(const char* text, const IniLine& l, int* a, int* b) {
    int s = l.start, e = l.end;
    trim(text, &s, &e);
    if (s >= e || text[s] != '[') return 0;
    int close = s + 1;
    while (close < e && text[close] != ']') close++;
    if (close >= e) return 0;
    *a = s + 1;
    *b = close;
    trim(text, a, b);
    return 1;
}

// 1 when the line is "key = value" for this key; the value span goes to *va, *vb.
static int key_line(const char* text, const IniLine& l, const char* key, int* va, int* vb) {
    int eq = l.start;
    while (eq < l.end && text[eq] != '=') eq++;
    if (eq >= l.end) return 0;
    int ka = l.start, kb = eq;
    trim(text, &ka, &kb);
    if (ka < kb && (text[ka] == ';' || text[ka] == '#')) return 0;
    if (!span_eq(text, ka, kb, key)) return 0;
    *va = eq + 1;
    *vb = l.end;
    trim(text, va, vb);
    if (*vb - *va >= 2 && (text[*va] == '"' || text[*va] == '\'') && text[*vb - 1] == text[*va]) {
        (*va)++;
        (*vb)--;
    }
    return 1;
}

// Locates the section and, within it, the first line of the key. *sec_end is where a
// new key of the section would go (after its last non-empty line), -1 when the section
// does not exist; found->start is -1 when the key does not exist.
static void locate(const char* text, int len, const char* section, const char* key, int* sec_end,
                   IniLine* found, int* va, int* vb) {
    *sec_end = -1;
    found->start = -1;
    int in_section = 0;
    for (int pos = 0; pos < len;) {
        IniLine l = line_at(text, len, pos);
        int a, b;
        if (section_name(text, l, &a, &b)) {
            in_section = span_eq(text, a, b, section);
            if (in_section && *sec_end < 0) *sec_end = l.next;
        } else if (in_section) {
            int s = l.start, e = l.end;
            trim(text, &s, &e);
            if (s < e) *sec_end = l.next;
            if (found->start < 0 && key_line(text, l, key, va, vb)) *found = l;
        }
        pos = l.next;
    }
}

int ini_find(const char* text, int len, const char* section, const char* key, char* out, int size) {
    int sec_end, va = 0, vb = 0;
    IniLine found;
    locate(text, len, section, key, &sec_end, &found, &va, &vb);
    if (found.start < 0) return 0;
    int n = vb - va;
    if (n > size - 1) n = size - 1;
    mem_copy(out, text + va, n);
    out[n] = 0;
    return 1;
}

// Appends [src, src + n) to out at *pos; 0 when it does not fit.
static int put(char* out, int cap, int* pos, const char* src, int n) {
    if (n < 0 || *pos + n > cap) return 0;
    mem_copy(out + *pos, src, n);
    *pos += n;
    return 1;
}

static int put_str(char* out, int cap, int* pos, const char* s) { return put(out, cap, pos, s, str_len(s)); }

// Ends the text's last line before more lines go after it; a last line that ends
// in a lone CR only needs its LF.
static int put_line_end(char* out, int cap, int* pos, const char* text, int end) {
    if (end == 0 || text[end - 1] == '\n') return 1;
    return put_str(out, cap, pos, text[end - 1] == '\r' ? "\n" : "\r\n");
}

static int put_key_line(char* out, int cap, int* pos, const char* key, const char* value) {
    return put_str(out, cap, pos, key) && put_str(out, cap, pos, "=") && put_str(out, cap, pos, value) &&
           put_str(out, cap, pos, "\r\n");
}

int ini_replace(const char* text, int len, const char* section, const char* key, const char* value,
                char* out, int cap) {
    int sec_end, va = 0, vb = 0, pos = 0;
    IniLine found;
    locate(text, len, section, key, &sec_end, &found, &va, &vb);
    if (found.start >= 0) {
        // Keep the line's own key spelling and spacing; only the value changes.
        int key_part = found.start;
        while (text[key_part] != '=') key_part++;
        int ok = put(out, cap, &pos, text, key_part + 1) && put_str(out, cap, &pos, value) &&
                 put(out, cap, &pos, text + found.end, len - found.end);
        return ok ? pos : -1;
    }
    if (sec_end >= 0) {
        int ok = put(out, cap, &pos, text, sec_end) && put_line_end(out, cap, &pos, text, sec_end);
        ok = ok && put_key_line(out, cap, &pos, key, value) && put(out, cap, &pos, text + sec_end, len - sec_end);
        return ok ? pos : -1;
    }
    int ok = put(out, cap, &pos, text, len) && put_line_end(out, cap, &pos, text, len);
    ok = ok && put_str(out, cap, &pos, "[") && put_str(out, cap, &pos, section) &&
         put_str(out, cap, &pos, "]\r\n") && put_key_line(out, cap, &pos, key, value);
    return ok ? pos : -1;
}

void ini_get_string(const char* path, const char* section, const char* key, const char* def, char* out,
                    int size) {
    char* text = (char*)mem_alloc(INI_MAX_FILE);
    int len = file_read(path, text, INI_MAX_FILE);
    if (len < 0 || !ini_find(text, len, section, key, out, size)) str_copy(out, def, size);
    mem_free(text);
}

int ini_get_int(const char* path, const char* section, const char* key, int def) {
    char value[32];
    ini_get_string(path, section, key, "", value, sizeof value);
    if (!value[0]) return def;
    char* end;
    long v = std::strtol(value, &end, 10);
    if (end == value) return 0;  // like the private-profile reader: no digits read as 0
    return (int)v;
}

int ini_write(const char* path, const IniEntry* entries, int count, int mode) {
    char* a = (char*)mem_alloc(INI_MAX_FILE);
    char* b = (char*)mem_alloc(INI_MAX_FILE);
    int len = file_read(path, a, INI_MAX_FILE);
    int ok = len < INI_MAX_FILE;  // a file we could not read whole is never rewritten
    if (len < 0) len = 0;
    for (int i = 0; ok && i < count; i++) {
        int n = ini_replace(a, len, entries[i].section, entries[i].key, entries[i].value, b, INI_MAX_FILE);
        if (n < 0) ok = 0;
        char* t = a;
        a = b;
        b = t;
        len = n;
    }
    if (ok) ok = plat_file_replace(path, a, len, mode);
    mem_free(a);
    mem_free(b);
    return ok;
}
