// The paths a user meets when the world server misbehaves, walked frame by
// frame against a scripted server on loopback: a registration reply that never
// comes, a connection lost under a pending request and restored, an operator's
// kick and the way back from the title screen, and a spawn on top of a figure.
#include <cmath>

#include "test_served_scene.h"

using namespace scene_test;

namespace {

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

const char* const REG_SENT = u8"Так... сверяю с базой. Минуточку.";
const char* const NO_ANSWER = u8"Что-то база молчит — ответа я так и не дождался. Подайте ещё раз, пожалуйста.";
const char* const REQUEST_LOST = u8"Связь оборвалась — ваш запрос до базы не дошёл. Как наладится, подайте ещё раз.";
const char* const LINK_BACK = u8"О, связь снова есть. Можно подавать.";

class Faults : public ServedSceneTest {
protected:
    // Frames of dt until the connect thread has reported (real time: a thread finishing).
    void until_online(float dt) {
        ASSERT_TRUE(eventually([&] {
            frame(dt, true);
            return net_state() == NET_ONLINE;
        }));
    }
    void live(float dt) { frame(dt, true); }
    void key(int vk) {
        press(vk);
        live(0.016f);
    }
    std::vector<std::string> received() { return lines_of(server.receive(100)); }
    // REG lines the server got; a frame first, as what a frame queues leaves with the next one.
    size_t regs_received() {
        live(0.016f);
        return count_prefix(received(), "REG\t");
    }
    static std::string remark() { return OfficerRemark; }

    // From the officer's greeting to an arrival card that passes every check.
    void open_filled_card() {
        scene = SCENE_OFFICER;
        dialog_open();
        until_revealed();
        key('1');
        until_revealed();
        key('1');
        ASSERT_EQ(scene, SCENE_ARRIVAL_CARD);
        const char* values[CARD_FIELD_COUNT] = {"Ivan_1", "secret", "secret", "1985", u8"Тверь"};
        for (int i = 0; i < CARD_FIELD_COUNT; i++) str_copy(card.field[i], L(values[i]).c_str(), CARD_FIELD_SIZE);
        card.appearance.sex = 1;
    }
};

// Submit, no answer, "Отмена", the card again: the new card sends again. Then
// an answer that never comes gives up after 20 s with the officer saying so,
// and the card can be sent once more.
TEST_F(Faults, UnansweredRegistrationNeverBlocksTheCard) {
    connect();
    live(0.016f);
    received();
    open_filled_card();
    key(VK_RETURN);
    EXPECT_EQ(remark(), L(REG_SENT));
    EXPECT_EQ(regs_received(), 1u);

    click_label(L(u8"Отмена"));
    live(0.016f);
    ASSERT_EQ(scene, SCENE_OFFICER);
    open_filled_card();
    key(VK_RETURN);
    EXPECT_EQ(remark(), L(REG_SENT));
    EXPECT_EQ(regs_received(), 1u);

    frames(19.8f, 0.1f, true);
    EXPECT_EQ(AuthPending, AUTH_REG);
    key(VK_RETURN);  // still pending: nothing more goes out
    EXPECT_EQ(regs_received(), 0u);
    frames(0.3f, 0.1f, true);
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_EQ(remark(), L(NO_ANSWER));
    live(0.016f);
    EXPECT_TRUE(drawn_part(L(u8"база молчит")));  // under the card's fields
    key(VK_RETURN);
    EXPECT_EQ(remark(), L(REG_SENT));
    EXPECT_EQ(regs_received(), 1u);

    // The first attempt's reply, late: the card is still open, so it signs in.
    server.send_raw(u8"OK\tUSER\t7\tIvan_1\t1.0.0.1.0.0\t1\t1985\tТверь\t42\t1\ttok-1\n");
    key(VK_RETURN);  // a second submit is refused while pending; the reply is taken first
    ASSERT_TRUE(eventually([this] {
        frame(0.0f, true);
        return scene == SCENE_STAMP;
    }));
    EXPECT_EQ(signed_in, 1);
}

// A loss under a pending request: the officer says it was lost; when the link
// is back he says so. The same on the sign-in form after an offline submit.
TEST_F(Faults, LossUnderAPendingRequestAndTheReconnect) {
    connect();
    live(0.016f);
    received();
    open_filled_card();
    key(VK_RETURN);
    ASSERT_EQ(AuthPending, AUTH_REG);

    server.close_client();
    ASSERT_TRUE(eventually([this] {
        live(0.016f);
        return net_state() != NET_ONLINE;
    }));
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_EQ(remark(), L(REQUEST_LOST));
    frames(1.5f, 0.1f, true);  // the first back-off
    until_online(0.016f);
    ASSERT_TRUE(server.accept_client());
    EXPECT_EQ(remark(), L(LINK_BACK));
    key(VK_RETURN);
    EXPECT_EQ(remark(), L(REG_SENT));
    EXPECT_EQ(regs_received(), 1u);

    // The sign-in form, submitted while the link is down.
    scene = SCENE_OFFICER;
    dialog_open();
    until_revealed();
    key('2');
    until_revealed();
    key(VK_RETURN);
    ASSERT_EQ(scene, SCENE_LOGIN);
    EXPECT_EQ(AuthPending, AUTH_NONE);  // opening the form forgets the card's request
    str_copy(login_form.nick, "Ivan_1", sizeof login_form.nick);
    str_copy(login_form.password, "secret", sizeof login_form.password);
    server.close_client();
    ASSERT_TRUE(eventually([this] {
        live(0.016f);
        return net_state() != NET_ONLINE;
    }));
    EXPECT_EQ(remark(), "");  // nothing was pending: the banner alone tells of the loss
    key(VK_RETURN);
    EXPECT_EQ(remark(), L(u8"Связь с базой паспортов пропала. Минутку — переподключаемся."));
    until_online(0.016f);
    ASSERT_TRUE(server.accept_client());
    EXPECT_EQ(remark(), L(LINK_BACK));
    live(0.016f);
    EXPECT_TRUE(drawn_part(L(u8"связь снова есть")));
}

// An operator's kick in the hall: only its own text in the chat, and the title
// offers a way back, which reconnects with the resident's token.
TEST_F(Faults, KickShowsTheTrueMessageAndTheTitleReconnects) {
    str_copy(session_ids.token, "tok-9", sizeof session_ids.token);
    connect();
    live(0.016f);
    enter_airport();
    live(0.016f);
    received();
    int before = chat_log.count;
    server.send_raw(u8"BYE\tkick\tВас отключил администратор.\n");
    ASSERT_TRUE(eventually([this] {
        live(0.016f);
        return net_state() == NET_OFFLINE;
    }));
    ASSERT_EQ(chat_log.count, before + 1);
    EXPECT_EQ(std::string(chat_log.lines[chat_log.count - 1].text), L(u8"Вас отключил администратор."));

    press(VK_ESCAPE);
    live(0.016f);
    ASSERT_EQ(pause_open, 1);
    click_label(L(u8"В главное меню"));
    live(0.016f);
    ASSERT_EQ(scene, SCENE_TITLE);
    live(0.016f);
    EXPECT_TRUE(drawn(L(u8"Вас отключил администратор.")));
    EXPECT_FALSE(drawn_part(L(u8"переподключимся сами")));
    frames(60.0f, 0.5f, true);
    EXPECT_EQ(net_state(), NET_OFFLINE);  // nothing comes back by itself

    click_label(L(u8"Подключиться снова"));
    live(0.016f);
    until_online(0.016f);
    ASSERT_TRUE(server.accept_client());
    live(0.016f);
    EXPECT_FALSE(drawn(L(u8"Подключиться снова")));
    std::vector<std::string> lines = received();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("HELLO\t", 0), 0u);
    EXPECT_EQ(lines[1], "TOKEN\ttok-9");
}

// JOINED puts the player on the spawn, and the ENTER right after it has a
// figure standing there: the player steps aside to a clear, open spot. Once
// the player has walked, a newcomer on the spot moves nobody.
TEST_F(Faults, SpawnMovesAsideFromAFigureOnIt) {
    go_online();
    enter_airport();
    const char* joined[] = {"JOINED", "airport", "2", "0", "620", "0", "0", "5"};
    net_dispatch(joined, 8);
    const char* other[] = {"ENTER", "9", "u", "Stander", "1.0.0.0.0.0", "0", "620", "0", "0"};
    net_dispatch(other, 9);
    float dx = player.x - 0.0f, dz = player.z - 6.2f;
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 0.7f);
    EXPECT_EQ(world_blocked(player.x, player.z), 0);
    frame(0.016f);
    EXPECT_FLOAT_EQ(camera.x, player.x);  // the view follows at once

    presence_clear();  // as the JOIN that asks for this JOINED does
    net_dispatch(joined, 8);
    const char* far_one[] = {"ENTER", "10", "u", "Far", "1.0.0.0.0.0", "300", "0", "0", "0"};
    net_dispatch(far_one, 9);
    EXPECT_FLOAT_EQ(player.x, 0.0f);
    EXPECT_FLOAT_EQ(player.z, 6.2f);
    hold('W', 1);
    frame(0.1f);
    hold('W', 0);
    float z = player.z;
    const char* newcomer[] = {"ENTER", "11", "u", "New", "1.0.0.0.0.0", "0", "600", "0", "0"};
    net_dispatch(newcomer, 9);
    EXPECT_FLOAT_EQ(player.z, z);
}

}  // namespace
