/*
 * Turns raw client lines into fields of UTF-8 text and fields back into escaped lines, and holds
 * the helpers for nicks, numbers and appearances. An incoming line is decoded to code points
 * first, so that cleaning, splitting and unescaping work on whole characters; each finished field
 * is then encoded as UTF-8 again. Outgoing text stays bytes throughout, and encode_line and Line
 * share append_escaped, so both escape alike.
 */
#include "protocol.h"

namespace proto {

// Decoding follows the client's decoder byte for byte, except that code points are kept
// instead of being reduced to the client's code page.
static size_t decode_one(const unsigned char* p, size_t left, char32_t* out) {
  unsigned char b = p[0];
  if (b < 0x80) {
    *out = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0 && left >= 2) {
    *out = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  // Three bytes carry at most 16 bits, so a decoded code point never exceeds U+FFFF: E2 82 AC
  // gives 0x2000 | 0x80 | 0x2C = U+20AC.
  if ((b & 0xF0) == 0xE0 && left >= 3) {
    *out = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  *out = U'?';
  if ((b & 0xF8) == 0xF0) return left >= 4 ? 4 : 1;
  return 1;
}

static char32_t clean_code_point(char32_t c) {
  if (c < 0x20 && c != U'\t') return U' ';
  if (c >= 0xD800 && c <= 0xDFFF) return U'?';  // lone surrogates are not text
  return c;
}

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    // decode_one uses up at least one byte and no more than are left, so the loop ends exactly at
    // the end of the text.
    i += decode_one(p + i, s.size() - i, &c);
    out.push_back(c);
  }
  return out;
}

static void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

Fields decode_line(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  std::u32string text = utf8_to_u32(raw);
  Fields fields;
  std::u32string field;
  size_t i = 0;
  while (i < text.size()) {
    // Cleaning comes before unescaping: a raw LF inside the line becomes a space, while the escape
    // "\n" below still puts a real line break into the field.
    char32_t c = clean_code_point(text[i]);
    if (c == U'\t') {
      if (int(fields.size()) + 1 < MAX_IN_FIELDS) {
        fields.push_back(u32_to_utf8(field));
        field.clear();
        i++;
        continue;
      }
      break;  // the 24th field ends here; the rest of the line is ignored
    }
    // A backslash before any other character gives that character, so "\\" is one backslash; as
    // the last character of the line it has nothing to escape and stays.
    if (c == U'\\' && i + 1 < text.size()) {
      char32_t e = clean_code_point(text[i + 1]);
      field.push_back(e == U't' ? U'\t' : e == U'n' ? U'\n' : e == U'r' ? U'\r' : e);
      i += 2;
      continue;
    }
    field.push_back(c);
    i++;
  }
  // The last field is stored even when empty, so the result has at least one field: an empty line
  // gives one empty string.
  fields.push_back(u32_to_utf8(field));
  return fields;
}

// Works on bytes: in UTF-8 every byte of a longer character is 0x80 or above, so none can be
// mistaken for a backslash, TAB, LF or CR.
static void append_escaped(std::string& out, std::string_view field) {
  if (field.find_first_of("\\\t\n\r") == std::string_view::npos) {  // the usual case
    out.append(field.data(), field.size());
    return;
  }
  for (char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
}

std::string encode_line(const Fields& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) out.push_back('\t');
    append_escaped(out, fields[i]);
  }
  out.push_back('\n');
  return out;
}

Line::Line(std::string_view command) { append_escaped(text_, command); }

Line& Line::add(std::string_view field) {
  text_.push_back('\t');
  append_escaped(text_, field);
  return *this;
}

Line& Line::add(long long number) {
  text_.push_back('\t');
  text_ += std::to_string(number);
  return *this;
}

// Finishes the line. Fields must all be added before the first call, since a later add() would
// write behind the LF; repeated calls return the same text.
const std::string& Line::str() {
  if (!done_) {
    text_.push_back('\n');
    done_ = true;
  }
  return text_;
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n++;
  return n;
}

std::string utf8_truncate(std::string_view s, size_t max_chars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // This byte starts character max_chars + 1, so the cut leaves whole characters: "aЯb" with a
      // limit of 2 is cut at byte 3.
      if (n == max_chars) return std::string(s.substr(0, i));
      n++;
    }
  }
  return std::string(s);
}

// Both alphabets lie 0x20 apart (U+0410 to U+0430); Ё sits outside that row and needs its own
// case.
char32_t fold_case(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c == 0x0401) return 0x0451;
  return c;
}

std::string fold_nick(std::string_view s) {
  std::u32string t = utf8_to_u32(s);
  for (char32_t& c : t) c = fold_case(c);
  return u32_to_utf8(t);
}

bool parse_int(std::string_view s, long long lo, long long hi, long long* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    i++;
  }
  // At most 18 digits, leading zeros included, keeps v below 10^18 and so within long long. A lone
  // "-" fails here too, and *out is left untouched on failure.
  if (i == s.size() || s.size() - i > 18) return false;
  long long v = 0;
  for (; i < s.size(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_appearance(std::string_view text, std::string* normalised) {
  static const int limits[6] = {3, 4, 4, 5, 6, 4};  // sex 1..2, then the modulus of each part
  int values[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (count < 6) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
    long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Stops growing at six digits, so a long run of digits cannot overflow; the value is by then
      // far beyond every limit and is refused below.
      if (v < 100000) v = v * 10 + (text[i] - '0');
      i++;
    }
    values[count++] = int(v);
    if (count < 6 && i + 1 < text.size() && text[i] == '.') {
      i++;
    } else {
      break;
    }
  }
  // Stricter than the client's reader: nothing may follow the numbers.
  if (count < 5 || i != text.size()) return false;
  if (values[0] < 1 || values[0] > 2) return false;
  for (int k = 1; k < 6; k++)
    if (values[k] >= limits[k]) return false;
  if (normalised) {
    *normalised = std::to_string(values[0]);
    // A missing sixth number is still 0 from the initialiser, so "1.02.0.3.5" becomes
    // "1.2.0.3.5.0".
    for (int k = 1; k < 6; k++) *normalised += "." + std::to_string(values[k]);
  }
  return true;
}

}  // namespace proto
