// The "VTC/1" line protocol as the server speaks it: framing of lines, escaping of
// fields, the UTF-8 text rules, and the small text helpers the handlers share.
// Inside the server every field is valid UTF-8; raw bytes from a client are decoded
// with the same rules the client uses, so both sides read a line the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proto {

constexpr const char* VERSION = "VTC/1";
constexpr size_t MAX_LINE_BYTES = 16384;   // raw bytes before the LF; longer drops the sender
constexpr int MAX_IN_FIELDS = 24;          // from the 24th field on, TABs only end the 24th
constexpr int MAX_OUT_FIELDS = 24;         // the client splits at most this many fields
constexpr size_t MAX_OUT_CHARS = 2047;     // the client keeps this many decoded characters
constexpr int S_ENTRIES_PER_LINE = 22;     // fields 2..23 of one S line

using Fields = std::vector<std::string>;

// Incoming: one line without its LF (a CR before the LF is removed here). Malformed UTF-8
// gives '?' per offending byte (a 4-byte sequence one '?'), raw control bytes other than
// TAB become spaces, then the line is split at TABs and each field unescaped.
Fields decode_line(std::string_view raw);

// Outgoing: fields (UTF-8) escaped, TAB-separated, LF-terminated.
std::string encode_line(const Fields& fields);

// Builds one outgoing line field by field: line("OK").add("USER").add(7).str().
class Line {
 public:
  explicit Line(std::string_view command);
  Line& add(std::string_view field);
  Line& add(const char* field) { return add(std::string_view(field)); }
  Line& add(const std::string& field) { return add(std::string_view(field)); }
  Line& add(long long number);
  Line& add(int number) { return add(static_cast<long long>(number)); }
  Line& add(unsigned number) { return add(static_cast<long long>(number)); }
  Line& add(long number) { return add(static_cast<long long>(number)); }
  const std::string& str();  // appends the LF once
  operator const std::string&() { return str(); }

 private:
  std::string text_;
  bool done_ = false;
};

// ---- text helpers ----
std::u32string utf8_to_u32(std::string_view s);  // same decoding rules as decode_line, no splitting
std::string u32_to_utf8(std::u32string_view s);
size_t utf8_length(std::string_view s);          // characters of valid UTF-8
std::string utf8_truncate(std::string_view s, size_t max_chars);  // cut at a character boundary
char32_t fold_case(char32_t c);                  // A..Z, А..Я to lower case, Ё to ё
std::string fold_nick(std::string_view s);       // nick key: every character folded

// Strict decimal integer: optional "-", digits only, in [lo, hi]. False otherwise.
bool parse_int(std::string_view s, long long lo, long long hi, long long* out);

// Appearance text "sex.face.hairstyle.colour.clothing[.trousers]": five or six decimal
// numbers and nothing else, sex 1 or 2 and every part in its range (face 0..3, hairstyle
// 0..3, colour 0..4, clothing 0..5, trousers 0..3); normalised to six numbers on success.
bool parse_appearance(std::string_view text, std::string* normalised);

}  // namespace proto
