// The whole journey as a user walks it, frame by frame, against a scripted
// world server on loopback: title, hall, the desk, every answer path of the
// officer, the arrival card and its REG, OK USER, the stamp, the dial-up
// screen, the home room, the computer and back to the airport.
#include <cmath>

#include "test_served_scene.h"

using namespace scene_test;

namespace {

class Journey : public ServedSceneTest {
protected:
    void live(float dt) { frame(dt, true); }
    void live_for(float seconds, float dt) { frames(seconds, dt, true); }
    void reveal() {
        for (int i = 0; i < 400 && dialog.revealed < (float)str_len(dialog.text); i++) live(0.05f);
        live(0.05f);
    }
    // One frame with the key down, as a user presses it.
    void key(int vk) {
        press(vk);
        live(0.016f);
    }
    std::vector<std::string> received() { return lines_of(server.receive(100)); }
};

TEST_F(Journey, TitleToHomeAndBack) {
    connect();
    live(0.016f);
    std::vector<std::string> greeting = received();
    ASSERT_FALSE(greeting.empty());
    EXPECT_EQ(greeting[0].rfind("HELLO\t", 0), 0u);

    // Title: the camera circles and always faces the passport window at (0, -5).
    live(0.5f);
    EXPECT_NEAR(camera.yaw, std::atan2(-camera.x, camera.z + 5.0f), 1e-5);
    EXPECT_FLOAT_EQ(camera.height, 2.3f);
    click_label(L(u8"Войти в аэропорт"));
    live(0.016f);
    ASSERT_EQ(scene, SCENE_HALL);
    EXPECT_FLOAT_EQ(player.z, 6.2f);
    EXPECT_EQ(joined_place, PLACE_AIRPORT);
    live(0.016f);
    EXPECT_EQ(received(), std::vector<std::string>({"JOIN\tairport"}));

    // Straight ahead to the passport window.
    EXPECT_TRUE(drawn(L(u8"Аэропорт Vintra  ·  Зона прилёта")));
    hold('W', 1);
    live_for(4.5f, 1.0f / 60.0f);
    hold('W', 0);
    ASSERT_LT(player.z, -2.4f);
    ASSERT_LT(std::fabs(player.x), 1.2f);
    live(0.016f);
    EXPECT_TRUE(drawn(L(u8"[E] Подойти к окошку")));

    // Turned 61 degrees away: only the direction hint, and E does nothing.
    player.yaw = 61.0f * 3.14159265f / 180.0f;
    live(0.016f);
    EXPECT_FALSE(drawn(L(u8"[E] Подойти к окошку")));
    EXPECT_TRUE(drawn(L(u8"Паспортный контроль — прямо")));
    key('E');
    EXPECT_EQ(scene, SCENE_HALL);
    player.yaw = 59.0f * 3.14159265f / 180.0f;
    live(0.016f);
    EXPECT_TRUE(drawn(L(u8"[E] Подойти к окошку")));
    player.yaw = 0.0f;
    key('E');
    ASSERT_EQ(scene, SCENE_OFFICER);
    EXPECT_EQ(dialog.dialog_mode, 0);

    // Every answer path of a guest: "Где я?" -> mode 4 -> "Я здесь впервые." -> mode 1.
    reveal();
    EXPECT_TRUE(drawn(L(u8"3. Где я?")));
    key('3');
    EXPECT_EQ(dialog.dialog_mode, 4);
    reveal();
    key('1');
    EXPECT_EQ(dialog.dialog_mode, 1);
    // Esc: back in the hall where the eased camera stood, facing the window.
    key(VK_ESCAPE);
    ASSERT_EQ(scene, SCENE_HALL);
    EXPECT_FLOAT_EQ(player.yaw, 0.0f);
    EXPECT_FLOAT_EQ(player.x, camera.x);
    EXPECT_NEAR(player.z, camera.z + 0.3f, 0.05f);  // the walk step of the next frame may move it slightly
    live(0.016f);
    key('E');
    ASSERT_EQ(scene, SCENE_OFFICER);
    reveal();
    key('3');
    reveal();
    key('2');  // mode 4, guest, "У меня уже есть паспорт."
    EXPECT_EQ(dialog.dialog_mode, 2);
    reveal();
    key(VK_RETURN);  // the single answer "Хорошо."
    ASSERT_EQ(scene, SCENE_LOGIN);
    EXPECT_EQ(form_focus, 0);
    key(VK_ESCAPE);
    ASSERT_EQ(scene, SCENE_OFFICER);
    EXPECT_EQ(dialog.dialog_mode, 0);
    reveal();
    key('1');
    reveal();
    key(VK_SPACE);  // "Давайте анкету."
    ASSERT_EQ(scene, SCENE_ARRIVAL_CARD);

    // The arrival card, filled in as a user types it.
    live(0.016f);
    type(L(u8"Путник_1"));
    live(0.016f);
    press(VK_TAB);
    type("secret1");
    live(0.016f);
    press(VK_TAB);
    type("secret1");
    live(0.016f);
    click_label(L(u8"мужской"));
    live(0.016f);
    EXPECT_EQ(card.appearance.sex, 1);
    press(VK_TAB);
    type("1985");
    live(0.016f);
    press(VK_TAB);
    type(L(u8"Тверь"));
    live(0.016f);
    received();
    key(VK_RETURN);
    EXPECT_EQ(std::string(OfficerRemark), L(u8"Так... сверяю с базой. Минуточку."));
    EXPECT_EQ(AuthPending, AUTH_REG);
    live(0.016f);
    EXPECT_EQ(received(), std::vector<std::string>({u8"REG\tПутник_1\tsecret1\t1\t1985\tТверь\t1.0.0.1.0.0"}));

    // The server accepts: OK USER starts the stamp scene in the frame it arrives.
    server.send_raw(u8"OK\tUSER\t7\tПутник_1\t1.0.0.1.0.0\t1\t1985\tТверь\t42\t1\ttok-1\n");
    ASSERT_TRUE(eventually([this] {
        frame(0.0f, true);
        return scene == SCENE_STAMP;
    }));
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(OfficerRemark[0], 0);
    EXPECT_EQ(read_file(os_path(DataDir, "session.ini")),
              "[session]\r\ntoken=tok-1\r\nguest=\r\nnick=" + L(u8"Путник_1") + "\r\n");

    // The stamp lands at 0.6 s; the officer speaks once 1.5 s have passed.
    uint32_t thuds = snd_mixer.requested_by_id[SND_STAMP];
    live_for(0.5f, 0.1f);
    live(0.09f);
    EXPECT_EQ(stamped, 0);
    live(0.01f);
    EXPECT_EQ(stamped, 1);
    EXPECT_EQ(snd_mixer.requested_by_id[SND_STAMP], thuds + 1);
    live_for(0.8f, 0.1f);
    live(0.09f);  // 1.49 s
    EXPECT_NE(dialog.dialog_mode, 5);
    live(0.02f);
    EXPECT_EQ(dialog.dialog_mode, 5);
    EXPECT_EQ(std::string(dialog.text),
              L(u8"Готово, Путник_1. Отметка о въезде стоит. Добро пожаловать в двухтысячные!"));
    reveal();
    key('1');  // "Спасибо! (на выход)"
    ASSERT_EQ(scene, SCENE_DIALUP);

    // Home after exactly 7 s of frame time.
    received();
    live_for(6.875f, 0.125f);
    EXPECT_EQ(scene, SCENE_DIALUP);
    live(0.125f);
    ASSERT_EQ(scene, SCENE_HOME);
    EXPECT_EQ(at_home, 1);
    EXPECT_EQ(joined_place, PLACE_HOME);
    EXPECT_EQ(seated, 0);
    EXPECT_FLOAT_EQ(player.z, 1.6f);
    EXPECT_FLOAT_EQ(player.pitch, -0.15f);
    live(0.016f);
    EXPECT_EQ(received(), std::vector<std::string>({"JOIN\thome"}));
    EXPECT_TRUE(drawn(L(u8"Добро пожаловать домой, Путник_1! Компьютер ждёт на столе.")));

    // To the desk, then turn right and look down at the computer.
    hold('W', 1);
    live_for(1.0f, 1.0f / 60.0f);
    hold('W', 0);
    EXPECT_LT(player.z, -0.5f);
    live(0.016f);
    EXPECT_FALSE(drawn(L(u8"[E] Включить компьютер")));
    hold(VK_RIGHT, 1);
    live_for(0.25f, 1.0f / 60.0f);
    hold(VK_RIGHT, 0);
    hold(VK_NEXT, 1);
    live_for(0.3f, 1.0f / 60.0f);
    hold(VK_NEXT, 0);
    live(0.016f);
    EXPECT_TRUE(drawn(L(u8"[E] Включить компьютер")));
    key('E');
    ASSERT_EQ(scene, SCENE_COMPUTER);
    EXPECT_EQ(seated, 1);
    EXPECT_TRUE(drawn(L(u8"Скоро: подключение к Интернету через dial-up.")));
    click_label("OK");
    live(0.016f);
    EXPECT_EQ(scene, SCENE_HOME);
    key(VK_RETURN);
    EXPECT_EQ(scene, SCENE_COMPUTER);
    key(VK_RETURN);
    EXPECT_EQ(scene, SCENE_HOME);
    key('E');
    key(VK_ESCAPE);  // leaves the panel; the pause menu does not open
    EXPECT_EQ(scene, SCENE_HOME);
    EXPECT_EQ(pause_open, 0);

    // Esc at home: the pause menu takes the resident back to the airport.
    key(VK_ESCAPE);
    ASSERT_EQ(pause_open, 1);
    live(0.016f);
    click_label(L(u8"Вернуться в аэропорт"));
    live(0.016f);
    EXPECT_EQ(pause_open, 0);
    EXPECT_EQ(scene, SCENE_HALL);
    EXPECT_EQ(at_home, 0);
    received();
    live(0.016f);
    EXPECT_EQ(received(), std::vector<std::string>({"JOIN\tairport"}));
}

}  // namespace
