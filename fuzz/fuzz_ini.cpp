// The INI reader and writer over arbitrary file text: lookups stay inside the
// text and the caller's buffer, rewrites stay inside theirs, and after a rewrite
// of a plain key the file reads that value back and every other key of the
// section as before.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/base.h"
#include "core/ini.h"
#include "fuzz_support.h"

// Names and values the settings code writes: one line, no INI punctuation, no
// surrounding blanks or quotes.
static int plain_name(const std::string& s) {
    if (s.empty() || s[0] == ' ' || s[0] == '\t' || s.back() == ' ' || s.back() == '\t') return 0;
    for (char c : s)
        if (c == 0 || c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == ';' || c == '#') return 0;
    return 1;
}

static int plain_value(const std::string& s) {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s.back() == ' ' || s.back() == '\t')) return 0;
    if (!s.empty() && (s[0] == '"' || s[0] == '\'')) return 0;
    for (char c : s)
        if (c == 0 || c == '\r' || c == '\n') return 0;
    return 1;
}

static int find(const std::string& text, const std::string& section, const std::string& key, std::string* value) {
    char out[256];
    int found = ini_find(text.data(), (int)text.size(), section.c_str(), key.c_str(), out, sizeof out);
    if (found) *value = out;
    return found;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string section = in.ConsumeRandomLengthString(24);
    std::string key = in.ConsumeRandomLengthString(24);
    std::string other = in.ConsumeRandomLengthString(24);
    std::string value = in.ConsumeRandomLengthString(48);
    int out_size = in.ConsumeIntegralInRange<int>(1, 80);
    std::string text = in.ConsumeRemainingBytesAsString();

    char* file = (char*)fuzz_block((const uint8_t*)text.data(), text.size());
    int len = (int)text.size();

    // Lookup into a buffer of exactly out_size bytes.
    char* out = (char*)std::malloc((size_t)out_size);
    if (ini_find(file, len, section.c_str(), key.c_str(), out, out_size))
        FUZZ_CHECK(std::memchr(out, 0, (size_t)out_size) != nullptr);
    std::free(out);

    // Rewrite into a buffer that may be too small: -1, or a length inside it.
    int cap = len + out_size;
    char* small = (char*)std::malloc((size_t)cap);
    int n = ini_replace(file, len, section.c_str(), key.c_str(), value.c_str(), small, cap);
    FUZZ_CHECK(n == -1 || (n >= 0 && n <= cap));
    std::free(small);

    // With room to spare: the value reads back and the other key keeps its value.
    if (plain_name(section) && plain_name(key) && plain_value(value)) {
        int big_cap = len + (int)(section.size() + key.size() + value.size()) + 16;
        char* big = (char*)std::malloc((size_t)big_cap);
        n = ini_replace(file, len, section.c_str(), key.c_str(), value.c_str(), big, big_cap);
        FUZZ_CHECK(n >= 0 && n <= big_cap);
        std::string after(big, (size_t)n), got;
        FUZZ_CHECK(find(after, section, key, &got));
        FUZZ_CHECK(got == value.substr(0, 255));
        if (plain_name(other)) {
            std::string old_other, new_other;
            int had = find(text, section, other, &old_other);
            int has = find(after, section, other, &new_other);
            char a[256], b[256];
            std::snprintf(a, sizeof a, "%s", key.c_str());
            std::snprintf(b, sizeof b, "%s", other.c_str());
            int same_key = 0;
            if (std::strlen(a) == std::strlen(b)) {
                same_key = 1;
                for (size_t i = 0; a[i]; i++)
                    if (cp1251_fold((unsigned char)a[i]) != cp1251_fold((unsigned char)b[i])) same_key = 0;
            }
            if (!same_key) {
                FUZZ_CHECK(had == has);
                if (had) FUZZ_CHECK(old_other == new_other);
            }
        }
        std::free(big);
    }
    std::free(file);
    return 0;
}
