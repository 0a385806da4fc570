// The drawn screens of the passport window: the officer's box, the passport
// booklet with its stamp and stamper, and the dial-up screen, as recorded
// through the 2D sinks.
#include "passport/dialup.h"
#include "test_scene_support.h"

using namespace scene_test;

namespace {

class Screens : public SceneTest {};

// Lets the layout code run for its line count alone, with nothing drawn.
void place_nothing(void*, unsigned char, int, int) {}
// The count comes from the same layout code that wraps text, so a test can build a text of a given
// number of lines without assuming letter widths.
int wrapped_lines(const std::string& text, int width) {
    return txt_layout_wrapped(&font_normal, width, text.c_str(), -1, place_nothing, nullptr);
}

// ---- the officer's box -----------------------------------------------------------------

TEST_F(Screens, AnswersStartBelowTheLastWrappedLine) {
    scene = SCENE_OFFICER;
    std::string text;
    while (wrapped_lines(text, screen_w - 180) < 4) text += L(u8"Отметка о въезде стоит, добро пожаловать. ");
    // The text grows a whole sentence at a time, so this makes sure it stopped at exactly four
    // lines and did not jump past them.
    ASSERT_EQ(wrapped_lines(text, screen_w - 180), 4);
    dialog_set(1, text.c_str(), 2, "one", "two", nullptr);
    // Marks the whole text as typed out, so that the frame shows the answers at once.
    dialog.revealed = (float)str_len(dialog.text);
    frame(0.016f);
    const Text* first = find_text("1. one");
    ASSERT_NE(first, nullptr);
    // On a screen 600 high this is 600 - 128 + 64 + 10 = 546, with the second answer 19 lower at
    // 565.
    EXPECT_EQ(first->y, screen_h - 128 + 64 + 10);
    EXPECT_EQ(first->x, 158);
    EXPECT_EQ(find_text("2. two")->y, first->y + 19);
}

TEST_F(Screens, EllipsisBlinksWhileTyping) {
    scene = SCENE_OFFICER;
    dialog_open();
    run_time = 0.4f;  // 3 x 0.4 = 1.2: odd, shown
    // A frame of zero length draws without moving time on, so the blink stays in the phase just
    // set.
    frame(0.0f);
    ASSERT_NE(find_text("..."), nullptr);
    EXPECT_EQ(find_text("...")->y, screen_h - 34);
    run_time = 0.7f;  // 2.1: even, hidden
    frame(0.0f);
    EXPECT_EQ(find_text("..."), nullptr);
    const Text* hint = find_text(L(u8"Esc — отойти"));
    ASSERT_NE(hint, nullptr);
    // The hint is aligned by its right edge, so its end is checked rather than its start.
    EXPECT_EQ(hint->end, screen_w - 20);
    EXPECT_EQ(hint->y, screen_h - 28);
}

TEST_F(Screens, GreetingWithTheLongestNickFitsWhole) {
    signed_in = 1;
    str_copy(passport.nick, "ABCDEFGHIJKLMNOPQRS", sizeof passport.nick);  // 19, the most the passport holds
    dialog_open();
    // Comparing the whole string shows that neither the nick nor the words after it were cut.
    EXPECT_EQ(std::string(dialog.text),
              L(u8"С возвращением, ABCDEFGHIJKLMNOPQRS! Паспорт при вас? Давайте, отмечу въезд."));
    // Longer than the dialog's buffer, so this text has to be cut, leaving room for the
    // terminating zero.
    std::string long_text(400, 'a');
    dialog_set(0, long_text.c_str(), 1, "x", nullptr, nullptr);
    EXPECT_EQ(str_len(dialog.text), DIALOG_TEXT_SIZE - 1);
}

// ---- the passport booklet -------------------------------------------------------------

class Booklet : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        signed_in = 1;
        str_copy(passport.nick, "Ivanushka1", sizeof passport.nick);
        str_copy(passport.city, "Omsk", sizeof passport.city);
        passport.birth_year = 1990;
        passport.passport_number = 42;
        passport.sex = 1;
        stamp_start();
    }
    int x0() const { return (screen_w - 540) / 2; }
};

// The top is (height - 450) / 2 but never less than 6: 600 gives 75 and 462 gives exactly 6, while
// 461 would give 5 and 400 would give -25, so both are held at 6.
TEST_F(Booklet, TopFollowsTheWindowHeight) {
    struct Case {
        int h, top;
    } cases[] = {{600, 75}, {768, 159}, {480, 15}, {462, 6}, {461, 6}, {400, 6}};
    for (const Case& c : cases) {
        screen_h = c.h;
        // passport_draw is called directly here, so the record is emptied by hand. Otherwise a
        // cover edge from an earlier height could satisfy the check, as three of the cases share
        // the same top.
        rects().clear();
        passport_draw();
        EXPECT_EQ(passport_board().y, c.top) << c.h;
        EXPECT_TRUE(rect_drawn(x0(), c.top, 540, 1, 0x3A0A0E)) << c.h;  // the cover's top edge
    }
}

TEST_F(Booklet, PersonalPage) {
    frame(0.0f);
    // 75 is the booklet's top on a screen 600 high, and x is the column in which the page's values
    // start.
    int y0 = 75, x = x0() + 134;
    EXPECT_EQ(find_text("Ivanushka1")->x, x);
    EXPECT_EQ(find_text("Ivanushka1")->y, y0 + 62);
    EXPECT_EQ(find_text(L(u8"М"))->x, x0() + 166);
    EXPECT_EQ(find_text("1990")->y, y0 + 118);
    EXPECT_EQ(find_text("Omsk")->y, y0 + 154);
    const Text* number = find_text(L(u8"№ VT 0000042"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->font, &font_mono);
    EXPECT_EQ(find_text("Ivanushka1<<<<<<<<")->y, y0 + 230);
    int ruling = 0;
    for (const Rect& r : rects())
        if (r.top == 0xE2D6BC && r.w == 250) ruling++;
    EXPECT_EQ(ruling, 12);

    // Only code 2 shows Ж; 1, the unset 0 and an unknown 7 all show М.
    struct Sex {
        int code;
        const char* shown;
    } sexes[] = {{1, u8"М"}, {2, u8"Ж"}, {0, u8"М"}, {7, u8"М"}};
    for (const Sex& s : sexes) {
        passport.sex = (uint8_t)s.code;
        frame(0.0f);
        const Text* t = nullptr;
        // The text is found by its place on the page, because the letter itself is what is being
        // tested.
        for (const Text& d : texts())
            if (d.x == x0() + 166 && d.y == y0 + 84) t = &d;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->s, L(s.shown)) << s.code;
    }
}

// These cases fit a nick followed by up to ten "<" with the whole held to 18 characters: ten
// letters get eight, two letters get the full ten, eighteen get none, and a nineteenth letter is
// dropped.
TEST_F(Booklet, MachineReadableLine) {
    struct Case {
        const char* nick;
        const char* line;
    } cases[] = {
        {"Ivanushka1", "Ivanushka1<<<<<<<<"},
        {"Ab", "Ab<<<<<<<<<<"},
        {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQR"},
    };
    for (const Case& c : cases) {
        char out[32];
        stamp_mrz_line(c.nick, out, sizeof out);
        EXPECT_STREQ(out, c.line);
    }
}

// Negative offsets are above the page. The stamper comes down from -260 to -100 by 0.45 s, then
// covers the last 100 by 0.6 s; 0.225 and 0.525 are the midpoints of the two moves, at -180 and
// -50. It rests at 0 until 0.75 s and is back up at -160 by 1.075 s.
TEST_F(Booklet, StamperFallsPressesAndLifts) {
    struct Case {
        float t, d;
    } cases[] = {{0.0f, -260.0f}, {0.225f, -180.0f}, {0.45f, -100.0f}, {0.525f, -50.0f},
                 {0.6f, 0.0f},    {0.7f, 0.0f},      {0.75f, 0.0f},     {1.075f, -160.0f}};
    for (const Case& c : cases) EXPECT_NEAR(stamp_stamper_offset(c.t), c.d, 1e-3) << c.t;
}

TEST_F(Booklet, StampOnlyOnceLandedStamperOnlyUntil1_4) {
    // Stamp and stamper are drawn about their own origin (the model-view moves them).
    auto stamp_drawn = [] { return drawn("VINTRA"); };
    auto stamper_drawn = [] { return rect_drawn(-30, -140, 60, 34, 0x8A5A2E); };
    // 0.55 and 0.6 lie on either side of the landing, and 1.35 and 1.45 on either side of the
    // stamper's disappearance.
    struct Case {
        float t;
        bool stamp, stamper;
    } cases[] = {{0.0f, false, true}, {0.55f, false, true}, {0.6f, true, true},
                 {1.35f, true, true}, {1.45f, true, false}};
    for (const Case& c : cases) {
        stamp_time = c.t;
        // passport_draw is called without a frame to advance the scene, so the flag is set by hand
        // to agree with the time.
        stamped = c.t >= 0.6f;
        rects().clear();
        texts().clear();
        passport_draw();
        EXPECT_EQ(stamp_drawn(), c.stamp) << c.t;
        EXPECT_EQ(stamper_drawn(), c.stamper) << c.t;
    }
    // This reads the drawing of the last case, at 1.45 s, when the stamp is there and the stamper
    // has gone.
    const Text* date = find_text(entry_date);
    ASSERT_NE(date, nullptr);
    // The stamp is drawn about its own centre, so centred text starts at minus half its width.
    EXPECT_EQ(date->x, -txt_width(&font_bold, entry_date) / 2);
    EXPECT_EQ(date->y, 14);
    EXPECT_EQ(date->colour, 0xDCC01820u);
    EXPECT_TRUE(rect_drawn(-92, -48, 184, 1, 0xDCC01820));
}

// ---- the dial-up screen ----------------------------------------------------------------

TEST_F(Screens, DialupProgressHoldsLikeAModem) {
    // Progress is time / 6.4 except in two holds. At 2.0 s it would be 0.3125 but stays at 0.3
    // until 2.6 s, where it jumps to 0.40625; at 5.0 s it would be 0.78125 but stays at 0.72 until
    // 5.4 s. It is not capped at 1: 7.0 s gives 1.09375, and the bar has to do the limiting.
    struct Case {
        float t, p;
    } cases[] = {{0.0f, 0.0f},       {1.0f, 0.15625f}, {1.9f, 0.296875f}, {2.0f, 0.3f},  {2.59f, 0.3f},
                 {2.6f, 0.40625f},   {4.6f, 0.71875f}, {5.0f, 0.72f},     {5.39f, 0.72f}, {5.4f, 0.84375f},
                 {6.4f, 1.0f},       {7.0f, 1.09375f}};
    for (const Case& c : cases) EXPECT_NEAR(dialup_progress(c.t), c.p, 1e-5) << c.t;
    EXPECT_EQ(ui_progress_filled(400, dialup_progress(7.0f)), 394) << "full once past 6.4 s";
}

TEST_F(Screens, DialupStagesAndTips) {
    // Each stage starts exactly at its time: 3.19 still shows the second status and 3.2 already
    // the third.
    struct Case {
        float t;
        const char* status;
    } stages[] = {
        {0.0f, u8"Набор номера 8-800-200-20-01..."},
        {1.6f, u8"Проверка имени пользователя и пароля..."},
        {3.19f, u8"Проверка имени пользователя и пароля..."},
        {3.2f, u8"Регистрация компьютера в сети..."},
        {4.6f, u8"Загрузка комнаты..."},
        {6.19f, u8"Загрузка комнаты..."},
        {6.2f, u8"Соединено на скорости 33 600 бит/с"},
    };
    scene = SCENE_DIALUP;
    // The variant is the tip shown first, and the tip moves on every 3.5 s. From 7 the next one
    // wraps round to 0, as the index checks below also show.
    dialup_variant = 7;
    for (const Case& c : stages) {
        dialup_time = c.t;
        frame(0.0f);
        const Text* t = find_text(L(c.status));
        ASSERT_NE(t, nullptr) << c.t;
        EXPECT_EQ(t->x, (screen_w - 440) / 2 + 160);
        EXPECT_EQ(t->y, (screen_h - 170) / 2 + 64);
    }
    dialup_time = 0.0f;
    frame(0.0f);
    EXPECT_TRUE(drawn(L(u8"Совет: гостевая книга — лучшее место, чтобы оставить след в Сети.")));
    dialup_time = 3.5f;
    frame(0.0f);
    EXPECT_TRUE(drawn_part(L(u8"Совет: не занимайте телефонную линию")));
    EXPECT_EQ(dialup_tip_index(6.99f, 7), 0);
    EXPECT_EQ(dialup_tip_index(3.49f, 3), 3);
    EXPECT_EQ(dialup_tip_index(3.5f, 3), 4);
}

TEST_F(Screens, DialupLayoutAtBothHeights) {
    scene = SCENE_DIALUP;
    frame(0.0f);
    EXPECT_EQ(find_text("Vintra City")->y, 600 / 2 - 170);
    EXPECT_EQ(find_text(L(u8"симулятор двухтысячных  ·  версия 0.2"))->y, 600 / 2 - 132);
    int stars = 0;
    for (const Rect& r : rects())
        if (r.w == 1 && r.h == 1 && r.y < 300 && (r.top == 0xFFFFFF || r.top == 0x8090C0)) stars++;
    EXPECT_EQ(stars, 70);
    // The tip's note, width min(W, 520) - 40, 80 pixels above the bottom.
    EXPECT_TRUE(rect_drawn((800 - 480) / 2, 600 - 80, 480, 44, 0xFFFFE1));

    // A low window: 379 / 2 - 170 is 19, so the title is held at 20. The line below it keeps its
    // distance of 38 and lands on 58.
    screen_w = 640;
    screen_h = 379;
    frame(0.0f);
    EXPECT_EQ(find_text("Vintra City")->y, 20);
    EXPECT_EQ(find_text(L(u8"симулятор двухтысячных  ·  версия 0.2"))->y, 58);
}

// The positions fit 60 pixels a second, starting over every 40: at 0.76 s that is 45, so 5, and at
// 1.3 s it is 78, so 38.
TEST_F(Screens, DialupPacketSlidesAndBlinks) {
    scene = SCENE_DIALUP;
    int x0 = (screen_w - 440) / 2, y0 = (screen_h - 170) / 2;
    struct Case {
        float run;
        int x;  // -1: hidden
    } cases[] = {{0.26f, 64 + 15}, {0.5f, -1}, {0.76f, 64 + 5}, {1.3f, 64 + 38}};
    for (const Case& c : cases) {
        run_time = c.run;
        frame(0.0f);
        // Needed for the hidden case: with no matching rectangle the checks inside the loop never
        // run, so only this flag shows that the packet is absent.
        bool found = false;
        for (const Rect& r : rects())
            if (r.w == 4 && r.h == 6 && r.top == 0x00A000) {
                found = true;
                EXPECT_EQ(r.x, x0 + c.x) << c.run;
                EXPECT_EQ(r.y, y0 + 58);
            }
        EXPECT_EQ(found, c.x >= 0) << c.run;
    }
}

}  // namespace
