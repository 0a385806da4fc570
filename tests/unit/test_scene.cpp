// The scene state machine case by case: the officer's keys and mouse, the
// conversation table, sign-out, the forms' focus and limits, the stamp and
// dial-up timers, the triggers' geometry and the scenes' 2D layers.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "test_scene_support.h"

using namespace scene_test;

namespace {

// Fixture for cases that set the state machine's globals directly. Input from press, click and
// type waits for the next frame(dt), after which the case reads the globals or the recorded
// drawing.
class Scene : public SceneTest {
protected:
    // At the window, with the greeting typed out.
    void at_window() {
        // The scene is set before dialog_open, which picks the conversation by sign-in state: a
        // guest gets mode 0, a resident mode 6.
        scene = SCENE_OFFICER;
        dialog_open();
        until_revealed();
    }
    // Makes a resident without any server exchange. Call it before at_window, since the greeting
    // is chosen when the dialog opens.
    void sign_in_as(const char* nick, int visits) {
        signed_in = 1;
        str_copy(passport.nick, nick, sizeof passport.nick);
        passport.visit_count = visits;
        passport.sex = 1;
    }
};

// ---- the typewriter and the keys ------------------------------------------------------

TEST_F(Scene, EnterWhileTypingRevealsAndChoosesNothing) {
    scene = SCENE_OFFICER;
    dialog_set(2, L(u8"Так, посмотрим... Назовите ник и пароль, я сверю с базой жителей Сети.").c_str(), 1,
               txt_local(u8"Хорошо."), nullptr, nullptr);
    // Text appears at 42 characters per second, so 0.1 s reveals 4.2 characters. The count is
    // fractional, hence the float comparison.
    frame(0.1f);
    EXPECT_NEAR(dialog.revealed, 4.2f, 1e-4);
    EXPECT_FALSE(drawn(L(u8"1. Хорошо.")));
    // Both keys land in one frame while text is still typing. The reveal uses up that frame's
    // input, so '1' must not choose the answer that has just appeared.
    press(VK_RETURN);
    press('1');
    frame(0.016f);
    EXPECT_EQ(dialog.revealed, (float)str_len(dialog.text));
    EXPECT_EQ(scene, SCENE_OFFICER);  // neither Enter nor '1' chose
    EXPECT_TRUE(drawn(L(u8"1. Хорошо.")));
    press(VK_RETURN);  // the next Enter chooses the single answer
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_LOGIN);
}

TEST_F(Scene, EnterAndSpaceChooseOnlyASingleAnswer) {
    at_window();
    // The guest greeting offers three answers, so Enter and Space have no single one to mean and
    // must leave the mode at 0.
    press(VK_RETURN);
    press(VK_SPACE);
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_OFFICER);
    EXPECT_EQ(dialog.dialog_mode, 0);
}

TEST_F(Scene, AClickWhileTypingRevealsAndSelectsNothing) {
    scene = SCENE_OFFICER;
    dialog_open();
    frame(0.1f);
    // Where the first answer will be drawn once the one-line greeting is whole.
    click(300, screen_h - 128 + 16 + 10 + 4);
    frame(0.016f);
    EXPECT_EQ(dialog.revealed, (float)str_len(dialog.text));
    EXPECT_EQ(dialog.mouse_answer, -1);
    // A clicked answer is acted on by the update after the one that noted it, so a second frame is
    // needed to show that no selection was left behind.
    frame(0.016f);
    EXPECT_EQ(dialog.dialog_mode, 0);
}

TEST_F(Scene, LaterNumberWinsAndTheMouseBeatsBoth) {
    at_window();
    // Both number keys arrive in one frame: '2' alone would lead to mode 2, and numpad 3, pressed
    // later, leads to mode 4.
    press('2');
    press(VK_NUMPAD1 + 2);
    frame(0.016f);
    EXPECT_EQ(dialog.dialog_mode, 4);  // answer 3, "Где я?"

    // The drawing of one frame notes the clicked answer; the next update takes
    // it over the number keys of that frame.
    at_window();
    click_label(L(u8"1. Я здесь впервые."));
    frame(0.016f);
    EXPECT_EQ(dialog.mouse_answer, 0);
    EXPECT_EQ(dialog.dialog_mode, 0);
    press('2');
    press(VK_NUMPAD1 + 2);
    frame(0.016f);
    EXPECT_EQ(dialog.dialog_mode, 1);
    // The noted click is reset once used. Left at 0, it would choose the first answer of the next
    // dialog as well.
    EXPECT_EQ(dialog.mouse_answer, -1);
}

TEST_F(Scene, HoverPaintsTheAnswerWhiteOnAGoldBar) {
    at_window();
    const Text* second = find_text(L(u8"2. У меня уже есть паспорт."));
    ASSERT_NE(second, nullptr);
    // The position is copied because second points into the recorded drawing, which the next frame
    // replaces; the text is looked up again after it.
    int y = second->y;
    EXPECT_EQ(second->colour, 0xFFE8A0u);
    point(400, y + 4);
    frame(0.016f);
    // The bar starts 2 pixels above the text and is 18 high, so the pointer at y + 4 lies inside
    // it. It runs from x = 154 to 26 pixels short of the right edge.
    EXPECT_TRUE(rect_drawn(154, y - 2, screen_w - 180, 18, 0x50FFD060));
    EXPECT_EQ(find_text(L(u8"2. У меня уже есть паспорт."))->colour, 0xFFFFFFu);
}

TEST_F(Scene, BlipEveryOtherCharacterButNotOnSpaces) {
    scene = SCENE_OFFICER;
    dialog_set(0, "ab cd", 1, "x", nullptr, nullptr);
    // The sum runs over ten consecutive sound ids, so it doesn't matter which vowel a blip uses.
    // The counters keep growing, hence the difference. The small excess in each frame's time keeps
    // rounding from leaving the count just under a whole character.
    uint32_t before = 0;
    for (int id = SND_VOWEL; id < SND_VOWEL + 10; id++) before += snd_mixer.requested_by_id[id];
    // 42 characters per second: one frame per character.
    for (int i = 0; i < 5; i++) frame(1.0f / 42.0f + 1e-5f);
    uint32_t after = 0;
    for (int id = SND_VOWEL; id < SND_VOWEL + 10; id++) after += snd_mixer.requested_by_id[id];
    // i = 1..5: blips at i = 2 (' ', silent) and i = 4 ('d'); 'a' at i = 0 never gets one.
    EXPECT_EQ(after - before, 1u);
}

// ---- the conversation table --------------------------------------------------------------

TEST_F(Scene, EscLeavesTheWindowExceptAfterTheStamp) {
    at_window();
    // Leaving the window puts the player where the camera stood, 0.3 further back: z = -3.5 + 0.3
    // = -3.2, with yaw 0 facing the window. A frame of zero length keeps motion from blurring the
    // numbers.
    camera.x = 0.2f;
    camera.z = -3.5f;
    press(VK_ESCAPE);
    frame(0.0f);
    EXPECT_EQ(scene, SCENE_HALL);
    EXPECT_FLOAT_EQ(player.x, 0.2f);
    EXPECT_FLOAT_EQ(player.z, -3.2f);
    EXPECT_FLOAT_EQ(player.yaw, 0.0f);

    sign_in_as("Ivan", 1);
    scene = SCENE_OFFICER;
    // Mode 5 is the officer's speech after the stamp. Esc is ignored there, both at the window and
    // in the stamp scene below.
    dialog_set(5, "x", 1, "y", nullptr, nullptr);
    press(VK_ESCAPE);
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_OFFICER);

    scene = SCENE_STAMP;
    // At 2.0 s the stamp has landed and the officer has spoken, and the dialog is still in mode 5
    // from above. Esc must neither leave the scene nor open the pause menu.
    stamp_time = 2.0f;
    stamped = 1;
    press(VK_ESCAPE);
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_STAMP);
    EXPECT_EQ(dialog.dialog_mode, 5);
    EXPECT_EQ(pause_open, 0);
    EXPECT_FALSE(drawn(L(u8"Esc — отойти")));
}

TEST_F(Scene, SignedInResidentPaths) {
    sign_in_as("Ivan", 3);
    at_window();
    EXPECT_EQ(dialog.dialog_mode, 6);
    EXPECT_TRUE(drawn(L(u8"С возвращением, Ivan! Паспорт при вас? Давайте, отмечу въезд.")));
    press('3');
    frame(0.016f);
    EXPECT_EQ(dialog.dialog_mode, 4);
    until_revealed();
    press('2');  // signed in: either answer of mode 4 stamps
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_STAMP);

    // Returns from the stamp scene to a fresh mode 6 dialog, whose first answer stamps directly
    // without passing through mode 4.
    at_window();
    press('1');
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_STAMP);
    // The officer speaks once 1.5 s have passed; 1.45 + 0.1 = 1.55 crosses that mark in one frame.
    stamp_time = 1.45f;
    frame(0.1f);
    EXPECT_EQ(std::string(dialog.text),
              L(u8"С возвращением, Ivan! Отметочку поставил. Добро пожаловать в двухтысячные!"));
}

TEST_F(Scene, SignOutForgetsTheResident) {
    go_online();
    sign_in_as("Ivan", 2);
    str_copy(session_ids.token, "tok-9", sizeof session_ids.token);
    str_copy(session_ids.guest, "g-3", sizeof session_ids.guest);
    str_copy(chat_own_name, "Ivan", sizeof chat_own_name);
    at_window();
    press('2');
    frame(0.016f);
    // LOGOUT carries the old token, so the message has to be built before the token is blanked.
    EXPECT_EQ(sent(), "LOGOUT\ttok-9\n");
    EXPECT_EQ(signed_in, 0);
    EXPECT_EQ(session_ids.token[0], 0);
    EXPECT_EQ(chat_own_name[0], 0);
    // Sign-out empties the token and nick on disk too, but the guest id survives, so the same
    // guest continues.
    EXPECT_EQ(read_file(os_path(DataDir, "session.ini")), "[session]\r\ntoken=\r\nguest=g-3\r\nnick=\r\n");
    // The dialog falls back to the guest's mode 0 with its three answers, but with its own opening
    // text instead of the usual greeting.
    EXPECT_EQ(dialog.dialog_mode, 0);
    EXPECT_EQ(std::string(dialog.text), L(u8"А, обознался. Бывает! Тогда документы, пожалуйста."));
    EXPECT_EQ(dialog.answer_count, 3);
}

TEST_F(Scene, LoginFormTakesTheNickFromSessionOrProfile) {
    // The session's nick wins over the old profile's. With a nick filled in, focus starts on the
    // password (1), otherwise on the nick (0).
    struct Case {
        const char* stored;   // [session] nick
        const char* profile;  // the old profile's nick, null for none
        const char* nick;
        int focus;
    } cases[] = {
        {"", nullptr, "", 0},
        {"Stored", "Old", "Stored", 1},
        {"", "Old", "Old", 1},
    };
    for (const Case& c : cases) {
        // The nick is stored through session_save while signed in; then the flag drops so that the
        // form opens for a guest.
        signed_in = 1;
        str_copy(passport.nick, c.stored, sizeof passport.nick);
        session_save();
        signed_in = 0;
        profile_loaded = c.profile != nullptr;
        str_copy(profile.nick, c.profile ? c.profile : "", sizeof profile.nick);
        // Leftovers of an earlier attempt are planted here: a remark, a password, a failure count
        // and a pending request. Opening the form must clear them all.
        str_copy(OfficerRemark, "old", sizeof OfficerRemark);
        str_copy(login_form.password, "left", sizeof login_form.password);
        badpass_count = 2;
        AuthPending = AUTH_LOGIN;
        scene = SCENE_OFFICER;
        dialog_set(2, "x", 1, "y", nullptr, nullptr);
        // 0.1 s is enough to reveal the one-character text, so the '1' that follows chooses the
        // answer instead of just completing the text.
        frame(0.1f);
        press('1');
        frame(0.016f);
        ASSERT_EQ(scene, SCENE_LOGIN) << c.stored;
        EXPECT_EQ(std::string(login_form.nick), c.nick);
        EXPECT_EQ(login_form.password[0], 0);
        EXPECT_EQ(form_focus, c.focus);
        EXPECT_EQ(OfficerRemark[0], 0);
        EXPECT_EQ(badpass_count, 0);
        EXPECT_EQ(AuthPending, AUTH_NONE);
        EXPECT_EQ(scene_time, 0.0f);  // reset when the form opened
    }
}

// ---- the forms' keys ---------------------------------------------------------------------

TEST_F(Scene, TabAndShiftTabWrapAround) {
    // The sign-in form has fields 0 to 1 and the card 0 to 4. Tab from 4 goes to 0, and Shift+Tab
    // from 0 goes to 4.
    struct Case {
        int form, from, shift, to;
    } cases[] = {
        {SCENE_LOGIN, 0, 1, 1},  {SCENE_LOGIN, 1, 0, 0},        {SCENE_LOGIN, 0, 0, 1},
        {SCENE_ARRIVAL_CARD, 4, 0, 0}, {SCENE_ARRIVAL_CARD, 0, 1, 4}, {SCENE_ARRIVAL_CARD, 2, 1, 1},
    };
    for (const Case& c : cases) {
        scene = c.form;
        form_focus = c.from;
        // Shift is set for every row, released as well as held, so no row inherits it from the one
        // before.
        hold(VK_SHIFT, c.shift);
        press(VK_TAB);
        frame(0.016f);
        EXPECT_EQ(form_focus, c.to) << c.form << " " << c.from << " " << c.shift;
    }
}

TEST_F(Scene, TypedTextGoesToTheFocusedFieldWithItsLimit) {
    scene = SCENE_LOGIN;
    form_focus = 0;
    type("abcdefghijklmnopqrstuvwxyz");
    frame(0.016f);
    EXPECT_EQ(std::string(login_form.nick), "abcdefghijklmnop");
    // Tab is handled before the text typed in the same frame, so "pw" lands in the password and
    // not in the full nick field.
    press(VK_TAB);
    type("pw");
    frame(0.016f);
    EXPECT_EQ(std::string(login_form.password), "pw");
    EXPECT_TRUE(drawn("**"));

    card_open();
    // Excess characters are dropped from the end: 16 are kept for nick and repeat, 24 for the
    // city. The year skips non-digits before counting, so "19a8-5x7" gives 1, 9, 8, 5 and the 7 no
    // longer fits.
    struct Case {
        int field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {CARD_NICK, "abcdefghijklmnopq", "abcdefghijklmnop"},
        {CARD_REPEAT, "0123456789abcdefXY", "0123456789abcdef"},
        {CARD_YEAR, "19a8-5x7", "1985"},
        {CARD_CITY, "Sankt-Peterburg-na-Neve-Reke", "Sankt-Peterburg-na-Neve-"},
    };
    for (const Case& c : cases) {
        form_focus = c.field;
        type(c.typed);
        frame(0.016f);
        EXPECT_EQ(std::string(card.field[c.field]), c.kept);
    }
}

TEST_F(Scene, EscOrTheCancelButtonsReturnToTheOfficer) {
    scene = SCENE_LOGIN;
    dialog_set(2, "x", 1, "y", nullptr, nullptr);
    frame(0.016f);
    click_label(L(u8"Назад"));
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_OFFICER);
    // The form was opened from mode 2, but cancelling starts the guest conversation again at mode
    // 0.
    EXPECT_EQ(dialog.dialog_mode, 0);

    card_open();
    str_copy(card.field[CARD_NICK], "kept", CARD_FIELD_SIZE);
    frame(0.016f);
    click_label(L(u8"Отмена"));
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_OFFICER);
    // Cancelling leaves the card's contents in memory; it is the next card_open that empties them,
    // as the last check of this case relies on.
    EXPECT_EQ(std::string(card.field[CARD_NICK]), "kept");

    card_open();
    press(VK_ESCAPE);
    type("zz");
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_OFFICER);
    EXPECT_EQ(card.field[CARD_NICK][0], 0);  // nothing else happens in that frame
}

// ---- stamp and dial-up -------------------------------------------------------------------

TEST_F(Scene, StampSceneOnlyEnterOrSpaceRevealAndAClickDoesNot) {
    sign_in_as("Ivan", 1);
    stamp_start();
    // Two steps make 1.6 s, past the 1.5 s at which the officer starts to speak in mode 5.
    frame(0.8f);
    frame(0.8f);
    ASSERT_EQ(dialog.dialog_mode, 5);
    EXPECT_FALSE(drawn_part(L(u8"Спасибо!")));
    // Unlike at the officer's window, a click here doesn't complete the text.
    click(400, 500);
    frame(0.016f);
    EXPECT_LT(dialog.revealed, (float)str_len(dialog.text));
    // Space completes the text and uses up the frame, so the '1' pressed with it doesn't leave the
    // scene.
    press(VK_SPACE);
    press('1');
    frame(0.016f);
    EXPECT_EQ(dialog.revealed, (float)str_len(dialog.text));
    EXPECT_EQ(scene, SCENE_STAMP);
    click_label(L(u8"1. Спасибо! (на выход)"));
    // The first frame notes the clicked answer while drawing; the second one's update acts on it.
    frame(0.016f);
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_DIALUP);
}

TEST_F(Scene, StampStartsWithTodayIn2001) {
    sign_in_as("Ivan", 1);
    // Values of an earlier stamp are planted so that the zero checks prove stamp_start resets
    // them. Otherwise a second visit would begin with the stamp already down.
    stamp_time = 3.0f;
    stamped = 1;
    stamp_start();
    EXPECT_EQ(scene, SCENE_STAMP);
    EXPECT_EQ(stamp_time, 0.0f);
    EXPECT_EQ(stamped, 0);
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char expected[40];
    // Day and month are today's local ones and the year is fixed. tm_mon counts from 0, so 5 March
    // gives "05.03.2001".
    std::snprintf(expected, sizeof expected, "%02d.%02d.2001", local->tm_mday, local->tm_mon + 1);
    EXPECT_STREQ(entry_date, expected);
}

TEST_F(Scene, DialupStartsTheModemAndShowsTheCursor) {
    cursor_shown = 0;
    uint32_t modem = snd_mixer.requested_by_id[SND_MODEM];
    dialup_start();
    EXPECT_EQ(scene, SCENE_DIALUP);
    EXPECT_EQ(dialup_time, 0.0f);
    // The variant may differ from run to run, so the case checks its range, 0 to 7, and no
    // particular value.
    EXPECT_GE(dialup_variant, 0);
    EXPECT_LE(dialup_variant, 7);
    EXPECT_EQ(cursor_shown, 1);
    EXPECT_EQ(snd_mixer.requested_by_id[SND_MODEM], modem + 1);
}

TEST_F(Scene, DialupLastsSevenSecondsOfClampedFrameTime) {
    go_online();
    // Being joined to the airport makes the arrival home a change of place, which is what sends
    // the JOIN.
    joined_place = PLACE_AIRPORT;
    dialup_start();
    // Steps of 0.5 add up exactly in binary floating point, so the time is 6.5 here and exactly
    // 7.0 after one more frame, with no rounding at the limit.
    frames(6.5f, 0.5f);
    EXPECT_EQ(scene, SCENE_DIALUP);
    EXPECT_EQ(sent(), "");
    frame(0.5f);
    EXPECT_EQ(scene, SCENE_HOME);
    EXPECT_EQ(sent(), "JOIN\thome\n");
    EXPECT_EQ(home_time, 0.0f);
}

// ---- the triggers ------------------------------------------------------------------------

TEST_F(Scene, DeskTriggerNeedsTheZoneAndTheFacing) {
    // Rows sit on either side of each limit: x at 1.1 and 1.25, z at -2.5 and -2.35, the angle at
    // 59 and 61 degrees. Yaw 0 faces the window, and both zone and facing must hold.
    struct Case {
        float x, z, yaw_deg;
        int fires;
    } cases[] = {
        {0.0f, -2.5f, 0.0f, 1},   {1.1f, -2.5f, 59.0f, 1},  {0.0f, -2.5f, -59.0f, 1},
        {0.0f, -2.5f, 61.0f, 0},  {0.0f, -2.5f, 180.0f, 0}, {1.25f, -2.5f, 0.0f, 0},
        {0.0f, -2.35f, 0.0f, 0},  {-1.25f, -3.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        // The scene is reset for every row because a row that fires leaves it at the officer. The
        // click stands in for the E key, and zero frame time keeps the player on the tested spot.
        scene = SCENE_HALL;
        player = PlayerPose{c.x, c.z, c.yaw_deg * 3.14159265f / 180.0f, 0.0f};
        click(400, 300);
        frame(0.0f);
        EXPECT_EQ(scene == SCENE_OFFICER, c.fires != 0) << c.x << " " << c.z << " " << c.yaw_deg;
    }
}

TEST_F(Scene, ComputerTriggerFromAnyHeightOrAngleWithin28Degrees) {
    // The computer lies about 1.85 ahead of the first row, near z = -2.05. Distance and angle are
    // taken in three dimensions: in the fifth row the target is 1.45 lower and 1.05 ahead, so a
    // pitch of about -0.94 points straight at it.
    struct Case {
        float x, height, z, yaw, pitch;
        int fires;
    } cases[] = {
        {0.6f, 0.95f, -0.2f, 0.0f, 0.0f, 1},     // straight ahead, 1.85 away
        {0.6f, 0.95f, 0.3f, 0.0f, 0.0f, 0},      // 2.35 away
        {0.6f, 0.95f, -0.2f, 0.45f, 0.0f, 1},    // about 26 degrees aside
        {0.6f, 0.95f, -0.2f, 0.52f, 0.0f, 0},    // about 30 degrees aside
        {0.6f, 2.4f, -1.0f, 0.0f, -0.94f, 1},    // from above, looking down
        {-0.6f, 0.3f, -1.0f, 0.852f, 0.43f, 1},  // from low on the left, looking up and right
    };
    for (const Case& c : cases) {
        camera = CameraPose{c.x, c.height, c.z, c.yaw, c.pitch};
        // The test reads the camera's pose and not the player's, so it can be called directly
        // without running a frame.
        EXPECT_EQ(scene_at_computer(), c.fires) << c.x << " " << c.height << " " << c.z << " " << c.yaw;
    }
}

// ---- the 2D layers -----------------------------------------------------------------------

TEST_F(Scene, TemperatureRoundsHalfAwayFromZero) {
    // Input is in tenths of a degree. A half moves away from zero on both sides: 15 gives +2 and
    // -15 gives -2. The sign comes from the input, so -4 shows "-0", while values that round to
    // zero from above carry no plus.
    struct Case {
        int tenths;
        const char* shown;
    } cases[] = {{-15, "-2"}, {-14, "-1"}, {-5, "-1"}, {-4, "-0"}, {0, "0"}, {4, "0"},
                 {5, "+1"},   {14, "+1"},  {15, "+2"}, {-200, "-20"}};
    for (const Case& c : cases) {
        char out[16];
        scene_format_temperature(c.tenths, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.tenths;
    }
}

TEST_F(Scene, HallStatusLineOnlyWithTheServerClock) {
    scene = SCENE_HALL;
    player = PlayerPose{0.0f, 6.2f, 0.0f, 0.0f};
    frame(0.016f);
    EXPECT_FALSE(drawn_part(L(u8"в зале:")));
    // The clock is one whole day plus 09:05:59. The day is dropped and the seconds are cut off,
    // not rounded, so the line shows 09:05.
    world_clock = WorldClock{1, 86400.0f + 9 * 3600.0f + 5 * 60.0f + 59.0f, 0.0f, 0.0f};
    weather.kind = 8;  // out of range: taken modulo 5
    weather.temperature = -5;
    frame(0.016f);
    std::string line = L(u8"09:05  ·  -1°C  ·  снег  ·  в зале: 1");
    const Text* t = find_text(line);
    ASSERT_NE(t, nullptr);
    // The line is aligned by its right end, 10 pixels from the screen edge, so its start moves
    // with the length of the text.
    EXPECT_EQ(t->end, screen_w - 10);
    EXPECT_EQ(t->y, 8);
    EXPECT_EQ(t->colour, 0xE0E8F0u);
}

TEST_F(Scene, HallHeadlineForNineSecondsAndTheToasts) {
    enter_airport();
    frame(0.016f);
    EXPECT_TRUE(drawn(L(u8"Аэропорт Vintra  ·  Зона прилёта")));
    EXPECT_FALSE(drawn_part(L(u8"Паспортный контроль")));
    // The direction hint depends on how far the player has walked: absent at the spawn, z = 6.2,
    // and present at 0.9.
    player.z = 0.9f;
    frame(0.016f);
    EXPECT_TRUE(drawn(L(u8"Паспортный контроль — прямо")));
    // Zero frame time holds scene_time at exactly 9, which shows that the headline is already gone
    // at the limit itself.
    scene_time = 9.0f;
    frame(0.0f);
    EXPECT_FALSE(drawn(L(u8"Аэропорт Vintra  ·  Зона прилёта")));
}

TEST_F(Scene, ConnectionBannerTexts) {
    // The retry count separates a first connection from a repeated one. When offline, the server's
    // farewell text replaces the plain word if there is one.
    struct Case {
        int state, retries;
        const char* bye;
        const char* shown;
    } cases[] = {
        {NET_CONNECTING, 0, "", u8"Подключение к серверу..."},
        {NET_CONNECTING, 2, "", u8"Нет связи с сервером. Подключаемся..."},
        {NET_LOST, 1, "", u8"Нет связи с сервером. Играем офлайн, скоро переподключимся."},
        {NET_OFFLINE, 0, "", u8"Офлайн"},
        {NET_OFFLINE, 0, u8"Сервер на обслуживании", u8"Сервер на обслуживании"},
    };
    scene = SCENE_STAMP;
    stamp_time = 0.1f;
    for (const Case& c : cases) {
        net_client.state = c.state;
        net_client.retry_count = c.retries;
        str_copy(bye_text, txt_local(c.bye), sizeof bye_text);
        // The banner is drawn directly, without a frame, so the recorded drawing has to be emptied
        // by hand or an earlier row's banner could satisfy the checks.
        rects().clear();
        texts().clear();
        scene_draw_banner();
        std::string text = L(c.shown);
        const Text* t = find_text(text);
        ASSERT_NE(t, nullptr) << c.shown;
        // The bar is the text's width plus 10 pixels on each side, centred on the screen, so the
        // text starts 10 pixels inside it.
        int bw = txt_width(&font_bold, text.c_str()) + 20;
        EXPECT_TRUE(rect_drawn((screen_w - bw) / 2, 30, bw, 22, 0xC0401010)) << c.shown;
        EXPECT_EQ(t->x, (screen_w - bw) / 2 + 10);
    }
    net_client.state = NET_OFFLINE;
    net_client.retry_count = 0;
    // These scenes draw no banner even while offline, the state that showed one above.
    for (int s : {SCENE_TITLE, SCENE_DIALUP, SCENE_HOME}) {
        scene = s;
        rects().clear();
        scene_draw_banner();
        EXPECT_TRUE(rects().empty()) << s;
    }
}

TEST_F(Scene, HomeBarAndComputerPanel) {
    scene = SCENE_COMPUTER;
    frame(0.016f);
    std::string bar = L(u8"Гость  ·  Деньги: 150 р.  ·  Карточка dial-up: нет  ·  Настроение: 80%");
    ASSERT_NE(find_text(bar), nullptr);
    EXPECT_EQ(find_text(bar)->end, screen_w - 10);
    // The panel is 400 wide and centred, with its top at five eighths of the screen height. The
    // disc's coordinates below are offsets from this corner.
    int x = (screen_w - 400) / 2, y = 5 * screen_h / 8;
    // The disc: 29 one-pixel rows, 28 wide at its middle.
    EXPECT_TRUE(rect_drawn(x + 34 - 14, y + 52, 28, 1, 0x1040C0));
    EXPECT_TRUE(rect_drawn(x + 34, y + 52 - 14, 0, 1, 0x1040C0));
    // A row's half width is the root of 14² - dy², cut to a whole number: 5 rows below the middle,
    // the root of 171 is 13.08, so 13 each way and 26 wide. At 14 rows the width is 0.
    EXPECT_TRUE(rect_drawn(x + 34 - 13, y + 52 + 5, 26, 1, 0x1040C0));
    EXPECT_EQ(find_text("i")->x, x + 29);
}

}  // namespace
