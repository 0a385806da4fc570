// The server's side of the line framing against the client's, on the same raw
// bytes: both cut a line into the same fields with the same text (the client
// holding CP1251 what the server holds as UTF-8), what the server encodes the
// client reads back unchanged, and an appearance the server accepts is one the
// client reads with the same values.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "gfx/txt.h"
#include "net/net_line.h"
#include "net/session.h"
#include "protocol.h"

// A code point as the client stores it (its decoder's mapping).
static char client_byte(char32_t c) {
    if (c < 0x80) return (char)c;
    if (c >= 0x410 && c <= 0x44F) return (char)(c - 0x350);
    for (int b = 0x80; b < 0xC0; b++)
        if (txt_cp1251_to_unicode((unsigned char)b) == c) return (char)b;
    return '?';
}

static std::string as_client(const std::string& utf8) {
    std::string out;
    for (char32_t c : proto::utf8_to_u32(utf8)) out.push_back(client_byte(c));
    return out;
}

static void check_same_split(const std::string& raw) {
    proto::Fields server = proto::decode_line(raw);
    FUZZ_CHECK(!server.empty() && (int)server.size() <= proto::MAX_IN_FIELDS);
    char line[NET_IN_LINE_SIZE];
    int chars = net_decode_utf8(line, sizeof line, raw.data(), (int)raw.size());
    if (chars >= NET_IN_LINE_SIZE - 1) return;  // the client cuts the line at 2047 characters
    char* fields[NET_IN_FIELDS_MAX];
    int count = net_split_line(raw.data(), (int)raw.size(), line, sizeof line, fields, NET_IN_FIELDS_MAX);
    FUZZ_CHECK(count == (int)server.size());
    for (int i = 0; i < count; i++) {
        std::string s = as_client(server[i]);
        // A NUL ends the client's field early; the server's field keeps going.
        if (std::memchr(s.data(), 0, s.size())) s.resize(std::strlen(s.c_str()));
        FUZZ_CHECK(s == fields[i]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string raw((const char*)data, size);
    check_same_split(raw);

    // Server out, client in: the decoded fields go back out and arrive unchanged.
    proto::Fields fields = proto::decode_line(raw);
    std::string line = proto::encode_line(fields);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    proto::Fields back = proto::decode_line(std::string_view(line).substr(0, line.size() - 1));
    FUZZ_CHECK(back.size() == fields.size());
    for (size_t i = 0; i < fields.size(); i++) FUZZ_CHECK(back[i] == fields[i]);
    check_same_split(line.substr(0, line.size() - 1));

    // Appearance: the server is the stricter reader.
    std::string normalised;
    if (proto::parse_appearance(raw, &normalised)) {
        Appearance a, b;
        FUZZ_CHECK(appearance_parse(raw.c_str(), &a) || std::memchr(raw.data(), 0, raw.size()));
        FUZZ_CHECK(appearance_parse(normalised.c_str(), &b));
        if (!std::memchr(raw.data(), 0, raw.size())) FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
    }

    // Truncation keeps whole characters.
    size_t keep = size ? data[0] % 32 : 0;
    std::string cut = proto::utf8_truncate(raw, keep);
    FUZZ_CHECK(cut.size() <= raw.size() && raw.compare(0, cut.size(), cut) == 0);
    FUZZ_CHECK(proto::utf8_length(cut) <= keep);
    return 0;
}
