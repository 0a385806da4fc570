// Line framing both ways: escapes, UTF-8 <-> CP1251, limits, splitting, and the
// send path's argument list and queueing rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_conn.h"
#include "net/net_line.h"

// The session side is not linked here: the framing is tested on its own.
void net_dispatch(const char* const*, int) {}
void session_hello(void) {}
void session_on_lost(void) {}

static std::string frame(std::vector<const char*> fields) {
    char out[NET_OUT_LINE_SIZE];
    int n = net_frame_line(fields.data(), (int)fields.size(), out, sizeof out);
    return std::string(out, (size_t)n);
}

static std::vector<std::string> split(const std::string& raw) {
    char line[NET_IN_LINE_SIZE];
    char* fields[NET_IN_FIELDS_MAX];
    int n = net_split_line(raw.data(), (int)raw.size(), line, sizeof line, fields, NET_IN_FIELDS_MAX);
    return std::vector<std::string>(fields, fields + n);
}

static std::string decode(const std::string& utf8, int capacity = 64) {
    std::vector<char> out((size_t)capacity);
    int n = net_decode_utf8(out.data(), capacity, utf8.data(), (int)utf8.size());
    EXPECT_EQ(n, (int)std::string(out.data()).size());
    return std::string(out.data());
}

TEST(NetFrame, EscapesAndEncoding) {
    struct Case {
        std::vector<const char*> fields;
        std::string wire;
    } cases[] = {
        {{"SAY", "a\tb"}, "SAY\ta\\tb\n"},
        {{"SAY", "x\\y\nz\r"}, "SAY\tx\\\\y\\nz\\r\n"},
        {{"GUEST", ""}, "GUEST\t\n"},
        {{"GUEST", nullptr}, "GUEST\t\n"},
        {{"PING"}, "PING\n"},
        // CP1251 "Привет", "Ё", "№" and the unassigned 0x98 (sent as a space)
        {{"SAY", "\xCF\xF0\xE8\xE2\xE5\xF2"}, "SAY\t\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"},
        {{"SAY", "\xA8\xB9\x98"}, "SAY\t\xD0\x81\xE2\x84\x96 \n"},
        {{"A", "1", "2", "3", "4", "5", "6", "7", "8"}, "A\t1\t2\t3\t4\t5\t6\t7\n"},  // at most 8 fields
    };
    for (const Case& c : cases) EXPECT_EQ(frame(c.fields), c.wire) << c.wire;
    EXPECT_EQ(frame({}), "");
}

TEST(NetFrame, FieldAndLineLimits) {
    std::string a1100(1100, 'a');
    EXPECT_EQ(frame({"X", a1100.c_str()}), "X\t" + std::string(1020, 'a') + "\n");
    // Two-byte letters: 510 letters make 1020 bytes; three-byte signs stop at 1022.
    std::string zh(600, '\xE6');
    std::string wire = frame({"X", zh.c_str()});
    EXPECT_EQ(wire.size(), 2u + 1020u + 1u);
    std::string numero = "aa" + std::string(400, '\xB9');  // 2 + 339 * 3 = 1019: one more sign
    EXPECT_EQ(frame({"X", numero.c_str()}).size(), 2u + 1022u + 1u);

    // Content stops at 2044 bytes of line; separators and the LF still go out.
    std::string a1020(1020, 'a');
    std::string line = frame({"X", a1020.c_str(), a1020.c_str(), a1020.c_str(), "tail"});
    EXPECT_EQ(line, "X\t" + a1020 + "\t" + a1020 + "\t\t\n");
    // An escape at the limit is written whole, never cut in half.
    std::string near(1019, 'a');
    std::string esc = std::string(1018, 'b') + "\\";
    line = frame({"X", near.c_str(), esc.c_str()});
    EXPECT_EQ(line, "X\t" + near + "\t" + std::string(1018, 'b') + "\\\\\n");
    EXPECT_LE(line.size(), (size_t)NET_OUT_LINE_SIZE);
}

TEST(NetDecode, Utf8ToCp1251) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Привет
        {"\xD0\x81", "\xA8"},                    // Ё
        {"\xD0\xB6", "\xE6"},                    // ж
        {"\xE2\x84\x96", "\xB9"},                // №
        {"\xE2\x82\xAC", "\x88"},                // €
        {"\xC2\xA0", "\xA0"},                    // no-break space
        {"\xF0\x9F\x98\x80x", "?x"},             // four bytes: one '?'
        {"\xF0\x9F", "??"},                      // four-byte lead cut short: one byte each
        {"a\x07" "b", "a b"},                    // control byte -> space
        {std::string("a\0b", 3), "a b"},
        {"a\tb", "a\tb"},                        // TAB stays
        {"\x80\xBF\xFF\xF8", "????"},            // stray continuations and bad leads
        {"\xD0", "?"},                           // lead without its continuation
        {"\xE2\x84", "??"},
        {"\xC2\x98", "?"},                       // U+0098: not in the page
        {"\xE4\xB8\xAD", "?"},                   // a CJK letter
        {"\xD0\x1F", "\xCF"},                    // the continuation's top bits are ignored: U+041F
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
    EXPECT_EQ(decode("abcdef", 4), "abc");  // capacity - 1 characters
}

TEST(NetSplit, FieldsAndEscapes) {
    struct Case {
        std::string raw;
        std::vector<std::string> fields;
    } cases[] = {
        {"CHAT\t5\t\tab\t", {"CHAT", "5", "", "ab", ""}},
        {"CHAT\t5\t\tab\t\r", {"CHAT", "5", "", "ab", ""}},
        {"SAY\ta\\tb", {"SAY", "a\tb"}},
        {"SAY\ta\\nb\\rc", {"SAY", "a\nb\rc"}},
        {"SAY\t\\\\t", {"SAY", "\\t"}},         // a doubled backslash, then the letter t
        {"SAY\ta\\qb", {"SAY", "aqb"}},
        {"SAY\tend\\", {"SAY", "end\\"}},       // a final backslash stays
        {"SAY\ta\\\tb\tc", {"SAY", "a\tb", "c"}},  // escaped raw TAB joins the field
        {"SAY\ta\x07" "b", {"SAY", "a b"}},
        {"", {""}},
        {"\r", {""}},
        {"X\r\r", {"X "}},  // one CR is dropped; the other is a control byte
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.raw), c.fields) << c.raw;
}

TEST(NetSplit, Limits) {
    std::string raw = "F0";
    for (int i = 1; i < 30; i++) raw += "\tF" + std::to_string(i);
    std::vector<std::string> f = split(raw);
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(f[23], "F23");

    std::vector<std::string> long_line = split(std::string(3000, 'a'));
    ASSERT_EQ(long_line.size(), 1u);
    EXPECT_EQ(long_line[0].size(), 2047u);
}

TEST(NetFieldInt, Parsing) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0}, {"123", 123}, {"-45", -45}, {"12ab", 12}, {"", 0}, {"abc", 0}, {"-", 0},
        {"+5", 0}, {" 5", 0}, {"2147483647", 2147483647}, {"-2147483648", (int32_t)0x80000000u},
        {"4294967297", 1},  // a 32-bit accumulator wraps
    };
    for (const Case& c : cases) EXPECT_EQ(net_field_int(c.text), c.value) << c.text;
}

// The send path without a socket: the queue is inspected before any flush.
class NetSendQueue : public ::testing::Test {
protected:
    void SetUp() override {
        net_init();
        net_client.state = NET_ONLINE;
        net_client.send_len = 0;
    }
    void TearDown() override {
        net_client.state = NET_OFFLINE;
        net_client.send_len = 0;
    }
    std::string queued() { return std::string(net_client.send_queue, (size_t)net_client.send_len); }
};

TEST_F(NetSendQueue, ArgumentListEndsAtFirstNull) {
    net_send("JOIN", "airport", nullptr, "ignored");
    net_send("MV", "-150", "620", "314", "1");
    net_send("GUEST", "");
    EXPECT_EQ(queued(), "JOIN\tairport\nMV\t-150\t620\t314\t1\nGUEST\t\n");
}

TEST_F(NetSendQueue, DroppedWhenNotOnlineOrFull) {
    for (int state : {NET_OFFLINE, NET_CONNECTING, NET_LOST}) {
        net_client.state = state;
        net_send("SAY", "lost");
        EXPECT_EQ(net_client.send_len, 0) << state;
    }
    net_client.state = NET_ONLINE;
    net_client.send_len = NET_SEND_SIZE - 5;
    net_send("SAY", "toolong");  // 12 bytes do not fit into 5
    EXPECT_EQ(net_client.send_len, NET_SEND_SIZE - 5);
    net_send("PING");            // 5 bytes fit exactly
    EXPECT_EQ(net_client.send_len, NET_SEND_SIZE);
}
