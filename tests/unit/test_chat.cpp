// The chat: the log and its colours, incoming lines and bubbles, the input
// box's keys, sending offline, and what the log draws (recording sinks).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/session.h"

namespace {

// One run of text as drawn; end is the x where the next glyph must start to belong to it.
struct Text {
    const FontAtlas* font;
    int x, y, end;
    Color32 colour;
    std::string s;
};
std::vector<Text> texts;

// Joins single glyphs back into strings. A glyph extends the last run only if font, row and colour
// match and it starts exactly where the run ends, so a gap, a wrapped row or a switch from bold to
// normal begins a new entry.
void record_glyph(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour) {
    if (colour == 0) return;  // shadows
    if (!texts.empty()) {
        Text& t = texts.back();
        if (t.font == font && t.y == y && t.end == x && t.colour == colour) {
            t.s += (char)c;
            t.end += font->advance[c];
            return;
        }
    }
    texts.push_back({font, x, y, x + font->advance[c], colour, std::string(1, (char)c)});
}
void drop_rect(int, int, int, int, Color32, Color32) {}
void no_upload(int) {}

std::string L(const char* utf8) { return txt_local(utf8); }

// Hands characters over as the window's typed text; chat_handle_keys has to be called afterwards
// to act on them. The cast keeps CP1251 letters above 0x7F from being read as negative values.
void type(const char* chars) {
    chat_copy_typed((const unsigned char*)chars, (int)std::strlen(chars));
}

// The mixer's counters are not reset between tests, so compare against a value taken beforehand
// and never against an absolute count.
uint32_t sounds(int id) { return snd_mixer.requested_by_id[id]; }

// The chat, presence and input state are globals shared by the tests, so each test starts by
// putting them back to a known state. Drawing goes to the recording or empty sinks.
class Chat : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&chat_log, 0, sizeof chat_log);
        std::memset(&input, 0, sizeof input);
        chat_box_open = 0;
        chat_input[0] = 0;
        // Drops characters that an earlier test typed but did not consume.
        chat_copy_typed(nullptr, 0);
        chat_own_name[0] = 0;
        // Messages from sender 77 therefore count as the player's own.
        own_user_id = 77;
        presence_clear();
        presence.clock = 1000.0f;
        tex_upload = no_upload;
        txt_sink = record_glyph;
        ui_sink = drop_rect;
        texts.clear();
        // Fixed advances make positions computable by hand: 7 px per normal character, 8 px per
        // bold one, and nothing for control characters.
        for (int c = 0; c < 256; c++) {
            font_normal.advance[c] = c >= 32 ? 7 : 0;
            font_bold.advance[c] = c >= 32 ? 8 : 0;
        }
        screen_w = 800;
        screen_h = 600;
    }
};

TEST_F(Chat, LogDropsTheOldestAndShowsTheLastSeven) {
    for (int i = 1; i <= 41; i++) chat_add("N", ("line " + std::to_string(i)).c_str(), 0xFFFFFF);
    ASSERT_EQ(chat_log.count, CHAT_LINES);
    EXPECT_STREQ(chat_log.lines[0].text, "line 2");
    EXPECT_STREQ(chat_log.lines[39].text, "line 41");
    chat_draw_log(0);
    std::vector<std::string> rows;
    // Names are drawn in bold, so filtering by the normal font leaves one entry per message text.
    for (const Text& t : texts)
        if (t.font == &font_normal) rows.push_back(t.s);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows.front(), "line 35");
    EXPECT_EQ(rows.back(), "line 41");
}

TEST_F(Chat, FieldsAreCutWhenStored) {
    std::string name(30, 'n'), text(200, 't');
    chat_add(name.c_str(), text.c_str(), 0x123456);
    EXPECT_EQ(std::strlen(chat_log.lines[0].name), 19u);
    // The stored limit of 163 is higher than the 150 characters the input box accepts, so a typed
    // message is not cut here.
    EXPECT_EQ(std::strlen(chat_log.lines[0].text), 163u);
    EXPECT_FLOAT_EQ(chat_log.lines[0].time, 1000.0f);
}

TEST_F(Chat, LinesOlderThan90SecondsAreDimmed) {
    // Each channel moves halfway towards 64, rounded down: (255 + 64) / 2 = 159, (128 + 64) / 2 =
    // 96 and (96 + 64) / 2 = 80.
    EXPECT_EQ(chat_dim(0xFFFFFF), 0x9F9F9Fu);  // (159, 159, 159)
    EXPECT_EQ(chat_dim(0xFF8060), 0x9F6050u);  // (159, 96, 80)
    chat_add("A", "white", 0xFFFFFF);
    chat_notice("notice");
    // A line exactly 90 seconds old keeps its full colour; only a greater age dims it. The colour
    // is worked out from the clock at each call, while the stored one stays as it was.
    presence.clock += 90.0f;
    EXPECT_EQ(chat_line_colour(0), 0xFFFFFFu);
    EXPECT_EQ(chat_line_colour(1), 0xFF8060u);
    presence.clock += 0.5f;
    EXPECT_EQ(chat_line_colour(0), 0x9F9F9Fu);
    EXPECT_EQ(chat_line_colour(1), 0x9F6050u);
    EXPECT_EQ(std::string(chat_log.lines[1].name), L(u8"Система"));
}

TEST_F(Chat, IncomingLines) {
    const char* enter[] = {"ENTER", "5", "u", "Masha", "2.1.1.1.1.1", "0", "0", "0", "0"};
    // The count includes the command word itself. The third field separates a resident, "u", from
    // a guest, "g", whose nick is empty.
    presence_on_enter(enter, 9);
    const char* guest[] = {"ENTER", "6", "g", "", "1.0.0.0.0.0", "0", "0", "0", "0"};
    presence_on_enter(guest, 9);
    struct Case {
        int32_t sender;
        const char* nick;
        const char* own_name;
        int is_system;
        std::string name;
        uint32_t colour;
        int sound;  // effect id, -1 none
    } cases[] = {
        {5, "Masha", "", 0, "Masha", 0xFFFFFF, SND_CHAT},
        {6, "", "", 0, L(u8"Гость"), 0xC8C8C8, SND_CHAT},
        {0, "Server", "", 1, "Server", 0xFFB040, SND_CHIME},
        {77, "", "", 0, L(u8"Вы"), 0xA0E0FF, -1},             // a guest's own line
        {77, "Petya", "Petya", 0, "Petya", 0xA0E0FF, -1},     // a resident's own line
        {99, "Left", "", 0, "Left", 0xFFFFFF, SND_CHAT},      // not in the table: no bubble
    };
    // The own name has to be set before the message arrives, because an empty one selects the
    // fallback label for the player's own line.
    for (const Case& c : cases) {
        str_copy(chat_own_name, c.own_name, sizeof chat_own_name);
        // A snapshot of every effect lets the loop below prove that the expected sound was
        // requested once and that no other was.
        uint32_t before[SND_BANK_SLOTS];
        for (int i = 0; i < SND_BANK_SLOTS; i++) before[i] = sounds(i);
        chat_on_message(c.sender, c.nick, "hello", c.is_system);
        const ChatLine& l = chat_log.lines[chat_log.count - 1];
        EXPECT_EQ(std::string(l.name), c.name);
        EXPECT_STREQ(l.text, "hello");
        EXPECT_EQ(l.colour, c.colour);
        for (int i = 0; i < SND_BANK_SLOTS; i++)
            EXPECT_EQ(sounds(i) - before[i], i == c.sound ? 1u : 0u) << c.name << " sound " << i;
    }
    EXPECT_STREQ(presence.users[presence_find(5)].bubble_text, "hello");
    EXPECT_GT(presence.users[presence_find(6)].bubble_time, 0.0f);  // guests get bubbles too
}

// The time is 6 seconds plus 0.02 per character, capped at 8.5. 25 characters give 6.5 and 125
// reach the cap, so 150 get 8.5 and not 9. Each message sets the time afresh instead of adding to
// what is left. The text is cut at 163 characters.
TEST_F(Chat, BubbleTimes) {
    const char* enter[] = {"ENTER", "5", "u", "Masha", "1.0.0.0.0.0", "0", "0", "0", "0"};
    presence_on_enter(enter, 9);
    struct Case {
        int length;
        float seconds;
    } cases[] = {{1, 6.02f}, {25, 6.5f}, {40, 6.8f}, {125, 8.5f}, {150, 8.5f}, {400, 8.5f}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        chat_on_message(5, "Masha", text.c_str(), 0);
        const RemoteUser& u = presence.users[presence_find(5)];
        EXPECT_NEAR(u.bubble_time, c.seconds, 1e-4f) << c.length;
        EXPECT_EQ(std::strlen(u.bubble_text), (size_t)(c.length < 163 ? c.length : 163));
    }
}

TEST_F(Chat, ChatFromAUserWhoLeft) {
    const char* enter[] = {"ENTER", "8", "u", "Ivan", "1.0.0.0.0.0", "0", "0", "0", "0"};
    presence_on_enter(enter, 9);
    // The slot is looked up while the user is still present, so that the entry can be inspected
    // after the leave.
    int slot = presence_find(8);
    const char* leave[] = {"LEAVE", "8"};
    presence_on_leave(leave, 2);
    uint32_t before = sounds(SND_CHAT);
    chat_on_message(8, "Ivan", "bye all", 0);
    EXPECT_STREQ(chat_log.lines[0].text, "bye all");
    EXPECT_EQ(sounds(SND_CHAT), before + 1);
    // The late line is logged and heard, but it must not raise a bubble on an entry that no longer
    // belongs to anyone.
    EXPECT_LE(presence.users[slot].bubble_time, 0.0f);
}

// Frame by frame through the box:
//   open, "ab" typed          -> open, "ab", two key clicks
//   Backspace x3              -> open, "" (the third does nothing)
//   Enter on an empty box     -> closed, nothing sent, no notice
//   open, "hi", Esc           -> closed; reopened the text is empty
//   open, Esc key pressed     -> closed
TEST_F(Chat, BoxKeys) {
    EXPECT_EQ(chat_handle_keys(), 0);  // closed: nothing consumed
    chat_open();
    // Taken after opening, so that only the key clicks are counted.
    uint32_t clicks = sounds(SND_KEY);
    type("ab");
    EXPECT_EQ(chat_handle_keys(), 1);
    EXPECT_STREQ(chat_input, "ab");
    EXPECT_EQ(sounds(SND_KEY), clicks + 2);
    type("\b\b\b");
    EXPECT_EQ(chat_handle_keys(), 1);
    EXPECT_STREQ(chat_input, "");
    EXPECT_EQ(chat_handle_keys(), 1);  // the copy was consumed: nothing happens twice
    type("\r");
    // The result tells whether the box is still open after the keys, so the key that closes it
    // already yields 0.
    EXPECT_EQ(chat_handle_keys(), 0);
    EXPECT_EQ(chat_box_open, 0);
    EXPECT_EQ(chat_log.count, 0);  // no offline notice: nothing was sent

    chat_open();
    // Esc ends the input at once: "more" behind it must neither be added nor show up when the box
    // is reopened.
    type("hi\x1bmore");
    EXPECT_EQ(chat_handle_keys(), 0);
    EXPECT_EQ(chat_box_open, 0);
    chat_open();
    EXPECT_STREQ(chat_input, "");

    type("x\x7f\x01\t");  // DEL and control characters are ignored
    EXPECT_EQ(chat_handle_keys(), 1);
    EXPECT_STREQ(chat_input, "x");
    // Escape can arrive as the typed character 0x1B or, as here, as a pressed key; either one
    // alone must close the box.
    input.keys_pressed[0] = VK_ESCAPE;
    input.key_count = 1;
    EXPECT_EQ(chat_handle_keys(), 0);
    EXPECT_EQ(chat_box_open, 0);
}

// The second batch has room for only 70 of its 80 characters. The other 10 are dropped without a
// click, hence 150 clicks in all.
TEST_F(Chat, InputStopsAt150CharactersSilently) {
    chat_open();
    std::string many(80, 'z');  // two frames of 80
    uint32_t clicks = sounds(SND_KEY);
    type(many.c_str());
    chat_handle_keys();
    type(many.c_str());
    chat_handle_keys();
    EXPECT_EQ(std::strlen(chat_input), 150u);
    EXPECT_EQ(sounds(SND_KEY), clicks + 150);
    const char* cyr = "\xC0\xFF";  // CP1251 letters are text too
    // The box is full at this point, so it has to be emptied before the two letters can go in.
    chat_input[0] = 0;
    type(cyr);
    chat_handle_keys();
    EXPECT_STREQ(chat_input, cyr);
}

TEST_F(Chat, SendingOfflineAddsTheNotice) {
    // The test depends on there being no connection; online, the line would not produce this
    // notice.
    ASSERT_NE(net_state(), NET_ONLINE);
    chat_open();
    type("hello\r");
    EXPECT_EQ(chat_handle_keys(), 0);
    EXPECT_EQ(chat_box_open, 0);
    // The typed text is discarded even though it could not be sent.
    EXPECT_STREQ(chat_input, "");
    ASSERT_EQ(chat_log.count, 1);
    EXPECT_EQ(std::string(chat_log.lines[0].name), L(u8"Система"));
    EXPECT_EQ(std::string(chat_log.lines[0].text), L(u8"Нет связи с сервером — сообщение не отправлено."));
    EXPECT_EQ(chat_log.lines[0].colour, 0xFF8060u);
}

// Rows are 14 px apart starting at y = 8. "Bob" takes one row and "Ann" four, so the hint comes 8
// px below the fifth, at 8 + 70 + 8 = 86. The eight runs are two names, one short text, four
// wrapped rows and the hint.
TEST_F(Chat, LogRowsNamesWrappingAndHint) {
    chat_add("Bob", "short", 0xFFFFFF);
    std::string words;
    for (int i = 0; i < 30; i++) words += "word ";
    chat_add("Ann", words.c_str(), 0xFFFFFF);
    chat_draw_log(1);
    // "Bob:" bold at 8, the text after one space at 12 + 3*8 + 8
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].s, "Bob:");
    EXPECT_EQ(texts[0].font, &font_bold);
    EXPECT_EQ(texts[0].x, 8);
    EXPECT_EQ(texts[0].y, 8);
    EXPECT_EQ(texts[1].s, "short");
    EXPECT_EQ(texts[1].x, 12 + 24 + 8);
    EXPECT_EQ(texts[2].s, "Ann:");
    EXPECT_EQ(texts[2].y, 22);
    // "Ann: " + 150 characters at 7 px wrap at 368 into four rows, later rows at x = 16
    EXPECT_EQ(texts[4].x, 16);
    EXPECT_EQ(texts[4].y, 36);
    EXPECT_EQ(texts[5].x, 16);
    const Text& hint = texts.back();
    EXPECT_EQ(hint.s, L(u8"Нажмите ENTER, чтобы написать в чат"));
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(hint.y, 8 + 14 * 5 + 8);
    EXPECT_EQ(hint.colour, 0xC8D0E0u);

    texts.clear();
    std::memset(&chat_log, 0, sizeof chat_log);
    chat_draw_log(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].y, 8);  // empty log: the hint at the top
}

TEST_F(Chat, BoxFieldScrollsToTheEnd) {
    chat_open();
    str_copy(chat_input, "short", sizeof chat_input);
    EXPECT_STREQ(chat_box_shown_text(), "short");
    std::string long_text;
    for (int i = 0; i < 15; i++) long_text += "abcdefghi ";  // 150 characters, 7 px each
    str_copy(chat_input, long_text.c_str(), sizeof chat_input);
    // The full text is 150 * 7 = 1050 px wide, far more than the field, so only its tail can be
    // shown.
    const char* shown = chat_box_shown_text();
    // 46 characters take 322 px and fit in 324. The extra 7 px allow a 47th, since 47 * 7 = 329.
    EXPECT_LE(txt_width(&font_normal, shown), 324 + 7);  // the trailing space may pass
    EXPECT_EQ(std::string(shown), long_text.substr(long_text.size() - std::strlen(shown)));
    EXPECT_LT(std::strlen(shown), long_text.size());
}

struct Glyphs {
    int x, y;
    Color32 colour;
    std::string s;
};
std::vector<Glyphs> all_glyphs;  // shadows included
// Looser than record_glyph: a glyph joins the last run if row and colour match and it is not left
// of the run's start, whatever the gap or font. Colour 0 is kept too. The joined string therefore
// proves the order of the characters but not their spacing.
void record_any_glyph(const FontAtlas*, unsigned char c, int x, int y, Color32 colour) {
    if (!all_glyphs.empty()) {
        Glyphs& g = all_glyphs.back();
        if (g.y == y && g.colour == colour && x >= g.x) {
            g.s += (char)c;
            return;
        }
    }
    all_glyphs.push_back({x, y, colour, std::string(1, (char)c)});
}
struct BoxRect {
    int x, y, w, h;
    Color32 colour;
};
std::vector<BoxRect> box_rects;
// Only the top colour is kept, so a gradient cannot be told from a plain fill.
void record_box_rect(int x, int y, int w, int h, Color32 top, Color32) { box_rects.push_back({x, y, w, h, top}); }

// Finds a run by the exact position of its first glyph. The pointer leads into all_glyphs and is
// valid only until that vector is cleared or grows.
const Glyphs* glyphs_at(int x, int y) {
    for (const Glyphs& g : all_glyphs)
        if (g.x == x && g.y == y) return &g;
    return nullptr;
}
// The caret is recognised by its shape, a black bar 1 px wide and 15 px high, at exactly this
// position.
int caret_drawn(int x, int y) {
    for (const BoxRect& r : box_rects)
        if (r.x == x && r.y == y && r.w == 1 && r.h == 15 && r.colour == UI_BLACK) return 1;
    return 0;
}

// The box at the centre of an 800 x 600 window: x = 170, y = 254.
TEST_F(Chat, BoxFieldCaretCounterAndButton) {
    txt_sink = record_any_glyph;
    ui_sink = record_box_rect;
    chat_open();
    str_copy(chat_input, "hello", sizeof chat_input);
    struct Case {
        float run_time;
        int caret;
    } blink[] = {{0.1f, 0}, {0.5f, 1}, {0.9f, 0}, {1.3f, 1}};  // odd integer part of run_time * 2.5
    // 0.5 * 2.5 = 1.25 has the odd integer part 1, so the caret shows; 0.9 * 2.5 = 2.25 has 2, so
    // it is hidden.
    for (const Case& c : blink) {
        run_time = c.run_time;
        all_glyphs.clear();
        box_rects.clear();
        chat_draw_box();
        // The caret follows the text: five characters of 7 px put it at 170 + 18 + 35 = 223.
        EXPECT_EQ(caret_drawn(170 + 18 + 5 * 7, 254 + 36), c.caret) << c.run_time;
    }
    // The glyphs looked up from here on are those of the last pass of the loop.
    const Glyphs* typed = glyphs_at(170 + 17, 254 + 37);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->s, "hello");
    EXPECT_EQ(typed->colour, UI_BLACK);
    const Glyphs* counter = glyphs_at(170 + 12, 254 + 66);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->s, L(u8"Enter — отправить, Esc — закрыть   5/150"));
    EXPECT_EQ(counter->colour, 0x404040u);

    // a click on the button sends (offline here: the notice) and closes the box
    input.mouse_x = 170 + 360 + 40;
    input.mouse_y = 254 + 32 + 12;
    input.mouse_click = 1;
    // The drawing call also handles the mouse, so the click takes effect within it, and the mouse
    // state must be set before.
    chat_draw_box();
    EXPECT_EQ(chat_box_open, 0);
    EXPECT_STREQ(chat_input, "");
    ASSERT_EQ(chat_log.count, 1);
    EXPECT_EQ(std::string(chat_log.lines[0].text), L(u8"Нет связи с сервером — сообщение не отправлено."));
    all_glyphs.clear();
    chat_draw_box();  // closed: draws nothing
    EXPECT_TRUE(all_glyphs.empty());
}

}  // namespace
