// The arrival card: its local checks in their order with remark and focus, the
// REG it sends, the server's refusals, the sex boxes with the hairstyle fix,
// the pickers and the photo repaints.
#include "gfx/canvas.h"
#include "gfx/tex.h"
#include "test_net_support.h"
#include "test_scene_support.h"

using namespace scene_test;

namespace {

// Only SLOT_PHOTO is counted, so uploads of other textures do not disturb the repaint checks.
int photo_paints = 0;
void count_upload(int slot) {
    if (slot == SLOT_PHOTO) photo_paints++;
}

class Card : public SceneTest {
protected:
    // The order matters: the counting hook is in place before card_open, which itself paints the
    // photo once, and the counter is zeroed last so that each test counts only the repaints it
    // causes. The connection is up because an offline submit asks for a reconnect instead of
    // sending REG.
    void SetUp() override {
        SceneTest::SetUp();
        tex_upload = count_upload;
        go_online();
        card_open();
        photo_paints = 0;
    }
    // tex_upload is a global pointer, so the normal upload is put back, or tests that run later
    // would go on calling this counter.
    void TearDown() override {
        tex_upload = canvas_upload;
        SceneTest::TearDown();
    }
    // A card that passes every check (fields in UTF-8).
    void fill(const char* nick = "Ivan_1", const char* password = "secret", const char* repeat = "secret",
              int sex = 1, const char* year = "1985", const char* city = u8"Тверь") {
        // The order is that of card.field: 0 nick, 1 password, 2 repeat, 3 year, 4 city.
        // form_focus uses the same numbers in the tests below. Sex has no entry here, as it is
        // chosen with boxes.
        const char* values[CARD_FIELD_COUNT] = {nick, password, repeat, year, city};
        for (int i = 0; i < CARD_FIELD_COUNT; i++) str_copy(card.field[i], L(values[i]).c_str(), CARD_FIELD_SIZE);
        // Only the sex is set; the rest of the appearance stays as card_open or an earlier case
        // left it.
        card.appearance.sex = (uint8_t)sex;
    }
    // Enter goes through a whole frame rather than a direct call, so the key handling is covered
    // along with the checks.
    void submit() {
        press(VK_RETURN);
        frame(0.016f);
    }
    static std::string remark() { return OfficerRemark; }
    // The card is 600 by 446 and centred: on an 800 by 600 screen x0 is 100 and y0 is 77.
    int x0() const { return (screen_w - 600) / 2; }
    int y0() const { return (screen_h - 446) / 2; }
    // Rows count the sex boxes as well, so row 3 is the sex and the year sits in row 4, although
    // its field number is 3.
    int row_y(int r) const { return y0() + 107 + 33 * r; }
};

TEST_F(Card, OpenStartsEmpty) {
    fill();
    form_focus = 3;
    str_copy(OfficerRemark, "x", sizeof OfficerRemark);
    // The members run face, hairstyle, hair colour, clothing, sex and a sixth value. Each member
    // checked below starts off its expected value (face 3, hair colour 4, clothing 5, sex 2), so a
    // reset that skipped one would show.
    card.appearance = Appearance{3, 3, 4, 5, 2, 1};
    scene = SCENE_HALL;
    card_open();
    for (int i = 0; i < CARD_FIELD_COUNT; i++) EXPECT_EQ(card.field[i][0], 0);
    EXPECT_EQ(form_focus, 0);
    EXPECT_EQ(OfficerRemark[0], 0);
    EXPECT_EQ(card.appearance.face, 0);
    EXPECT_EQ(card.appearance.hair_colour, 1);
    EXPECT_EQ(card.appearance.sex, 0);
    EXPECT_EQ(card.appearance.clothing, 0);
    // SetUp zeroed the counter after its own card_open, so this one paint belongs to the second
    // opening.
    EXPECT_EQ(photo_paints, 1);
    EXPECT_EQ(scene, SCENE_ARRIVAL_CARD);
}

TEST_F(Card, ChecksInOrder) {
    // Most rows leave later fields wrong too, so the single remark shows which check comes first:
    // nick, password, repeat, sex, year, city. The first row fails everywhere yet hears only about
    // the nick. The year limits are tested from both sides: 1919 and 2001 are refused, while 1920
    // and 2000 get through to the city check, where one letter is too few.
    struct Case {
        const char* nick;
        const char* password;
        const char* repeat;
        int sex;
        const char* year;
        const char* city;
        const char* remark;
        int focus;  // -1: unchanged
    } cases[] = {
        {"", "a", "b", 0, "", "", u8"Ник-то как ваш? Без ника не пропущу.", 0},
        {"a ", "a", "b", 0, "", "", u8"Ник коротковат. Хотя бы три буквы, пожалуйста.", 0},
        {"Iv", "a", "b", 0, "", "", u8"Ник коротковат. Хотя бы три буквы, пожалуйста.", 0},
        {"Iv an", "a", "b", 0, "", "", u8"В нике только буквы, цифры, точка, минус и подчёркивание. Без пробелов.", 0},
        {"Iv@n", "secret", "secret", 1, "1985", "Omsk",
         u8"В нике только буквы, цифры, точка, минус и подчёркивание. Без пробелов.", 0},
        {"Ivan", "abc", "abc", 0, "", "", u8"Пароль слабенький. Минимум четыре символа — хакеры не дремлют.", 1},
        {"Ivan", "abcd", "abce", 0, "", "", u8"Пароли не совпадают. Перепишите внимательно, я подожду.", 2},
        {"Ivan", "abcd", "abcd", 0, "", "", u8"Пол отметьте, пожалуйста. Галочкой.", -1},
        {"Ivan", "abcd", "abcd", 2, "1919", "", u8"Год рождения какой-то странный. Четыре цифры, от 1920 до 2000.", 3},
        {"Ivan", "abcd", "abcd", 2, "2001", "", u8"Год рождения какой-то странный. Четыре цифры, от 1920 до 2000.", 3},
        {"Ivan", "abcd", "abcd", 2, "985", "", u8"Год рождения какой-то странный. Четыре цифры, от 1920 до 2000.", 3},
        {"Ivan", "abcd", "abcd", 2, "", "", u8"Год рождения какой-то странный. Четыре цифры, от 1920 до 2000.", 3},
        {"Ivan", "abcd", "abcd", 2, "1920", u8"Я", u8"А город? Откуда прибыли?", 4},
        {"Ivan", "abcd", "abcd", 2, "2000", "", u8"А город? Откуда прибыли?", 4},
    };
    for (const Case& c : cases) {
        fill(c.nick, c.password, c.repeat, c.sex, c.year, c.city);
        form_focus = 1;
        // The sex has no text field to move to. With the focus parked on 4, finding it still there
        // shows the remark left it alone.
        if (c.focus < 0) form_focus = 4;
        submit();
        EXPECT_EQ(remark(), L(c.remark)) << c.nick << " " << c.password << " " << c.year << " " << c.city;
        EXPECT_EQ(form_focus, c.focus < 0 ? 4 : c.focus) << c.remark;
        EXPECT_EQ(sent(), "") << c.remark;
        EXPECT_EQ(AuthPending, AUTH_NONE);
    }
}

// ChecksInOrder refills the card for every row, so what a refusal leaves in the fields is checked
// here.
TEST_F(Card, AMismatchedRepeatEmptiesOnlyTheRepeat) {
    fill("Ivan", "abcd", "abcX", 1);
    submit();
    EXPECT_EQ(card.field[CARD_REPEAT][0], 0);
    EXPECT_EQ(std::string(card.field[CARD_PASSWORD]), "abcd");
    EXPECT_EQ(std::string(card.field[CARD_NICK]), "Ivan");
    EXPECT_EQ(form_focus, CARD_REPEAT);
}

TEST_F(Card, AcceptedCardsSendRegWithTheExactFields) {
    struct Case {
        const char* nick;
        const char* year;
        const char* city;
        int sex;
        // On the wire the sex comes first, unlike in the struct: {3, 2, 4, 5, 2, 0} is sent as
        // 2.3.2.4.5.0.
        Appearance looks;
        const char* line;  // UTF-8, as on the wire
    } cases[] = {
        {u8"Ёжик_2001", "1920", "Ur", 2, {3, 2, 4, 5, 2, 0}, u8"REG\tЁжик_2001\tsecret\t2\t1920\tUr\t2.3.2.4.5.0\n"},
        {"Ivan.S-1", "2000", u8"Санкт-Петербург", 1, {0, 0, 1, 0, 1, 0},
         u8"REG\tIvan.S-1\tsecret\t1\t2000\tСанкт-Петербург\t1.0.0.1.0.0\n"},
        // Latin and Cyrillic mixed with a hyphen: the server's to refuse.
        {u8"Vasя-1", "1985", "Omsk", 1, {1, 1, 1, 1, 1, 0}, u8"REG\tVasя-1\tsecret\t1\t1985\tOmsk\t1.1.1.1.1.0\n"},
    };
    for (const Case& c : cases) {
        fill(c.nick, "secret", "secret", c.sex, c.year, c.city);
        // This replaces the sex that fill has just set, so the fifth number of looks has to repeat
        // the sex column.
        card.appearance = c.looks;
        uint32_t clicks = snd_mixer.requested_by_id[SND_CLICK];
        submit();
        EXPECT_EQ(sent(), c.line);
        EXPECT_EQ(AuthPending, AUTH_REG);
        // The pending nick is kept in the client's own encoding, while the line sent is UTF-8.
        EXPECT_EQ(std::string(pending_login.nick), L(c.nick));
        EXPECT_EQ(remark(), L(u8"Так... сверяю с базой. Минуточку."));
        EXPECT_EQ(snd_mixer.requested_by_id[SND_CLICK], clicks + 2) << "the remark's click and one more";
        submit();  // pending: nothing goes out
        EXPECT_EQ(sent(), "");
        // No reply is played here. Without this reset the next case would count as still pending
        // and send nothing.
        AuthPending = AUTH_NONE;
    }
}

// The card is not queued for later: AuthPending stays AUTH_NONE, so the visitor has to submit
// again once the connection is back.
TEST_F(Card, OfflineAsksForAReconnect) {
    go_offline_loopback(loop_dead_port());
    fill();
    submit();
    EXPECT_EQ(remark(), L(u8"Связь с базой паспортов пропала. Минутку — переподключаемся, потом подайте ещё раз."));
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_EQ(AuthPending, AUTH_NONE);
}

TEST_F(Card, ServerRefusals) {
    struct Case {
        const char* code;
        const char* remark;
        int focus;  // -1: unchanged
    } cases[] = {
        {"taken", u8"Ник «Ivan_1» уже занят другим жителем. Придумайте другой.", 0},
        {"badnick", u8"Такой ник не пойдёт: 3–16 букв или цифр, можно точку, минус, подчёркивание, хоть одна буква.", 0},
        {"mixed", u8"Не смешивайте русские и латинские буквы в нике — так делают жулики.", 0},
        {"reserved", u8"Этот ник служебный. Выберите другой, пожалуйста.", 0},
        {"badpass", u8"Пароль: от 4 до 32 символов и не такой же, как ник.", 1},
        {"badyear", u8"Что-то в анкете не так. Проверьте год рождения и город.", -1},
        {"ratelimit", u8"Что-то в анкете не так. Проверьте год рождения и город.", -1},
    };
    for (const Case& c : cases) {
        fill();
        // A real REG goes out first, so that the refusal has a pending request to answer.
        submit();
        sent();
        // 3 is neither 0 nor 1, so both a moved and an untouched focus can be told apart.
        form_focus = 3;
        const char* f[] = {"ERR", "REG", c.code};
        net_dispatch(f, 3);
        EXPECT_EQ(remark(), L(c.remark)) << c.code;
        EXPECT_EQ(form_focus, c.focus < 0 ? 3 : c.focus) << c.code;
        EXPECT_EQ(AuthPending, AUTH_NONE);
    }
    fill();
    submit();
    std::string text = L(u8"Слишком много анкет, подождите.");
    // With a fourth field, ratelimit shows the server's own words; with three, as in the table, it
    // falls back to the general remark. The array only points into text, which must outlive the
    // call.
    const char* f[] = {"ERR", "REG", "ratelimit", text.c_str()};
    net_dispatch(f, 4);
    EXPECT_EQ(remark(), text);
}

TEST_F(Card, SexBoxesFixTheHairstyle) {
    struct Case {
        // Hairstyle 0 turns into 2 when the female box is ticked and 2 turns into 0 for the male
        // one; 1 and 3 are kept for either sex.
        int sex_before, hair_before;
        const char* box;
        int sex_after, hair_after, repaints;
    } cases[] = {
        {0, 0, u8"женский", 2, 2, 1},
        {2, 2, u8"мужской", 1, 0, 1},
        {0, 1, u8"женский", 2, 1, 1},
        {0, 3, u8"мужской", 1, 3, 1},
        {1, 0, u8"мужской", 1, 0, 0},  // already chosen: only the sound
    };
    for (const Case& c : cases) {
        card.appearance.sex = (uint8_t)c.sex_before;
        card.appearance.hairstyle = (uint8_t)c.hair_before;
        frame(0.016f);
        // Zeroed after the frame that shows the new state, so that only the click's repaint is
        // counted.
        photo_paints = 0;
        uint32_t clicks = snd_mixer.requested_by_id[SND_CLICK];
        click_label(L(c.box));
        frame(0.016f);
        EXPECT_EQ(card.appearance.sex, c.sex_after) << c.box;
        EXPECT_EQ(card.appearance.hairstyle, c.hair_after) << c.box;
        EXPECT_EQ(photo_paints, c.repaints) << c.box;
        EXPECT_EQ(snd_mixer.requested_by_id[SND_CLICK], clicks + 1);
    }
    frame(0.016f);
    // The last case leaves the sex at 1, so the mark stands in the male box, in row 3.
    const Text* x = find_text("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->x, x0() + 188 + 4);
    EXPECT_EQ(x->y, row_y(3));
}

TEST_F(Card, FacePickerWrapsAndRepaintsThePhoto) {
    // Faces are 0 to 3 but shown from 1, so 3 reads "4/4" and one step forward wraps to 0, "1/4".
    // Setting the member directly repaints nothing; the one paint counted below comes from the
    // click.
    card.appearance.face = 3;
    frame(0.016f);
    EXPECT_TRUE(drawn("4/4"));
    // The face picker's ">" at x0 + 396 + 132.
    click(x0() + 396 + 132 + 10, y0() + 256 + 9);
    frame(0.016f);
    EXPECT_EQ(card.appearance.face, 0);
    EXPECT_EQ(photo_paints, 1);
    frame(0.016f);
    EXPECT_TRUE(drawn("1/4"));
    EXPECT_EQ(photo_paints, 1) << "nothing changed, nothing repainted";
}

TEST_F(Card, LayoutOfTheCard) {
    str_copy(OfficerRemark, "Ok", sizeof OfficerRemark);
    frame(0.016f);
    std::string head = L(u8"АНКЕТА ПРИБЫВАЮЩЕГО");
    ASSERT_NE(find_text(head), nullptr);
    // The heading is centred in the 564 pixels left between margins of 18 on a card 600 wide.
    EXPECT_EQ(find_text(head)->x, x0() + 18 + (564 - txt_width(&font_large, head.c_str())) / 2);
    EXPECT_EQ(find_text(head)->y, y0() + 42);
    const char* labels[] = {u8"Ник (имя в Сети):", u8"Пароль:", u8"Пароль ещё раз:", u8"Пол:", u8"Год рождения:",
                            u8"Город:"};
    for (int i = 0; i < 6; i++) {
        const Text* t = find_text(L(labels[i]));
        ASSERT_NE(t, nullptr) << labels[i];
        EXPECT_EQ(t->x, x0() + 58);
        EXPECT_EQ(t->y, row_y(i));
    }
    EXPECT_TRUE(rect_drawn(x0() + 399, y0() + 117, 152, 1, 0x404050)) << "the photo's frame";
    EXPECT_EQ(find_text(L(u8"Офицер:"))->y, y0() + 306);
    EXPECT_EQ(find_text(L(u8"Tab — следующее поле, Enter — подать, Esc — отмена"))->y, y0() + 418);
}

}  // namespace
