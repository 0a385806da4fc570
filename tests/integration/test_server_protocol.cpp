// Line framing and the text helpers, read the way the client reads them.
#include <gtest/gtest.h>

#include "protocol.h"

using proto::Fields;

TEST(ServerFraming, DecodeTable) {
  struct Row {
    std::string raw;  // without the LF
    Fields fields;
  };
  const Row rows[] = {
      {"CHAT\t5\t\tab\t", {"CHAT", "5", "", "ab", ""}},
      {"CHAT\t5\t\tab\t\r", {"CHAT", "5", "", "ab", ""}},       // CR before LF dropped
      {"SAY\ta\\tb", {"SAY", "a\tb"}},                          // escaped TAB
      {"SAY\t\\\\t", {"SAY", "\\t"}},                            // a doubled backslash, then t
      {"SAY\ta\\\tb", {"SAY", "a\tb"}},                          // backslash before a raw TAB
      {"SAY\tend\\", {"SAY", "end\\"}},                          // trailing backslash stays
      {"SAY\t\\n\\r\\q", {"SAY", "\n\rq"}},
      {"SAY\ta\x07z", {"SAY", "a z"}},                           // raw control byte -> space
      {"SAY\t\xD0\x9F\xD1\x80\xD0\xB8", {"SAY", "При"}},
      {"SAY\t\xF0\x9F\x98\x80!", {"SAY", "?!"}},                 // 4-byte sequence -> one '?'
      {"SAY\t\xFF\xD0", {"SAY", "??"}},                          // stray bytes, a cut lead byte
      {"", {""}},
  };
  for (const Row& r : rows) EXPECT_EQ(proto::decode_line(r.raw), r.fields) << r.raw;
}

TEST(ServerFraming, TwentyFourFieldsAtMost) {
  std::string raw = "S";
  for (int i = 1; i < 30; i++) raw += "\t" + std::to_string(i);
  Fields f = proto::decode_line(raw);
  ASSERT_EQ(f.size(), 24u);
  EXPECT_EQ(f[23], "23");  // the text after the 24th TAB is ignored
}

TEST(ServerFraming, EncodeEscapesAndRoundTrips) {
  Fields f = {"CHAT", "1", "Ник", "a\tb\\c\nd\re", ""};
  std::string line = proto::encode_line(f);
  EXPECT_EQ(line, "CHAT\t1\tНик\ta\\tb\\\\c\\nd\\re\t\n");
  EXPECT_EQ(proto::decode_line(line.substr(0, line.size() - 1)), f);
  EXPECT_EQ(proto::Line("S").add(12).add("3 100 -200 0 1").str(), "S\t12\t3 100 -200 0 1\n");
}

TEST(ServerText, FoldingAndLengths) {
  EXPECT_EQ(proto::fold_nick("ВАСЯ_Ёж-QW"), "вася_ёж-qw");
  EXPECT_EQ(proto::utf8_length("Привет!"), 7u);
  EXPECT_EQ(proto::utf8_truncate("Привет", 3), "При");
  long long v;
  EXPECT_TRUE(proto::parse_int("-123", -1000, 1000, &v));
  EXPECT_EQ(v, -123);
  for (const char* bad : {"", "-", "12a", "+5", " 5", "99999999999999999999"})
    EXPECT_FALSE(proto::parse_int(bad, -1000000, 1000000, &v)) << bad;
}

TEST(ServerText, AppearanceTable) {
  struct Row {
    const char* text;
    const char* normalised;  // null: refused
  };
  const Row rows[] = {
      {"1.1.3.0.1.0", "1.1.3.0.1.0"}, {"2.3.3.4.5.3", "2.3.3.4.5.3"}, {"1.0.0.0.0", "1.0.0.0.0.0"},
      {"0.0.0.0.0.0", nullptr},       {"3.0.0.0.0.0", nullptr},       {"1.4.0.0.0.0", nullptr},
      {"1.0.0.5.0.0", nullptr},       {"1.0.0.0.6.0", nullptr},       {"1.0.0.0", nullptr},
      {"1.0.0.0.0.0.0", nullptr},     {"1.0.0.0.0.", nullptr},        {"1.0.0.0.0x", nullptr},
      {"", nullptr},
  };
  for (const Row& r : rows) {
    std::string out;
    bool ok = proto::parse_appearance(r.text, &out);
    EXPECT_EQ(ok, r.normalised != nullptr) << r.text;
    if (ok && r.normalised) {
      EXPECT_EQ(out, r.normalised);
    }
  }
}
