// The title layer and the three overlays, driven by clicks and keys frame by
// frame: the menu and status lines, the pause menu, the settings dialog with
// settings.ini, and the update notice.
#include "test_scene_support.h"

using namespace scene_test;

namespace {

// Drives the title screen and its overlays through simulated input and checks the texts drawn and
// the globals changed. A test queues a click or key, and the following frame acts on it; where the
// outcome is read from the drawn text, one more frame is often run first, since a value may be
// drawn before its arrows are handled. The overlays are switched by shared flags such as
// settings_open, pause_open and update_notice_open, which the tests also set directly. Dialog
// positions are worked out again from the current screen size at every call, so they stay right
// after a display change.
class Title : public SceneTest {
protected:
    int px() const { return (screen_w - 380) / 2; }  // the settings dialog
    int py() const { return (screen_h - 236) / 2; }
    // Rows are 34 pixels apart and start 44 below the dialog's top, so row 3 lies at py() + 146.
    int row_y(int r) const { return py() + 44 + 34 * r; }
    // The arrows sit on either side of the value, and the click lands 11 pixels in from the corner
    // of the one it aims at.
    void click_next(int r) { click(px() + 304 + 11, row_y(r) - 4 + 11); }
    void click_prev(int r) { click(px() + 124 + 11, row_y(r) - 4 + 11); }
    std::string settings_file() const { return os_path(DataDir, "settings.ini"); }
    // The value shown in row r (the text centred in its well).
    std::string value_of(int r) const {
        // The height picks the row, and the horizontal limits leave out the row's label and both
        // arrows. An empty string means no value was drawn there.
        for (const Text& t : texts())
            if (t.y == row_y(r) && t.x > px() + 150 && t.end < px() + 300) return t.s;
        return "";
    }
};

TEST_F(Title, LogoMenuAndLines) {
    frame(0.016f);
    int h = screen_h;
    const Text* logo = find_text("Vintra City");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->y, h / 2 - 150);
    EXPECT_EQ(logo->colour, 0xFFB020u);
    EXPECT_EQ(logo->x, (screen_w - txt_width(&font_large, "Vintra City")) / 2);
    EXPECT_EQ(find_text(L(u8"симулятор двухтысячных и старого Интернета"))->y, h / 2 - 150 + 40);
    EXPECT_TRUE(drawn(L(u8"Вы прилетели гостем: паспорт выдают на паспортном контроле")));
    const Text* version = find_text(L(u8"версия 0.2  ·  ") + PROJECT_WEB_ADDRESS);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->x, 8);
    EXPECT_EQ(version->y, h - 20);

    // The passport line is drawn from these globals, so they are filled in before the next frame.
    signed_in = 1;
    str_copy(passport.nick, "Ivan", sizeof passport.nick);
    str_copy(passport.city, txt_local(u8"Тверь"), sizeof passport.city);
    frame(0.016f);
    EXPECT_EQ(find_text(L(u8"Паспорт: Ivan, Тверь"))->y, h / 2 + 90);
}

TEST_F(Title, ServerLine) {
    // Stopped (NET_OFFLINE) never promises a reconnect: it shows why, when a BYE said.
    struct Case {
        // A count of -1 leaves the number of players out of the line. The rows with 12 that are
        // not online check that an old count is not shown either.
        int state, count;
        const char* bye;
        const char* line;
        Color32 colour;
    } cases[] = {
        {NET_ONLINE, -1, "", u8"Сервер на связи", 0x80E080},
        {NET_ONLINE, 12, "", u8"Сервер на связи  ·  в игре: 12", 0x80E080},
        {NET_CONNECTING, 12, "", u8"Подключение к серверу...", 0xE0B060},
        {NET_LOST, 12, "", u8"Сервер недоступен — можно погулять офлайн, мы переподключимся сами", 0xE0B060},
        {NET_OFFLINE, -1, "", u8"Нет связи с сервером — можно погулять офлайн", 0xE0B060},
        {NET_OFFLINE, -1, u8"Вас отключил администратор.", u8"Вас отключил администратор.", 0xE0B060},
    };
    for (const Case& c : cases) {
        net_client.state = c.state;
        online_count = c.count;
        str_copy(bye_text, L(c.bye).c_str(), sizeof bye_text);
        frame(0.016f);
        const Text* t = find_text(L(c.line));
        ASSERT_NE(t, nullptr) << c.line;
        EXPECT_EQ(t->colour, c.colour);
        EXPECT_EQ(t->y, screen_h / 2 + 108);
    }
    net_client.state = NET_OFFLINE;
    bye_text[0] = 0;
}

TEST_F(Title, MenuButtons) {
    frame(0.016f);
    click_label(L(u8"Настройки"));
    frame(0.016f);
    EXPECT_EQ(settings_open, 1);
    // This frame has the dialog open from its start, so the menu must be missing from it
    // altogether.
    frame(0.016f);
    EXPECT_FALSE(drawn(L(u8"Выход"))) << "the menu is hidden under the dialog";
    settings_open = 0;
    frame(0.016f);
    click_label(L(u8"Выход"));
    frame(0.016f);
    EXPECT_EQ(app_running, 0);
}

// The click that opens the dialog lands on its arrows too ("<" of "Обзор мышью:"
// under the title's button, "<" of "Режим экрана:" under the pause menu's).
TEST_F(Title, OpeningClickStepsNoSetting) {
    frame(0.016f);
    // px() + 130 falls on the "<" arrow, which starts at px() + 124, and on the title's button as
    // well. The dialog must open without the same click also stepping row 3.
    click(px() + 130, row_y(3));
    frame(0.016f);
    ASSERT_EQ(settings_open, 1);
    // A step taken by the opening click would show only now, because values are drawn before the
    // arrows react.
    frame(0.016f);
    EXPECT_EQ(value_of(3), L(u8"Правой кнопкой"));

    settings_open = 0;
    scene = SCENE_HALL;
    pause_open = 1;
    frame(0.016f);
    click(px() + 130, row_y(1) + 14);
    frame(0.016f);
    ASSERT_EQ(settings_open, 1);
    // The pause menu stays open underneath, so closing the dialog leads back to it.
    EXPECT_EQ(pause_open, 1);
    frame(0.016f);
    EXPECT_EQ(value_of(1), L(u8"В окне"));
}

TEST_F(Title, ResolutionCyclesBothWays) {
    settings_open_dialog();
    frame(0.016f);
    EXPECT_EQ(value_of(0), "800 x 600");
    // Starting from index 1, the forward steps go 2, 0, 1, so the wrap from the last size to the
    // first is covered.
    const char* forward[] = {"1024 x 768", "640 x 480", "800 x 600"};
    for (const char* shown : forward) {
        click_next(0);
        frame(0.016f);
        frame(0.016f);  // a value is drawn before its arrows take the click
        EXPECT_EQ(value_of(0), shown);
    }
    // Backwards the indices go 0, 2, 1, which covers the wrap from the first size to the last.
    const char* back[] = {"640 x 480", "1024 x 768", "800 x 600"};
    for (const char* shown : back) {
        click_prev(0);
        frame(0.016f);
        frame(0.016f);
        EXPECT_EQ(value_of(0), shown);
    }
    EXPECT_EQ(settings.res, 1) << "only the working copy moved";
}

TEST_F(Title, RowsToggleAndShowTheirValues) {
    settings_open_dialog();
    frame(0.016f);
    EXPECT_EQ(value_of(1), L(u8"В окне"));
    EXPECT_EQ(value_of(2), L(u8"Включён"));
    EXPECT_EQ(value_of(3), L(u8"Правой кнопкой"));
    // These rows have two values, so either arrow flips them; rows 1 and 3 use the right one and
    // row 2 the left.
    click_next(1);
    frame(0.016f);
    click_prev(2);
    frame(0.016f);
    click_next(3);
    frame(0.016f);
    // Row 3 was stepped in the frame before, and its new text appears only in this one.
    frame(0.016f);
    EXPECT_EQ(value_of(1), L(u8"Полный экран"));
    EXPECT_EQ(value_of(2), L(u8"Выключен"));
    EXPECT_EQ(value_of(3), L(u8"Всегда"));
}

TEST_F(Title, BackDropsTheChangesAndLeavesSettingsIniAlone) {
    // The comment line and the CRLF ends would be easily disturbed by a rewrite, so comparing the
    // bytes afterwards shows that the file was not saved.
    const std::string before = "[video]\r\nres=1\r\nfullscreen=0\r\n; mine\r\n";
    file_write(settings_file().c_str(), before.data(), (int)before.size());
    settings_open_dialog();
    frame(0.016f);
    click_next(0);
    frame(0.016f);
    click_next(2);
    frame(0.016f);
    click_label(L(u8"Назад"));
    frame(0.016f);
    EXPECT_EQ(settings_open, 0);
    EXPECT_EQ(settings.res, 1);
    EXPECT_EQ(settings.sound, 1);
    EXPECT_EQ(read_file(settings_file()), before);
    // Opening again must reload the rows from settings, since the earlier clicks had moved the
    // resolution and sound copies.
    settings_open_dialog();
    frame(0.016f);
    EXPECT_EQ(value_of(0), "800 x 600") << "the working copies start afresh";
}

TEST_F(Title, ApplyWritesSettingsAndReappliesOnlyADisplayChange) {
    screen_w = 801;  // a width display_apply would never set
    settings_open_dialog();
    frame(0.016f);
    click_next(2);
    frame(0.016f);
    // Return does the same as the apply button: it closes the dialog, stores the sound setting and
    // writes the file.
    press(VK_RETURN);
    frame(0.016f);
    EXPECT_EQ(settings_open, 0);
    EXPECT_EQ(settings.sound, 0);
    EXPECT_EQ(screen_w, 801) << "sound alone does not touch the display mode";
    std::string ini = read_file(settings_file());
    EXPECT_NE(ini.find("sound=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("res=1"), std::string::npos) << ini;

    settings_open_dialog();
    frame(0.016f);
    // One step takes res from 1 to 2, a display change, so this time the screen size must follow
    // to 1024 x 768.
    click_next(0);
    frame(0.016f);
    click_label(L(u8"Применить"));
    frame(0.016f);
    EXPECT_EQ(settings.res, 2);
    EXPECT_EQ(screen_w, 1024);
    EXPECT_EQ(screen_h, 768);
    EXPECT_NE(read_file(settings_file()).find("res=2"), std::string::npos);
}

TEST_F(Title, PauseMenu) {
    scene = SCENE_HALL;
    pause_open = 1;
    frame(0.016f);
    EXPECT_TRUE(drawn(L(u8"Пауза")));
    EXPECT_TRUE(drawn(L(u8"В главное меню")));
    click_label(L(u8"Продолжить"));
    frame(0.016f);
    EXPECT_EQ(pause_open, 0);

    pause_open = 1;
    frame(0.016f);
    click_label(L(u8"В главное меню"));
    frame(0.016f);
    EXPECT_EQ(pause_open, 0);
    EXPECT_EQ(scene, SCENE_TITLE);

    scene = SCENE_HOME;
    // At home the pause menu offers the way back to the airport in place of the main menu, and
    // taking it must clear this flag as well as change the scene.
    at_home = 1;
    pause_open = 1;
    frame(0.016f);
    EXPECT_FALSE(drawn(L(u8"В главное меню")));
    click_label(L(u8"Вернуться в аэропорт"));
    frame(0.016f);
    EXPECT_EQ(pause_open, 0);
    EXPECT_EQ(scene, SCENE_HALL);
    EXPECT_EQ(at_home, 0);
    // The player is put at the same z that entering the airport gives.
    EXPECT_FLOAT_EQ(player.z, 6.2f);

    pause_open = 1;
    frame(0.016f);
    click_label(L(u8"Настройки"));
    frame(0.016f);
    EXPECT_EQ(settings_open, 1);
    EXPECT_EQ(pause_open, 1);
    frame(0.016f);
    EXPECT_FALSE(drawn(L(u8"Пауза"))) << "only the settings dialog shows";
    click_label(L(u8"Назад"));
    // The first frame closes the dialog, and the second draws the pause menu again, so that the
    // exit button can be found by its label.
    frame(0.016f);
    frame(0.016f);
    click_label(L(u8"Выход из игры"));
    frame(0.016f);
    EXPECT_EQ(app_running, 0);
}

TEST_F(Title, PausedSceneIsNotUpdated) {
    enter_airport();
    pause_open = 1;
    // W is held for a second in steps of 0.1; any movement would take z away from its starting
    // 6.2.
    hold('W', 1);
    frames(1.0f, 0.1f);
    EXPECT_FLOAT_EQ(player.z, 6.2f);
}

TEST_F(Title, UpdateNoticeButtons) {
    struct Case {
        int required;
        const char* button;
        int running;
    } cases[] = {
        {1, u8"Скачать", 0},
        {1, u8"Выход", 0},
        {0, u8"Скачать", 1},
        {0, u8"Позже", 1},
    };
    // Not a web address: never handed to the system's opener.
    str_copy(update_notice.link, "ftp://mirror.example/vintra.zip", sizeof update_notice.link);
    str_copy(update_notice.version, "0.3", sizeof update_notice.version);
    for (const Case& c : cases) {
        // Set again for each row, because the buttons of a required update end the program and
        // leave this at 0.
        app_running = 1;
        update_notice_open = 1;
        update_required = c.required;
        frame(0.016f);
        EXPECT_TRUE(drawn(L(c.required ? u8"Нужна новая версия" : u8"Доступна новая версия")));
        EXPECT_TRUE(drawn(L(u8"Вышла версия 0.3")));
        EXPECT_TRUE(drawn("ftp://mirror.example/vintra.zip"));
        click_label(L(c.button));
        frame(0.016f);
        EXPECT_EQ(update_notice_open, 0) << c.button;
        // A required update ends the program whichever button is pressed, while an optional one
        // lets it go on with both.
        EXPECT_EQ(app_running, c.running) << c.required << " " << c.button;
    }
}

// The notice lies over the title's "Выход" and the card's pickers: a click on
// its buttons reaches nothing beneath.
TEST_F(Title, UpdateNoticeTakesTheMouseFromWhatLiesBeneath) {
    update_notice_open = 1;
    update_required = 0;
    frame(0.016f);
    click_label(L(u8"Скачать"));
    frame(0.016f);
    EXPECT_EQ(update_notice_open, 0);
    EXPECT_EQ(app_running, 1);

    card_open();
    update_notice_open = 1;
    frame(0.016f);
    // The right end of "Позже" over the face picker's "<".
    click((screen_w - 440) / 2 + 338 + 70, (screen_h - 150) / 2 + 116 + 4);
    // Read after the click is queued but before the frame that handles it, so these are the values
    // from before any possible effect.
    int face = card.appearance.face, hair = card.appearance.hairstyle;
    frame(0.016f);
    EXPECT_EQ(update_notice_open, 0);
    EXPECT_EQ(card.appearance.face, face);
    EXPECT_EQ(card.appearance.hairstyle, hair);

    enter_airport();
    // Places the player where a click could use the desk, so the scene staying the hall shows that
    // the notice took the click.
    player = PlayerPose{0.0f, -2.6f, 0.0f, 0.0f};
    update_notice_open = 1;
    frame(0.016f);
    click_label(L(u8"Позже"));
    frame(0.016f);
    EXPECT_EQ(scene, SCENE_HALL) << "the click was the notice's, not the desk's";
}

TEST_F(Title, UpdateNoticeLeavesTheSceneItsKeys) {
    enter_airport();
    update_notice_open = 1;
    update_required = 0;
    // The notice claims the mouse but not the keyboard: Escape must still open the pause menu
    // while the notice is showing.
    press(VK_ESCAPE);
    frame(0.016f);
    EXPECT_EQ(pause_open, 1);
}

}  // namespace
