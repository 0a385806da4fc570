// The client's own network modules (connection, session, presence, chat, sign-in form)
// against the real server, which dies under them and comes back on the same port and
// data folder. Frames are driven here: net_tick then presence_update, as the main loop
// runs them. The back-off is skipped with dt; real time is spent only on the connect
// thread and loopback delivery.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/scene.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/session.h"
#include "passport/dialog.h"
#include "passport/login.h"
#include "server_harness.h"

// A loopback port nothing listens on right now (bound once, then closed).
static int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The server process started for data_dir by this test (its parent is us).
static pid_t server_pid(const std::string& data_dir) {
  pid_t found = -1;
  DIR* d = opendir("/proc");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    pid_t pid = (pid_t)std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(line.substr(paren + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != getpid()) continue;
    std::ifstream cmd("/proc/" + std::string(e->d_name) + "/cmdline");
    std::stringstream ss;
    ss << cmd.rdbuf();
    if (ss.str().find(data_dir) != std::string::npos) found = pid;
  }
  closedir(d);
  return found;
}

// SIGSTOP, then wait until every thread of the process has really stopped.
static bool freeze(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int tries = 0; tries < 2000; tries++) {
    bool all = true;
    DIR* d = opendir(tasks.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream stat(tasks + "/" + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      size_t paren = line.rfind(')');
      if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'T') all = false;
    }
    closedir(d);
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

static void frame(float dt) {
  net_tick(dt);
  presence_update(dt);
}

// Frames at the real clock's pace until cond holds or ms pass.
template <class F>
static bool frames_until(F cond, int ms = 5000) {
  auto start = std::chrono::steady_clock::now(), last = start;
  for (;;) {
    if (cond()) return true;
    auto now = std::chrono::steady_clock::now();
    frame(std::chrono::duration<float>(now - last).count());
    last = now;
    if (now - start > std::chrono::milliseconds(ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Frames with dt 0 until the connect thread has reported.
static bool settle() {
  return frames_until([] { return net_state() != NET_CONNECTING; });
}

static int count_chat(const char* text) {
  int n = 0;
  for (int i = 0; i < chat_log.count; i++) n += str_eq(chat_log.lines[i].text, text) ? 1 : 0;
  return n;
}

static const char* LOST_NOTICE = u8"Связь с сервером потеряна. Переподключаемся...";

enum Fault {
  KILL,             // SIGKILL while the user walks in the hall
  KILL_MID_LOGIN,   // SIGKILL with a LOGIN from the passport form on the wire, unanswered
  FREEZE_THEN_KILL, // the server hangs: the client gives up after its idle limit
  STOP,             // SIGTERM: the server says goodbye first, then closes
};

struct Case {
  const char* name;
  bool resident;  // signed in with a token before the fault; else a guest
  Fault fault;
};

static void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ServerDiesUnderClient : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vintra-faults-client-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    app_dir_ = dir;
    setenv("APPDATA", dir, 1);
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
    chat_log.count = 0;
    chat_input[0] = 0;
    presence_clear();
    scene = SCENE_HALL;  // the user walks in the hall; the first OK joins the airport
    at_home = 0;
    port_ = free_port();
    ASSERT_GT(port_, 0);
    // The port is fixed in the config, so that restart() comes back where the client looks.
    ASSERT_TRUE(server_.start("[server]\nport = " + std::to_string(port_) + "\n")) << server_.log();
    ASSERT_EQ(server_.port(), port_);
    str_copy(settings.host, "127.0.0.1", sizeof settings.host);
    settings.port = port_;
    net_init();
  }
  void TearDown() override {
    net_stop();
    std::string cmd = "rm -rf '" + app_dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }

  // REG over a scripted connection; returns the token.
  std::string register_account(const std::string& nick, const std::string& password) {
    TestClient c(port_);
    EXPECT_TRUE(c.greet_guest());
    c.send({"REG", nick, password, "1", "1985", "Тула", "1.2.1.0.3.0"});
    Fields ok;
    EXPECT_TRUE(c.expect("OK", &ok)) << server_.log();
    return ok.size() == 11 ? ok[10] : std::string();
  }

  // Online, greeted and joined; the peer is in the hall and in the client's table.
  void come_online(TestClient& peer, int* peer_id) {
    ASSERT_TRUE(peer.connect(port_));
    ASSERT_TRUE(peer.greet_guest());
    ASSERT_TRUE(peer.join_airport(peer_id));
    net_start();
    ASSERT_TRUE(settle());
    ASSERT_EQ(net_state(), NET_ONLINE);
    player.x = 5;
    player.z = -3;
    ASSERT_TRUE(frames_until([&] { return own_user_id != 0 && presence_find(*peer_id) >= 0; }))
        << server_.log();
    EXPECT_EQ(joined_place, PLACE_AIRPORT);
    EXPECT_FLOAT_EQ(player.z, 6.2f);  // JOINED put the player at the entrance
    Fields f;
    ASSERT_TRUE(peer.expect("ENTER", &f));
    EXPECT_EQ(f[1], std::to_string(own_user_id));
  }

  ServerProcess server_;
  std::string app_dir_;
  int port_ = 0;
};

TEST_P(ServerDiesUnderClient, NoticeOfflineBackOffAndRejoin) {
  const Case& c = GetParam();
  const char* NICK = "Passazhir";
  const char* PASSWORD = "parol123";
  std::string token = register_account(NICK, PASSWORD);
  ASSERT_FALSE(token.empty());
  if (c.resident) str_copy(session_ids.token, token.c_str(), sizeof session_ids.token);

  TestClient peer;
  int peer_id = 0;
  come_online(peer, &peer_id);
  EXPECT_EQ(signed_in, c.resident ? 1 : 0);
  if (!c.resident) {
    EXPECT_NE(session_ids.guest[0], 0);
  }
  std::string guest = session_ids.guest;

  pid_t pid = server_pid(server_.data_dir());
  ASSERT_GT(pid, 0);
  if (c.fault == KILL_MID_LOGIN) {
    scene = SCENE_LOGIN;  // the user went to the desk and filled in the passport form
    str_copy(login_form.nick, NICK, sizeof login_form.nick);
    str_copy(login_form.password, PASSWORD, sizeof login_form.password);
    // Frozen, the server takes the LOGIN into its socket but never answers it.
    ASSERT_TRUE(freeze(pid));
    login_submit();
    EXPECT_EQ(AuthPending, AUTH_LOGIN);
    frame(0);
    EXPECT_EQ(net_client.send_len, 0);  // on the wire
  }
  int scene_before = scene;
  if (c.fault == FREEZE_THEN_KILL) {
    ASSERT_TRUE(freeze(pid));
    for (int i = 0; i < 44; i++) frame(1.0f);
    EXPECT_EQ(net_state(), NET_ONLINE);  // silence below the limit is no loss
    frame(1.5f);
    EXPECT_EQ(net_state(), NET_LOST);
  }
  if (c.fault == STOP) {
    EXPECT_EQ(server_.stop(), 0);
  } else {
    server_.kill_hard();
  }

  // The loss: one notice, the hall emptied, the request forgotten, the form kept.
  ASSERT_TRUE(frames_until([] { return net_state() != NET_ONLINE; }));
  EXPECT_EQ(net_state(), NET_LOST);
  EXPECT_EQ(net_retry_count(), 1);
  EXPECT_FLOAT_EQ(net_client.retry_timer, 1.5f);
  ASSERT_GT(chat_log.count, 0);
  const ChatLine& last = chat_log.lines[chat_log.count - 1];
  EXPECT_STREQ(last.name, txt_local(u8"Система"));
  EXPECT_STREQ(last.text, txt_local(LOST_NOTICE));
  EXPECT_EQ(last.colour, CHAT_COLOUR_NOTICE);
  EXPECT_EQ(joined_place, PLACE_REJOIN);
  EXPECT_EQ(presence_count(), 0);
  EXPECT_EQ(AuthPending, AUTH_NONE);
  EXPECT_EQ(scene, scene_before);
  EXPECT_EQ(signed_in, c.resident ? 1 : 0);
  if (c.fault == STOP) {  // the goodbye is shown and kept for the banner, and does not forbid a reconnect
    const char* bye = txt_local(u8"Сервер закрывается на обслуживание. Загляните чуть позже.");
    EXPECT_STREQ(bye_text, bye);
    EXPECT_EQ(count_chat(bye), 1);
  }

  // Offline: a chat line is refused with a notice and nothing queues; the attempts back off.
  str_copy(chat_input, txt_local(u8"есть кто?"), sizeof chat_input);
  chat_send();
  EXPECT_STREQ(chat_log.lines[chat_log.count - 1].text, txt_local(u8"Нет связи с сервером — сообщение не отправлено."));
  EXPECT_EQ(net_client.send_len, 0);
  const float pauses[] = {1.5f, 3.0f, 6.0f};
  for (int i = 0; i < 2; i++) {
    frame(pauses[i] - 0.1f);
    EXPECT_EQ(net_state(), NET_LOST) << i;
    frame(0.2f);
    EXPECT_EQ(net_state(), NET_CONNECTING) << i;  // the banner: "no connection, connecting"
    ASSERT_TRUE(settle());
    EXPECT_EQ(net_state(), NET_LOST) << i;
    EXPECT_EQ(net_retry_count(), i + 2);
    EXPECT_FLOAT_EQ(net_client.retry_timer, pauses[i + 1]);
  }
  EXPECT_EQ(count_chat(txt_local(LOST_NOTICE)), 1);  // failed attempts are not new losses

  // The server returns with the same data; a peer waits in the hall.
  ASSERT_TRUE(server_.restart()) << server_.log();
  ASSERT_EQ(server_.port(), port_);
  TestClient peer2(port_);
  int peer2_id = 0;
  ASSERT_TRUE(peer2.greet_guest());
  ASSERT_TRUE(peer2.join_airport(&peer2_id));
  player.x = 5;
  player.z = -3;
  frame(pauses[2] + 0.1f);
  EXPECT_EQ(net_state(), NET_CONNECTING);
  ASSERT_TRUE(settle());
  ASSERT_EQ(net_state(), NET_ONLINE);
  EXPECT_EQ(net_retry_count(), 0);
  EXPECT_FLOAT_EQ(net_client.backoff, 1.5f);
  ASSERT_TRUE(frames_until([&] { return presence_find(peer2_id) >= 0; })) << server_.log();
  EXPECT_EQ(joined_place, PLACE_AIRPORT);
  EXPECT_FLOAT_EQ(player.z, 6.2f);  // JOINED arrived
  Fields f;
  ASSERT_TRUE(peer2.expect("ENTER", &f));  // the JOIN went out without any user action
  EXPECT_EQ(f[1], std::to_string(own_user_id));
  EXPECT_EQ(f[3], c.resident ? NICK : "");
  EXPECT_EQ(signed_in, c.resident ? 1 : 0);
  EXPECT_EQ(AuthPending, AUTH_NONE);
  EXPECT_EQ(scene, scene_before);
  if (!c.resident) {
    EXPECT_EQ(std::string(session_ids.guest), guest);  // the same guest, from the database
  }

  // The hall works again: a line goes out and comes back.
  int before = chat_log.count;
  str_copy(chat_input, txt_local(u8"снова на связи"), sizeof chat_input);
  chat_send();
  ASSERT_TRUE(frames_until([&] { return chat_log.count > before; }));
  EXPECT_STREQ(chat_log.lines[chat_log.count - 1].text, txt_local(u8"снова на связи"));
  ASSERT_TRUE(peer2.expect("CHAT", &f));
  EXPECT_EQ(f[3], "снова на связи");
  EXPECT_EQ(count_chat(txt_local(LOST_NOTICE)), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerDiesUnderClient,
                         ::testing::Values(Case{"GuestKilledMidLogin", false, KILL_MID_LOGIN},
                                           Case{"ResidentKilled", true, KILL},
                                           Case{"GuestFrozen", false, FREEZE_THEN_KILL},
                                           Case{"ResidentServerStopped", true, STOP}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
