// The passport form: the local checks of login_submit, the LOGIN request, and
// every sign-in refusal as the server's ERR lines reach it through
// net_dispatch, including the re-registration of an old local passport.
#include "profile_fixture.h"
#include "test_net_support.h"
#include "test_scene_support.h"

using namespace scene_test;

namespace {

// The count is taken from the list, so a reply with or without its optional text is simply a
// longer or shorter list.
void dispatch(std::vector<const char*> f) { net_dispatch(f.data(), (int)f.size()); }

class Login : public SceneTest {
protected:
    // The connection comes up first, because a form presented offline asks for a reconnect and
    // sends no LOGIN.
    void SetUp() override {
        SceneTest::SetUp();
        go_online();
        scene = SCENE_LOGIN;
    }
    // Types nick and password into the form and presents it.
    void present(const std::string& nick, const std::string& password) {
        // The text is written straight into the form in the client's encoding, so callers pass
        // Cyrillic through L first.
        str_copy(login_form.nick, nick.c_str(), LOGIN_FIELD_SIZE);
        str_copy(login_form.password, password.c_str(), LOGIN_FIELD_SIZE);
        press(VK_RETURN);
        frame(0.016f);
    }
    // A null text gives a message of three fields, while an empty string gives four with the last
    // one empty. Refusals checks that both lead to the same remark.
    void refuse(const char* code, const char* text = nullptr) {
        if (text)
            dispatch({"ERR", "LOGIN", code, text});
        else
            dispatch({"ERR", "LOGIN", code});
    }
    static std::string remark() { return OfficerRemark; }
    // The profile is built as a file image and decoded into the global profile, so the tests use
    // what the real decoder yields, such as sex 0 read as 1. profile_loaded is set by hand because
    // no file is loaded. A failed ASSERT leaves only this helper, not the test that called it.
    void old_profile(const char* nick, const char* password, int sex) {
        std::vector<unsigned char> image = profile_image(nick, password, 1977, "Tula", sex);
        ASSERT_EQ(profile_decode(image.data(), (int)image.size(), &profile), 1);
        profile_loaded = 1;
    }
};

TEST_F(Login, LocalChecksInOrder) {
    present("", "");
    EXPECT_EQ(remark(), L(u8"Ник назовите, пожалуйста."));
    EXPECT_EQ(form_focus, 0);
    // Put back to 0 so that the move to the password field can be seen.
    form_focus = 0;
    present("Ivan", "");
    EXPECT_EQ(remark(), L(u8"А пароль? Без пароля не пропущу."));
    EXPECT_EQ(form_focus, 1);
    EXPECT_EQ(sent(), "");
}

TEST_F(Login, OfflineAsksForAReconnectInsteadOfQueueing) {
    go_offline_loopback(loop_dead_port());
    present("Ivan", "pw");
    EXPECT_EQ(remark(), L(u8"Связь с базой паспортов пропала. Минутку — переподключаемся."));
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_EQ(AuthPending, AUTH_NONE);
}

// The nick travels as UTF-8 while pending_login keeps it in the client's encoding. Fields are
// parted by tabs, so the space in the password goes through unchanged.
TEST_F(Login, SendsLoginOnceWhilePending) {
    present(L(u8"Иван"), "pw 1");
    EXPECT_EQ(sent(), "LOGIN\t" + std::string(u8"Иван") + "\tpw 1\n");
    EXPECT_EQ(AuthPending, AUTH_LOGIN);
    EXPECT_EQ(remark(), L(u8"Секундочку, ищу вас в базе..."));
    EXPECT_EQ(std::string(pending_login.nick), L(u8"Иван"));
    EXPECT_EQ(std::string(pending_login.password), "pw 1");
    // Emptied first, or a remark written again by the second submit would look the same as the old
    // one.
    OfficerRemark[0] = 0;
    present("Other", "x");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(remark(), "") << "a second submit says nothing either";
}

TEST_F(Login, BadPasswordCountsUpAndEmptiesThePassword) {
    const char* first = u8"Нет, пароль не тот. Ещё разок? Только без паники.";
    const char* later = u8"Пароль опять не тот. Вспоминайте, я не тороплюсь. Очередь подождёт.";
    // The wording changes at the third refusal in a row.
    const char* expected[] = {first, first, later, later};
    for (int i = 0; i < 4; i++) {
        form_focus = 0;
        // The password has to be entered anew each round because the refusal emptied it; an empty
        // one would stop at the local check and send nothing.
        present("Ivan", "wrong");
        // A refusal with nothing pending is ignored, so going on without this would make the
        // checks below meaningless.
        ASSERT_EQ(AuthPending, AUTH_LOGIN);
        refuse("badpass");
        EXPECT_EQ(badpass_count, i + 1);
        EXPECT_EQ(remark(), L(expected[i])) << i + 1;
        EXPECT_EQ(login_form.password[0], 0);
        EXPECT_EQ(std::string(login_form.nick), "Ivan");
        EXPECT_EQ(form_focus, 1);
        EXPECT_EQ(AuthPending, AUTH_NONE);
    }
}

TEST_F(Login, Refusals) {
    // The server's text is shown for ratelimit and banned when it is not empty; otherwise banned
    // has a remark of its own and ratelimit gets the general one. A code the client does not know
    // gets the general remark even when text came with it.
    struct Case {
        const char* code;
        const char* text;  // null: the server sent none
        const char* remark;
        int focus;         // -1: unchanged
    } cases[] = {
        {"unknown", nullptr, u8"Ник «Ivan» в базе не значится. Может, вы здесь впервые?", 0},
        {"ratelimit", u8"Не так часто, подождите минуту.", u8"Не так часто, подождите минуту.", -1},
        {"ratelimit", nullptr, u8"База паспортов что-то капризничает. Попробуйте ещё раз.", -1},
        {"ratelimit", "", u8"База паспортов что-то капризничает. Попробуйте ещё раз.", -1},
        {"banned", nullptr, u8"Паспорт аннулирован.", -1},
        {"banned", u8"Аннулирован за спам.", u8"Аннулирован за спам.", -1},
        {"odd", u8"что-то", u8"База паспортов что-то капризничает. Попробуйте ещё раз.", -1},
    };
    for (const Case& c : cases) {
        present("Ivan", "pw");
        // Starting from 1 shows that unknown moves the focus to the nick and the other codes leave
        // it.
        form_focus = 1;
        refuse(c.code, c.text ? L(c.text).c_str() : nullptr);  // dispatch gets CP1251
        EXPECT_EQ(remark(), L(c.remark)) << c.code;
        EXPECT_EQ(form_focus, c.focus < 0 ? 1 : c.focus) << c.code;
        EXPECT_EQ(AuthPending, AUTH_NONE);
        EXPECT_EQ(std::string(login_form.password), "pw") << "only badpass empties it";
        // Takes the LOGIN line out of the recorded output before the next round.
        sent();
    }
}

// Neither the remark nor the count of bad passwords may change, which is why the other tests
// submit before they refuse.
TEST_F(Login, ARefusalWithNothingPendingIsIgnored) {
    str_copy(OfficerRemark, "kept", sizeof OfficerRemark);
    refuse("badpass");
    EXPECT_EQ(remark(), "kept");
    EXPECT_EQ(badpass_count, 0);
}

TEST_F(Login, ServerTextIsCutToTheRemark) {
    present("Ivan", "pw");
    std::string text(400, 'x');
    refuse("banned", text.c_str());
    // One byte of the buffer is kept for the terminating zero.
    EXPECT_EQ(remark(), std::string(OFFICER_REMARK_SIZE - 1, 'x'));
}

// When the server does not know the nick, and the loaded profile matches the nick and password
// just submitted, the client sends a REG built from the profile, without asking. Letter case in
// the nick does not matter: "oldtimer" matches "OldTimer", and the profile's spelling is what goes
// out. The REG ends in an extra field, 1, which the arrival card's REG does not have.
TEST_F(Login, OldPassportIsReRegisteredFromTheProfile) {
    struct Case {
        int sex;  // in the profile; 0 is read as 1
        const char* typed_nick;
        const char* sent_sex;
    } cases[] = {{2, "oldtimer", "2"}, {0, "OldTimer", "1"}};
    for (const Case& c : cases) {
        old_profile("OldTimer", "hunter2", c.sex);
        present(c.typed_nick, "hunter2");
        // Drops the LOGIN line, so the next sent() holds only what the refusal triggered.
        sent();
        refuse("unknown");
        // face 2, hairstyle 1, hair colour 3, clothing 4 in the fixture's profile
        EXPECT_EQ(sent(), std::string("REG\tOldTimer\thunter2\t") + c.sent_sex + "\t1977\tTula\t" + c.sent_sex +
                              ".2.1.3.4.0\t1\n");
        EXPECT_EQ(AuthPending, AUTH_RESTORE);
        EXPECT_EQ(remark(), L(u8"О, паспорт старого образца! Сейчас перепишу его в новую базу."));

        // The server's refusal of that REG is worded as for the arrival card.
        form_focus = 1;
        dispatch({"ERR", "REG", "taken"});
        // The remark names the nick as it was typed, not as the profile spells it.
        EXPECT_EQ(remark(), L(std::string(u8"Ник «") + c.typed_nick + u8"» уже занят другим жителем. Придумайте другой."));
        EXPECT_EQ(form_focus, 0);
        EXPECT_EQ(AuthPending, AUTH_NONE);
    }
}

TEST_F(Login, OldPassportNeedsItsPasswordAndItsNick) {
    old_profile("OldTimer", "hunter2", 1);
    // The nick fits but the password does not, so this ends as a plain unknown nick and no REG
    // goes out.
    present("OldTimer", "hunter3");
    sent();
    refuse("unknown");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(remark(), L(u8"Ник «OldTimer» в базе не значится. Может, вы здесь впервые?"));
    EXPECT_EQ(AuthPending, AUTH_NONE);

    // Only the answer to this client's LOGIN re-registers.
    str_copy(pending_login.nick, "OldTimer", sizeof pending_login.nick);
    str_copy(pending_login.password, "hunter2", sizeof pending_login.password);
    // Nick and password both match the profile here; only the kind of pending request differs. The
    // refusal still ends the wait but sends nothing.
    AuthPending = AUTH_REG;
    refuse("unknown");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(AuthPending, AUTH_NONE);

    // The opposite mismatch: the profile's password under another nick.
    present("Someone", "hunter2");
    sent();
    refuse("unknown");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(remark(), L(u8"Ник «Someone» в базе не значится. Может, вы здесь впервые?"));
}

TEST_F(Login, AcceptedSignInClearsTheRemarkAndStamps) {
    present("Ivan", "pw");
    dispatch({"OK", "USER", "7", "Ivan", "2.1.2.0.3.1", "2", "1990", "Omsk", "42", "5", "tok"});
    EXPECT_EQ(scene, SCENE_STAMP);
    // Presenting the form had put the searching remark there, so the sign-in must have emptied it.
    EXPECT_EQ(OfficerRemark[0], 0);
    EXPECT_EQ(AuthPending, AUTH_NONE);
}

TEST_F(Login, FormLayoutAndTheRemark) {
    // A text long enough to wrap, since the line spacing below can be checked only from the second
    // line on.
    str_copy(OfficerRemark,
             txt_local(u8"Пароль опять не тот. Вспоминайте, я не тороплюсь. Очередь подождёт."),
             sizeof OfficerRemark);
    frame(0.016f);
    // The form is 420 by 300 and centred, so on 800 by 600 it starts at 190, 150.
    int x0 = (screen_w - 420) / 2, y0 = (screen_h - 300) / 2;
    std::string head = L(u8"ПАСПОРТ, ПОЖАЛУЙСТА");
    ASSERT_NE(find_text(head), nullptr);
    EXPECT_EQ(find_text(head)->x, x0 + 18 + (384 - txt_width(&font_large, head.c_str())) / 2);
    EXPECT_EQ(find_text(head)->y, y0 + 36);
    const Text* who = find_text(L(u8"Офицер:"));
    ASSERT_NE(who, nullptr);
    EXPECT_EQ(who->x, x0 + 58);
    EXPECT_EQ(who->y, y0 + 172);
    EXPECT_EQ(who->colour, 0xB02020u);
    // Wrapped at 314 - w to the right of "Офицер:", 15 pixels a line.
    int w = txt_width(&font_bold, who->s.c_str());
    int lines = 0, last_y = 0;
    // The remark shares its red with the label but uses the normal font, which is what picks its
    // lines out.
    for (const Text& t : texts())
        if (t.font == &font_normal && t.colour == 0xB02020u) {
            EXPECT_EQ(t.x, x0 + 58 + w + 6);
            EXPECT_LE(t.end - t.x, 314 - w);
            if (lines) {
                EXPECT_EQ(t.y, last_y + 15);
            }
            last_y = t.y;
            lines++;
        }
    // With fewer than two lines the spacing check in the loop would never have run.
    EXPECT_GE(lines, 2);
}

}  // namespace
