// The session and the message table with the real feature modules behind it:
// greeting, identities and session.ini, OK / ERR / BYE, joining, field
// minimums, appearance text, the world clock and the weather.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/frame.h"
#include "core/scene.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "passport/dialog.h"
#include "platform/platform.h"
#include "test_net_support.h"

// Feeds server lines to net_dispatch as ready-made field arrays and checks what the handlers
// change: ids, passport, chat log, player position, clock, weather and the lines queued for
// sending. The Session fixture resets the shared globals, gives each test its own APPDATA folder
// and marks the connection online without a socket, so replies wait in the send queue until sent()
// takes them. One test uses a real loopback connection to check the greeting. The appearance and
// world clock tests have no fixture and work on process-wide state directly.
static std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Built on each call, since SetUp points the data folder somewhere else for each test.
static std::string session_file() { return os_path(DataDir, "session.ini"); }

// session.ini holds the sign-in token: owner-only where files carry POSIX
// permission bits. Windows has none (the APPDATA folder's own permissions keep
// it private there), so there it only has to exist.
static ::testing::AssertionResult private_file(const std::string& path) {
    int mode = plat_file_mode(path.c_str());
    // Checked first, so a missing file fails on platforms without permission bits too.
    if (mode == -1) return ::testing::AssertionFailure() << path << " is missing";
    if (OS_POSIX_MODES && mode != 0600)
        return ::testing::AssertionFailure() << path << " has mode " << std::oct << mode;
    return ::testing::AssertionSuccess();
}

// The greeting this build sends, then the identity line.
static std::string hello_then(const std::string& identity) {
    return std::string("HELLO\tVTC/1\t20\t") + OS_PLAT_NAME + "\n" + identity;
}

// The command word is field 0 and counts towards the length, and so does an empty field. The
// minimum field counts in these tests are measured this way.
static void dispatch(std::vector<const char*> f) { net_dispatch(f.data(), (int)f.size()); }

// An empty log gives an empty string instead of reading the line at index -1.
static std::string last_chat_text() {
    return chat_log.count ? std::string(chat_log.lines[chat_log.count - 1].text) : std::string();
}

// Dispatch runs as on the main thread with an open connection; what the
// handlers send is read from the send queue before any flush.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        app_data = os_temp_dir("vintra-session");
        ASSERT_NE(app_data, "");
        // Must come before data_dir_init, which sets up the data folder from it; otherwise
        // session.ini would not land in the test's own folder.
        os_setenv("APPDATA", app_data.c_str());
        data_dir_init();
        mem_fill(&session_ids, 0, sizeof session_ids);
        mem_fill(&passport, 0, sizeof passport);
        signed_in = 0;
        chat_own_name[0] = 0;
        own_user_id = 0;
        joined_place = PLACE_NONE;
        AuthPending = AUTH_NONE;
        OfficerRemark[0] = 0;
        bye_text[0] = 0;
        // -1 is a value no test line sends, so a WELCOME that got through shows up.
        online_count = -1;
        update_notice_open = update_required = 0;
        scene = SCENE_HALL;
        at_home = 0;
        chat_log.count = 0;
        net_init();
        // Set by hand because net_send drops lines in any other state.
        net_client.state = NET_ONLINE;
        net_client.send_len = 0;
    }
    void TearDown() override {
        // The connection is a global that outlives the fixture, so it is left offline and empty
        // for the tests that follow.
        net_client.state = NET_OFFLINE;
        net_client.send_len = 0;
        os_remove_dir(app_data);
    }
    std::string app_data;  // this test's APPDATA folder, removed afterwards
    // Reading also empties the queue, so each check sees just the lines queued since the previous
    // one. An expected "" therefore means that nothing new was sent.
    std::string sent() {
        std::string s(net_client.send_queue, (size_t)net_client.send_len);
        net_client.send_len = 0;
        return s;
    }
};

// ---- greeting and identities ------------------------------------------------------

TEST_F(Session, HelloThenTokenOrGuest) {
    session_hello();
    EXPECT_EQ(sent(), hello_then("GUEST\t\n"));  // a fresh install
    str_copy(session_ids.guest, "g-17", sizeof session_ids.guest);
    session_hello();
    EXPECT_EQ(sent(), hello_then("GUEST\tg-17\n"));
    str_copy(session_ids.token, "tok", sizeof session_ids.token);
    // Both ids are set now, and the token wins over the guest id.
    session_hello();
    EXPECT_EQ(sent(), hello_then("TOKEN\ttok\n"));
}

TEST_F(Session, FirstLinesOnARealConnectionAreTheGreeting) {
    // SetUp has marked the connection online; a real connect has to start from offline.
    net_client.state = NET_OFFLINE;
    LineServer server;
    ASSERT_TRUE(server.start());
    str_copy(settings.host, "127.0.0.1", sizeof settings.host);
    settings.port = server.port;
    net_start();
    net_send("SAY", "before");  // connecting: dropped
    ASSERT_TRUE(eventually([] {
        // The state moves on inside net_tick, so it has to be called while waiting.
        net_tick(0);
        return net_state() != NET_CONNECTING;
    }));
    ASSERT_EQ(net_state(), NET_ONLINE);
    ASSERT_TRUE(server.accept_client());
    // Another tick flushes the greeting to the socket. The exact comparison below also proves that
    // the SAY from the connecting phase was dropped, not delayed.
    net_tick(0);
    EXPECT_EQ(server.receive(), hello_then("GUEST\t\n"));
    net_stop();
}

TEST_F(Session, IniOrderModeAndEmptyNickWhenSignedOut) {
    str_copy(session_ids.token, "t0ken", sizeof session_ids.token);
    str_copy(session_ids.guest, "g1", sizeof session_ids.guest);
    str_copy(passport.nick, "Ivan", sizeof passport.nick);
    // The flag decides whether the nick is written: after it is cleared below, nick= is empty
    // although passport.nick still holds "Ivan".
    signed_in = 1;
    session_save();
    EXPECT_EQ(read_file(session_file()), "[session]\r\ntoken=t0ken\r\nguest=g1\r\nnick=Ivan\r\n");
    EXPECT_TRUE(private_file(session_file()));

    signed_in = 0;
    session_ids.token[0] = 0;
    session_save();
    EXPECT_EQ(read_file(session_file()), "[session]\r\ntoken=\r\nguest=g1\r\nnick=\r\n");
    EXPECT_TRUE(private_file(session_file()));

    // Wiped so that the values checked next can come from nowhere but the file.
    mem_fill(&session_ids, 0, sizeof session_ids);
    session_load();
    EXPECT_STREQ(session_ids.token, "");
    EXPECT_STREQ(session_ids.guest, "g1");
}

TEST_F(Session, IniKeepsOtherLinesAndTightensTheMode) {
    // An existing file with bare LF line ends, a comment line and just one of the three keys.
    std::ofstream(session_file(), std::ios::binary) << "; kept\n[session]\nnick=Old\n";
    // Wider than allowed on purpose: saving must narrow the mode of a file that already exists.
    std::filesystem::permissions(session_file(), std::filesystem::perms(0644));
    str_copy(session_ids.guest, "g2", sizeof session_ids.guest);
    session_save();
    // The nick line is rewritten in its place and keeps its LF, while the two missing keys are
    // appended with CR LF. The nick is empty because nobody is signed in.
    EXPECT_EQ(read_file(session_file()), "; kept\n[session]\nnick=\ntoken=\r\nguest=g2\r\n");
    EXPECT_TRUE(private_file(session_file()));
    char nick[20];
    session_read_nick(nick, sizeof nick);
    EXPECT_STREQ(nick, "");
}

// ---- OK and ERR --------------------------------------------------------------------

TEST_F(Session, OkUserFillsThePassportAndStamps) {
    scene = SCENE_LOGIN;
    AuthPending = AUTH_LOGIN;
    str_copy(OfficerRemark, "wait", sizeof OfficerRemark);
    str_copy(session_ids.guest, "g3", sizeof session_ids.guest);
    // Eleven fields, the least that signs a user in, with the token last. Nick and city are CP1251
    // bytes, the form text has after a line is decoded.
    dispatch({"OK", "USER", "x", "\xC8\xE2\xE0\xED", "2.1.3.0.1.2", "2", "1989", "\xC5\xF0\xE5\xE2\xE0\xED",
              "100234", "3", "newtoken"});
    EXPECT_EQ(signed_in, 1);
    EXPECT_STREQ(passport.nick, "\xC8\xE2\xE0\xED");
    EXPECT_STREQ(chat_own_name, "\xC8\xE2\xE0\xED");
    // "2.1.3.0.1.2" reads as sex 2, face 1, hairstyle 3, hair colour 0, clothing 1, trousers 2.
    EXPECT_EQ(passport.appearance.sex, 2);
    EXPECT_EQ(passport.appearance.face, 1);
    EXPECT_EQ(passport.appearance.hairstyle, 3);
    EXPECT_EQ(passport.appearance.trousers, 2);
    EXPECT_EQ(passport.sex, 2);
    EXPECT_EQ(passport.birth_year, 1989);
    EXPECT_STREQ(passport.city, "\xC5\xF0\xE5\xE2\xE0\xED");
    EXPECT_EQ(passport.passport_number, 100234);
    EXPECT_EQ(passport.visit_count, 3);
    EXPECT_STREQ(session_ids.token, "newtoken");
    EXPECT_EQ(read_file(session_file()), "[session]\r\ntoken=newtoken\r\nguest=g3\r\nnick=\xC8\xE2\xE0\xED\r\n");
    // The answer ends the pending login and clears the officer's remark, then moves on to the
    // stamp and joins the airport.
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_STREQ(OfficerRemark, "");
    EXPECT_EQ(scene, SCENE_STAMP);
    EXPECT_EQ(sent(), "JOIN\tairport\n");
    EXPECT_EQ(joined_place, PLACE_AIRPORT);
}

TEST_F(Session, OkUserWithTenFieldsChangesNoPassportData) {
    scene = SCENE_ARRIVAL_CARD;
    AuthPending = AUTH_REG;
    str_copy(passport.nick, "Old", sizeof passport.nick);
    // One field short, as the token is missing. The passport, the sign-in flag and the file stay
    // as they were, yet the pending request ends and the game goes on to the stamp and the
    // airport.
    dispatch({"OK", "USER", "x", "New", "1.0.0.0.0.0", "1", "1990", "City", "5", "1"});
    EXPECT_EQ(signed_in, 0);
    EXPECT_STREQ(passport.nick, "Old");
    EXPECT_STREQ(session_ids.token, "");
    EXPECT_EQ(plat_file_mode(session_file().c_str()), -1);  // nothing written
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_EQ(scene, SCENE_STAMP);
    EXPECT_EQ(sent(), "JOIN\tairport\n");
}

TEST_F(Session, OkUserKeepsTokenWhenEmptyAndAppearanceWhenBad) {
    str_copy(session_ids.token, "keep", sizeof session_ids.token);
    passport.appearance.face = 3;
    // Sex must be 1 or 2 and is not reduced to its range like the other parts, so the 9 rejects
    // the whole text and the old face stays. The empty token field leaves the stored token alone.
    dispatch({"OK", "USER", "x", "N", "9.9.9.9.9", "1", "1990", "C", "1", "1", ""});
    EXPECT_STREQ(session_ids.token, "keep");
    EXPECT_EQ(passport.appearance.face, 3);
    dispatch({"OK", "USER", "x", "N", "1.0.0.0.0", "1", "1990", "C", "1", "1", "bad\ntoken"});
    EXPECT_STREQ(session_ids.token, "keep");  // could not be stored as one INI line
    EXPECT_EQ(scene, SCENE_HALL);             // nothing was pending: no stamp
}

TEST_F(Session, OkGuestStoresTheIdAndJoinsFromTheHallOnly) {
    // The id is stored and saved in any scene, but a join needs either the hall or a place joined
    // before.
    scene = SCENE_TITLE;
    dispatch({"OK", "GUEST", "g-99", "x"});
    EXPECT_STREQ(session_ids.guest, "g-99");
    EXPECT_EQ(read_file(session_file()), "[session]\r\ntoken=\r\nguest=g-99\r\nnick=\r\n");
    EXPECT_EQ(sent(), "");  // on the title screen nothing is joined yet
    EXPECT_EQ(joined_place, PLACE_NONE);

    // A remembered place is joined again after a new greeting, even though the scene is still the
    // title.
    joined_place = PLACE_HOME;
    dispatch({"OK", "GUEST", "g-99", "x"});
    EXPECT_EQ(sent(), "JOIN\thome\n");
    EXPECT_EQ(joined_place, PLACE_HOME);

    joined_place = PLACE_NONE;
    scene = SCENE_HALL;
    dispatch({"OK", "GUEST", "g-100", "x"});
    EXPECT_EQ(sent(), "JOIN\tairport\n");
    dispatch({"OK", "GUEST", "g-101"});  // three fields: ignored
    dispatch({"OK", "OTHER", "a", "b"});
    EXPECT_STREQ(session_ids.guest, "g-100");
    EXPECT_EQ(sent(), "");
}

TEST_F(Session, ErrTokenForgetsTheTokenAndSendsGuestAtOnce) {
    str_copy(session_ids.token, "stale", sizeof session_ids.token);
    str_copy(session_ids.guest, "g5", sizeof session_ids.guest);
    str_copy(passport.nick, "Ivan", sizeof passport.nick);
    str_copy(chat_own_name, "Ivan", sizeof chat_own_name);
    signed_in = 1;
    // The client falls back to its guest id on the same connection, without waiting for a
    // reconnect. The token is wiped from the file too, so the next start does not offer it again.
    dispatch({"ERR", "TOKEN", "expired"});
    EXPECT_STREQ(session_ids.token, "");
    EXPECT_EQ(signed_in, 0);
    EXPECT_STREQ(chat_own_name, "");  // own lines no longer carry the old nick
    EXPECT_EQ(read_file(session_file()), "[session]\r\ntoken=\r\nguest=g5\r\nnick=\r\n");
    EXPECT_EQ(sent(), "GUEST\tg5\n");
}

TEST_F(Session, ErrAuth) {
    str_copy(session_ids.token, "t", sizeof session_ids.token);
    // Handled like a refused token, with a chat line on top. Three fields carry no text, so the
    // default one is shown.
    dispatch({"ERR", "AUTH", "banned"});
    EXPECT_EQ(last_chat_text(), txt_local(u8"Вход запрещён."));
    EXPECT_STREQ(session_ids.token, "");
    EXPECT_EQ(sent(), "GUEST\t\n");
    EXPECT_STREQ(OfficerRemark, "");  // nothing was pending

    AuthPending = AUTH_LOGIN;
    // With a login pending, the server's text goes both to the chat and to the form, and the form
    // is free for another try.
    dispatch({"ERR", "AUTH", "banned", "Go away"});
    EXPECT_EQ(last_chat_text(), "Go away");
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_STREQ(OfficerRemark, "Go away");

    AuthPending = AUTH_REG;
    dispatch({"ERR", "AUTH", "banned"});
    // Without a server text the form has its own wording for "banned", different from the chat's
    // default.
    EXPECT_STREQ(OfficerRemark, txt_local(u8"Паспорт аннулирован."));
}

TEST_F(Session, ErrLoginGoesToTheFormOnlyWhilePending) {
    // With no form waiting the answer is dropped, so a late reply can't put a remark on a form
    // opened afterwards.
    dispatch({"ERR", "LOGIN", "ratelimit", "Slow down"});
    EXPECT_STREQ(OfficerRemark, "");
    AuthPending = AUTH_LOGIN;
    dispatch({"ERR", "LOGIN", "ratelimit", "Slow down"});
    EXPECT_STREQ(OfficerRemark, "Slow down");
    EXPECT_EQ(AuthPending, AUTH_NONE);
}

// ERR LOGIN and ERR REG reach the form that sent the request, with an empty
// text when the server sent three fields; other ERR words leave it pending.
TEST_F(Session, ErrRoutingTable) {
    // In a line, field 1 picks the form and field 2 is the reason. The lower-case "login" row must
    // not match, since the words are case-sensitive.
    struct Case {
        int pending;
        std::vector<const char*> line;
        const char* remark;  // UTF-8; null: the request stays pending, nothing said
    } cases[] = {
        // an empty text lets "ratelimit" fall through to the form's own answer
        {AUTH_LOGIN, {"ERR", "LOGIN", "ratelimit"}, u8"База паспортов что-то капризничает. Попробуйте ещё раз."},
        {AUTH_REG, {"ERR", "REG", "badyear", ""}, u8"Что-то в анкете не так. Проверьте год рождения и город."},
        {AUTH_REG, {"ERR", "REG", "ratelimit", "Later"}, "Later"},
        {AUTH_LOGIN, {"ERR", "OTHER", "x", "y"}, nullptr},
        {AUTH_LOGIN, {"ERR", "login", "badpass", "y"}, nullptr},
    };
    for (const Case& c : cases) {
        AuthPending = c.pending;
        // Cleared so that the remark of the previous case can't pass for this one's.
        OfficerRemark[0] = 0;
        dispatch(c.line);
        if (!c.remark) {
            EXPECT_EQ(AuthPending, c.pending) << c.line[1];
            EXPECT_STREQ(OfficerRemark, "") << c.line[1];
            continue;
        }
        EXPECT_EQ(AuthPending, AUTH_NONE) << c.line[2];
        EXPECT_STREQ(OfficerRemark, txt_local(c.remark)) << c.line[2];
    }
    // Unlike ERR TOKEN and ERR AUTH, these answers do not change the identity, so no GUEST line
    // goes out.
    EXPECT_EQ(sent(), "");
}

// ---- BYE, loss, rejoin -------------------------------------------------------------

TEST_F(Session, Bye) {
    // A BYE without a reason shows the default text in the chat and in bye_text but does not stop
    // the connection from this side.
    dispatch({"BYE"});
    EXPECT_EQ(last_chat_text(), txt_local(u8"Сервер закрыл соединение."));
    EXPECT_EQ(chat_log.lines[chat_log.count - 1].colour, 0xFF8060u);
    EXPECT_STREQ(bye_text, txt_local(u8"Сервер закрыл соединение."));
    EXPECT_EQ(net_state(), NET_ONLINE);

    dispatch({"BYE", "restart", ""});  // not a blocking reason; empty text takes the default
    EXPECT_EQ(net_state(), NET_ONLINE);
    EXPECT_STREQ(bye_text, txt_local(u8"Сервер закрыл соединение."));

    // Losing the connection in the airport normally posts a notice. With the place set, the line
    // count below shows that a kick posts just its own text.
    joined_place = PLACE_AIRPORT;
    int lines = chat_log.count;
    dispatch({"BYE", "kick", "Kicked"});
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_EQ(chat_log.count, lines + 1);  // no "reconnecting" notice before it
    EXPECT_EQ(last_chat_text(), "Kicked");
    EXPECT_STREQ(bye_text, "Kicked");
    EXPECT_EQ(update_notice_open, 0);
    net_tick(60.0f);
    EXPECT_EQ(net_state(), NET_OFFLINE);  // no reconnect by itself
}

TEST_F(Session, ByeOldVersionRaisesTheMandatoryNotice) {
    // No UPDATE line has come before: the reason alone opens the notice, marks the update as
    // required and stops the connection.
    dispatch({"BYE", "old_version"});
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_EQ(update_notice_open, 1);
    EXPECT_EQ(update_required, 1);
}

TEST_F(Session, LossInTheAirportPostsOneNoticeAndRejoins) {
    joined_place = PLACE_AIRPORT;
    AuthPending = AUTH_LOGIN;
    // One occupied entry, so that the zero count below shows the loss clearing the list of other
    // players.
    presence.users[0].used = 1;
    // Stopping runs the same loss handling as a dropped connection.
    net_stop();
    EXPECT_EQ(chat_log.count, 1);
    EXPECT_EQ(last_chat_text(), txt_local(u8"Связь с сервером потеряна. Переподключаемся..."));
    // PLACE_REJOIN does two jobs: it keeps a second loss from posting again, and it makes the next
    // OK GUEST join the airport from any scene.
    EXPECT_EQ(joined_place, PLACE_REJOIN);
    EXPECT_EQ(AuthPending, AUTH_NONE);
    EXPECT_EQ(presence_count(), 0);
    session_on_lost();  // a second loss before the rejoin says nothing more
    EXPECT_EQ(chat_log.count, 1);

    net_client.state = NET_ONLINE;
    scene = SCENE_TITLE;  // even from a menu: the airport was joined before
    dispatch({"OK", "GUEST", "g", "x"});
    EXPECT_EQ(sent(), "JOIN\tairport\n");
    EXPECT_EQ(joined_place, PLACE_AIRPORT);
}

TEST_F(Session, Joined) {
    own_user_id = 5;
    // A JOINED for the home changes neither the id nor the position; the handler acts on the
    // airport.
    dispatch({"JOINED", "home", "x", "100", "200", "", "", "77"});
    EXPECT_EQ(own_user_id, 5);
    player.x = player.z = 0;
    // Fields 3 and 4 are the position in hundredths, so -150 becomes -1.5 and 620 becomes 6.2.
    // Field 7 is the player's own id.
    dispatch({"JOINED", "airport", "x", "-150", "620", "", "", "77"});
    EXPECT_EQ(own_user_id, 77);
    EXPECT_FLOAT_EQ(player.x, -1.5f);
    EXPECT_FLOAT_EQ(player.z, 6.2f);
    // The home has its own coordinates, so an airport position arriving now must not move the
    // player. The id is still taken.
    at_home = 1;
    dispatch({"JOINED", "airport", "x", "900", "900", "", "", "78"});
    EXPECT_EQ(own_user_id, 78);
    EXPECT_FLOAT_EQ(player.x, -1.5f);  // at home the position stays
}

TEST_F(Session, WelcomeUpdateCorr) {
    dispatch({"WELCOME", "a", "b", "42"});
    EXPECT_EQ(online_count, 42);
    // Each text is longer than its buffer and is cut, not refused: 30 characters to 15, 120 to 95
    // and 300 to 199.
    std::string version(30, 'v'), link(120, 'l'), text(300, 't');
    dispatch({"UPDATE", version.c_str(), "x", "0", link.c_str(), text.c_str()});
    EXPECT_EQ(std::string(update_notice.version), version.substr(0, 15));
    EXPECT_EQ(std::string(update_notice.link), link.substr(0, 95));
    EXPECT_EQ(std::string(update_notice.text), text.substr(0, 199));
    EXPECT_EQ(update_notice_open, 1);
    EXPECT_EQ(update_required, 0);
    // Field 3 is a flag: any number but 0 makes the update required, here a 7.
    dispatch({"UPDATE", "2.0", "x", "7", "http://x/", "t"});
    EXPECT_EQ(update_required, 1);
    dispatch({"CORR", "250", "-75"});
    EXPECT_FLOAT_EQ(player.x, 2.5f);
    EXPECT_FLOAT_EQ(player.z, -0.75f);
}

// A correction is pulled into the room the player is in (the walls minus 0.3).
TEST_F(Session, CorrStaysInsideTheRoom) {
    // Positions come in hundredths and are limited after scaling. In the second row -2000 becomes
    // -20 and is pulled to -9.7, and 900 becomes 9 and is pulled to 7.7. Rows that fit, such as
    // 150 and -320, pass unchanged.
    struct Case {
        int home;
        const char *x, *z;
        float want_x, want_z;
    } cases[] = {
        {0, "99999999", "-99999999", 9.7f, -11.7f},
        {0, "-2000", "900", -9.7f, 7.7f},
        {0, "150", "-320", 1.5f, -3.2f},
        {1, "-99999999", "99999999", -1.72f, 2.22f},
        {1, "50", "-100", 0.5f, -1.0f},
    };
    for (const Case& c : cases) {
        at_home = c.home;
        dispatch({"CORR", c.x, c.z});
        EXPECT_FLOAT_EQ(player.x, c.want_x) << c.x;
        EXPECT_FLOAT_EQ(player.z, c.want_z) << c.z;
    }
}

TEST_F(Session, ChatAndChatErr) {
    own_user_id = 3;
    dispatch({"CHAT", "3", "Me", "hello", ""});
    EXPECT_EQ(last_chat_text(), "hello");
    dispatch({"CHATERR", "too fast"});
    EXPECT_EQ(last_chat_text(), "too fast");
    // A refusal is shown as a line from the system, not from a player.
    EXPECT_STREQ(chat_log.lines[chat_log.count - 1].name, txt_local(u8"Система"));
}

// One field fewer than the minimum: the line is ignored entirely.
TEST_F(Session, ShortLinesAreIgnored) {
    // SetUp resets neither the clock nor the player, so both get known values here.
    world_clock.valid = 0;
    player.x = 1;
    str_copy(session_ids.token, "tok", sizeof session_ids.token);
    // The last three rows are not short but carry unknown command words, the empty one included;
    // they must be ignored just the same.
    const std::vector<std::vector<const char*>> lines = {
        {"CLOCK", "1", "43200"},
        {"WELCOME", "1", "2"},
        {"UPDATE", "v", "x", "1", "link"},
        {"CORR", "500"},
        {"JOINED", "airport", "x", "1", "2", "", ""},
        {"ERR", "TOKEN"},
        {"OK"},
        {"CHAT", "1", "n", "text"},
        {"CHATERR"},
        {"WEATHER", "snow", "1", "2", "3", "4", "5"},
        {"ENTER", "9", "u", "n", "1.0.0.0.0.0", "0", "0", "0"},
        {"S"},
        {"LEAVE"},
        {"NAME", "9", "u", "n"},
        {"AD", "air_screen", "1", "5", "0123456789abcdef", "10", "1", "/a"},
        {"NOSUCH", "1", "2", "3"},
        {"clock", "1", "43200", "10"},  // command words are case-sensitive
        {""},
    };
    // The weather has no fixed value to compare with, because other tests in the process may have
    // set it. A copy taken beforehand does the job.
    Weather before = weather;
    for (const auto& l : lines) dispatch(l);
    EXPECT_EQ(world_clock.valid, 0);
    EXPECT_EQ(online_count, -1);
    EXPECT_EQ(update_notice_open, 0);
    EXPECT_FLOAT_EQ(player.x, 1.0f);
    EXPECT_EQ(own_user_id, 0);
    // With a third field, ERR TOKEN would have wiped this.
    EXPECT_STREQ(session_ids.token, "tok");
    EXPECT_EQ(chat_log.count, 0);
    EXPECT_EQ(mem_compare(&before, &weather, sizeof weather), 0);
    EXPECT_EQ(presence_count(), 0);
    EXPECT_EQ(sent(), "");
}

// ---- appearance text ---------------------------------------------------------------

TEST(Appearance, ParseTable) {
    // Rows with ok 0 leave the numbers out, as they are not compared. Parts beyond the first are
    // reduced to their range: clothing 17 gives 17 % 6 = 5. The oversized number stops at
    // 2147483647, and 2147483647 % 6 = 1.
    struct Case {
        const char* text;
        int ok;
        int sex, face, hairstyle, hair_colour, clothing, trousers;
    } cases[] = {
        {"1.0.0.0.0.0", 1, 1, 0, 0, 0, 0, 0},
        {"1.1.3.0.1.0", 1, 1, 1, 3, 0, 1, 0},
        {"2.3.2.4.5.3", 1, 2, 3, 2, 4, 5, 3},
        {"2.7.9.13.17.6", 1, 2, 3, 1, 3, 5, 2},  // each taken modulo its range
        {"1.0.0.0.0", 1, 1, 0, 0, 0, 0, 0},      // the sixth may be missing
        {"1.0.0.0.0.", 1, 1, 0, 0, 0, 0, 0},
        {"1.2.3.4.5.6.7.8", 1, 1, 2, 3, 4, 5, 2},  // reading stops after six
        {"1.2.3.4.5.6xyz", 1, 1, 2, 3, 4, 5, 2},
        {"1.0.0.0.99999999999999", 1, 1, 0, 0, 0, 2147483647 % 6, 0},  // saturates, no overflow
        {"1.0.0.0", 0},
        {"", 0},
        {"0.0.0.0.0.0", 0},
        {"3.0.0.0.0.0", 0},
        {"-1.0.0.0.0.0", 0},
        {"1..0.0.0.0", 0},
        {"1.0.0.0.0x", 0},
        {"1,0,0,0,0,0", 0},
        {" 1.0.0.0.0.0", 0},
        {"1.0.a.0.0.0", 0},
    };
    for (const Case& c : cases) {
        // Nines are outside the results expected below, so a write by a failing parse would be
        // noticed.
        Appearance a = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(appearance_parse(c.text, &a), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(a.face, 9) << c.text;  // untouched on failure
            continue;
        }
        EXPECT_EQ(a.sex, c.sex) << c.text;
        EXPECT_EQ(a.face, c.face) << c.text;
        EXPECT_EQ(a.hairstyle, c.hairstyle) << c.text;
        EXPECT_EQ(a.hair_colour, c.hair_colour) << c.text;
        EXPECT_EQ(a.clothing, c.clothing) << c.text;
        EXPECT_EQ(a.trousers, c.trousers) << c.text;
    }
}

TEST(Appearance, Format) {
    char out[APPEARANCE_TEXT_SIZE];
    Appearance a = {};
    a.face = 1;
    a.hairstyle = 3;
    a.clothing = 1;
    a.sex = 1;
    appearance_format(&a, out, sizeof out);
    EXPECT_STREQ(out, "1.1.3.0.1.0");
    // Sex 0 is written as 1, because the parser refuses a text that starts with 0.
    a.sex = 0;
    appearance_format(&a, out, sizeof out);
    EXPECT_STREQ(out, "1.1.3.0.1.0");
    // The struct's order differs from the text's: sex is the fifth member but is written first.
    // This is also the longest text for byte-sized parts, 21 characters plus the terminating zero,
    // so it checks APPEARANCE_TEXT_SIZE.
    a = {255, 255, 255, 255, 2, 255};
    appearance_format(&a, out, sizeof out);
    EXPECT_STREQ(out, "2.255.255.255.255.255");
}

// ---- world clock and weather -------------------------------------------------------

TEST(WorldClock, ClockRunsFromRunTime) {
    world_clock.valid = 0;
    // Until a CLOCK line arrives, the time stands at 66600 s, which is 18:30.
    EXPECT_FLOAT_EQ(world_time_of_day(), 66600.0f);
    // Set before the line is dispatched, because the clock counts from the run time at which CLOCK
    // arrives.
    run_time = 100.0f;
    const char* clock[] = {"CLOCK", "ignored", "43200", "10"};
    net_dispatch(clock, 4);
    run_time = 106.0f;
    float s = world_time_of_day();
    // 43200 plus 6 s of run time at rate 10 gives 43260, which is 12:01.
    EXPECT_FLOAT_EQ(s, 43260.0f);
    EXPECT_EQ((int)s / 3600, 12);
    EXPECT_EQ((int)s % 3600 / 60, 1);
    const char* frozen[] = {"CLOCK", "", "500", "x"};  // a rate that reads 0 freezes the time
    net_dispatch(frozen, 4);
    run_time = 500.0f;
    EXPECT_FLOAT_EQ(world_time_of_day(), 500.0f);
}

TEST(WorldClock, Weather) {
    // These start values hold just until the first full WEATHER line, so this test has to run
    // before DemoSnowOverride. A shuffled test order would break it.
    EXPECT_EQ(weather.kind, WEATHER_CLOUDY);  // nothing received yet in this process
    EXPECT_EQ(weather.wetness, 200);
    EXPECT_EQ(weather.temperature, 10);
    EXPECT_EQ(weather.wind, 300);

    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"clear", 0}, {"cloudy", 1}, {"rain", 2}, {"snow", 3}, {"sleet", 4},
                 {"hail", 1}, {"Snow", 1}, {"", 1}};
    for (const Case& c : cases) {
        // The numbers follow the name as rain, snowfall, wetness, snow cover, temperature and
        // wind. They are all different, so a mix-up of two fields shows. Unknown names, including
        // "Snow" with a capital, count as cloudy.
        const char* f[] = {"WEATHER", c.name, "100", "200", "300", "400", "-15", "7"};
        net_dispatch(f, 8);
        EXPECT_EQ(weather.kind, c.kind) << c.name;
        EXPECT_EQ(weather.rain, 100);
        EXPECT_EQ(weather.snowfall, 200);
        EXPECT_EQ(weather.wetness, 300);
        EXPECT_EQ(weather.snow_cover, 400);
        EXPECT_EQ(weather.temperature, -15);
        EXPECT_EQ(weather.wind, 7);
    }
}

TEST(WorldClock, DemoSnowOverride) {
    const char* f[] = {"WEATHER", "rain", "900", "0", "650", "0", "120", "40"};
    // The flag is tried alone first: the line must be taken as rain.
    world_demo_snow = 1;  // outside demo mode the flag does nothing
    net_dispatch(f, 8);
    EXPECT_EQ(weather.kind, WEATHER_RAIN);
    demo_mode = 1;
    // The same line again, now with both flags set. Kind, rain, snowfall, snow cover and
    // temperature are replaced by fixed winter values, so the received 120 degrees turn into -20.
    net_dispatch(f, 8);
    // Both flags are process-wide and would change the weather handling in later tests if left on.
    demo_mode = 0;
    world_demo_snow = 0;
    EXPECT_EQ(weather.kind, WEATHER_SNOW);
    EXPECT_EQ(weather.rain, 0);
    EXPECT_EQ(weather.snowfall, 800);
    EXPECT_EQ(weather.snow_cover, 450);
    EXPECT_EQ(weather.temperature, -20);
    EXPECT_EQ(weather.wetness, 650);  // wetness and wind as received
    EXPECT_EQ(weather.wind, 40);
}
