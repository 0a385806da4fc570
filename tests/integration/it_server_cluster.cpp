// Two or three real vintra-server nodes sharing one hall through a real nats-server that
// the test starts on a loopback port: figures and chat cross between nodes, a node that
// dies leaves the others' halls, a NATS restart heals by itself, the ambient residents
// walk on one node only, and "admin list" shows the whole cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "nats_instance.h"
#include "pg_instance.h"
#include "server_harness.h"

static double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static std::string node_config(const NatsInstance& nats, const char* node, int residents = 0) {
  return "[cluster]\nnats_url = " + nats.url() + "\nnode = " + node + "\n[residents]\ncount = " +
         std::to_string(residents) + "\n";
}

// Reads lines until one satisfies `want` or the time is up.
static bool wait_for(TestClient& c, double timeout, const std::function<bool(const Fields&)>& want) {
  double until = seconds_now() + timeout;
  Fields f;
  while (c.read(&f, std::max(0.0, until - seconds_now())))
    if (want(f)) return true;
  return false;
}

static bool enters(TestClient& c, int id, double timeout) {
  return wait_for(c, timeout, [id](const Fields& f) { return f[0] == "ENTER" && std::atoi(f[1].c_str()) == id; });
}

static bool leaves(TestClient& c, int id, double timeout) {
  return wait_for(c, timeout, [id](const Fields& f) { return f[0] == "LEAVE" && std::atoi(f[1].c_str()) == id; });
}

// An S entry for id at (x, z), hundredths.
static bool snapshot_shows(TestClient& c, int id, int x, int z, double timeout) {
  std::string want = std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(z) + " ";
  return wait_for(c, timeout, [&](const Fields& f) {
    if (f[0] != "S") return false;
    for (size_t i = 2; i < f.size(); i++)
      if (f[i].compare(0, want.size(), want) == 0) return true;
    return false;
  });
}

struct Visitor {
  TestClient client;
  int id = 0;
  bool join(int port) {
    return client.connect(port) && client.greet_guest() && client.join_airport(&id);
  }
};

TEST(Cluster, WalkersAndChatCrossNodesOnce) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  ServerProcess a, b;
  ASSERT_TRUE(a.start(node_config(nats, "a"))) << a.log();
  ASSERT_TRUE(b.start(node_config(nats, "b"))) << b.log();
  Visitor walker, near, far;
  ASSERT_TRUE(walker.join(a.port()));
  ASSERT_TRUE(near.join(a.port()));
  ASSERT_TRUE(far.join(b.port()));
  EXPECT_NE(walker.id >> 24, far.id >> 24) << "each node hands out ids of its own slot";
  EXPECT_GT(far.id >> 24, 0);

  ASSERT_TRUE(enters(far.client, walker.id, 5)) << "the walker on a appears on b";
  ASSERT_TRUE(enters(walker.client, far.id, 5)) << "and the other way round";
  walker.client.send({"MV", "250", "-130", "157", "1"});
  EXPECT_TRUE(snapshot_shows(far.client, walker.id, 250, -130, 3));
  walker.client.send({"MV", "310", "-200", "157", "1"});
  EXPECT_TRUE(snapshot_shows(far.client, walker.id, 310, -200, 3));

  walker.client.send({"SAY", "Привет с узла a"});
  far.client.send({"SAY", "И тебе с b"});
  for (Visitor* v : {&walker, &near, &far}) {
    int from_a = 0, from_b = 0;
    for (const Fields& f : v->client.collect(1.5)) {
      if (f[0] != "CHAT") continue;
      from_a += f[3] == "Привет с узла a" && std::atoi(f[1].c_str()) == walker.id;
      from_b += f[3] == "И тебе с b" && std::atoi(f[1].c_str()) == far.id;
    }
    EXPECT_EQ(from_a, 1) << "listener " << v->id;
    EXPECT_EQ(from_b, 1) << "listener " << v->id;
  }

  std::string list;
  ASSERT_EQ(a.admin({"list"}, &list), 0);
  EXPECT_NE(list.find(std::to_string(far.id)), std::string::npos) << list;
  EXPECT_NE(list.find(" b\n"), std::string::npos) << "each user's node:\n" << list;
  EXPECT_NE(list.find("on 2 nodes"), std::string::npos) << list;

  // An operator's notice on b reaches a's hall too.
  ASSERT_EQ(b.admin({"say", "Внимание всем"}), 0);
  EXPECT_TRUE(wait_for(near.client, 3, [](const Fields& f) { return f[0] == "CHAT" && f[3] == "Внимание всем"; }));
}

// Nodes a and b, each with a guest in the hall who sees the other.
class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nats.start());
    ASSERT_TRUE(a.start(node_config(nats, "a"))) << a.log();
    ASSERT_TRUE(b.start(node_config(nats, "b"))) << b.log();
    ASSERT_TRUE(here.join(a.port()));
    ASSERT_TRUE(there.join(b.port()));
    ASSERT_TRUE(enters(here.client, there.id, 5));
  }
  NatsInstance nats;
  ServerProcess a, b;
  Visitor here, there;
};

TEST_F(TwoNodes, ADeadNodesUsersLeaveWithinFiveSeconds) {
  b.kill_hard();
  double killed = seconds_now();
  ASSERT_TRUE(leaves(here.client, there.id, 6));
  EXPECT_LT(seconds_now() - killed, 5.0);
}

TEST_F(TwoNodes, AStoppedNodesUsersLeaveAtOnce) {
  ASSERT_EQ(b.stop(), 0);
  EXPECT_TRUE(leaves(here.client, there.id, 1.5)) << "not only after the 3 s of silence";
}

TEST_F(TwoNodes, TheHallHealsAfterNatsRestarts) {

  nats.kill_hard();
  there.client.send({"MV", "100", "100", "0", "1"});
  EXPECT_TRUE(leaves(here.client, there.id, 6)) << "a cannot hear b: its users are stale";
  Visitor late;  // arrives on b while the nodes cannot talk
  ASSERT_TRUE(late.join(b.port()));
  there.client.send({"MV", "120", "140", "0", "1"});
  ASSERT_TRUE(nats.restart());

  std::set<int> back;
  EXPECT_TRUE(wait_for(here.client, 10, [&](const Fields& f) {
    if (f[0] == "ENTER") back.insert(std::atoi(f[1].c_str()));
    return back.count(there.id) && back.count(late.id);
  })) << b.log();
  there.client.send({"MV", "150", "160", "0", "1"});
  EXPECT_TRUE(snapshot_shows(here.client, there.id, 150, 160, 3));
  EXPECT_NE(a.log().find("reconnected to NATS"), std::string::npos);
}

TEST(Cluster, AmbientResidentsWalkOnOneNodeOnly) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  ServerProcess a, b;
  ASSERT_TRUE(a.start(node_config(nats, "a", 2))) << a.log();
  ASSERT_TRUE(b.start(node_config(nats, "b", 2))) << b.log();
  Visitor watcher;
  ASSERT_TRUE(watcher.join(b.port()));
  std::set<int> ambient;
  for (const Fields& f : watcher.client.collect(2.0))
    if (f[0] == "ENTER" && f[2] == "u") ambient.insert(std::atoi(f[1].c_str()));
  ASSERT_EQ(ambient.size(), 2u) << "the elder node's two, not four";
  for (int id : ambient) EXPECT_NE(id >> 24, watcher.id >> 24) << "they are a's";

  a.kill_hard();
  std::set<int> gone, fresh;
  EXPECT_TRUE(wait_for(watcher.client, 8, [&](const Fields& f) {
    if (f[0] == "LEAVE" && ambient.count(std::atoi(f[1].c_str()))) gone.insert(std::atoi(f[1].c_str()));
    if (f[0] == "ENTER" && f[2] == "u") fresh.insert(std::atoi(f[1].c_str()));
    return gone.size() == 2 && fresh.size() == 2;
  })) << b.log();
  for (int id : fresh) EXPECT_EQ(id >> 24, watcher.id >> 24) << "b took them over";
}

static Fields reply_to(TestClient& c, const Fields& request) {
  c.send(request);
  Fields f;
  while (c.read(&f, 5))
    if (f[0] == "OK" || f[0] == "ERR") return f;
  return {"TIMEOUT"};
}

// The residents all have the password "secret12".
static void register_residents(ServerProcess& node, const std::vector<std::string>& nicks,
                               const std::vector<std::string>& moderators) {
  for (const std::string& nick : nicks) {
    TestClient c(node.port());
    ASSERT_TRUE(c.greet_guest());
    Fields answer = reply_to(c, {"REG", nick, "secret12", "1", "1985", "Тверь", "1.0.0.0.0.0"});
    ASSERT_EQ(answer[0], "OK") << nick << " " << (answer.size() > 2 ? answer[2] : "");
  }
  std::string out;
  for (const std::string& nick : moderators) ASSERT_EQ(node.admin({"mod", nick}, &out), 0) << out;
}

// Two nodes started from copies of one world.db know the same accounts by the same ids:
// enough to see sign-ins and operators act across nodes. The moderators are made on a first.
static void start_with_copied_accounts(const NatsInstance& nats, ServerProcess& a, ServerProcess& b,
                                       const std::vector<std::string>& nicks,
                                       const std::vector<std::string>& moderators = {}) {
  ASSERT_TRUE(a.start(node_config(nats, "a"))) << a.log();
  register_residents(a, nicks, moderators);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(a.stop(), 0);
  ASSERT_TRUE(b.start(node_config(nats, "b"))) << b.log();
  ASSERT_EQ(b.stop(), 0);
  std::string copy = "cp '" + a.data_dir() + "/world.db' '" + b.data_dir() + "/world.db' && rm -f '" + b.data_dir() +
                     "/world.db-wal' '" + b.data_dir() + "/world.db-shm'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_TRUE(a.restart()) << a.log();
  ASSERT_TRUE(b.restart()) << b.log();
}

TEST(Cluster, SignInAndOperatorsReachAcrossNodes) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  ServerProcess a, b;
  start_with_copied_accounts(nats, a, b, {"Странник", "Лётчик"});
  if (HasFatalFailure()) return;

  TestClient older(a.port()), newer(b.port()), pilot(a.port());
  ASSERT_TRUE(older.greet_guest());
  ASSERT_EQ(reply_to(older, {"LOGIN", "Странник", "secret12"})[0], "OK");
  ASSERT_TRUE(pilot.greet_guest());
  ASSERT_EQ(reply_to(pilot, {"LOGIN", "Лётчик", "secret12"})[0], "OK");
  ASSERT_TRUE(newer.greet_guest());
  ASSERT_EQ(reply_to(newer, {"LOGIN", "Странник", "secret12"})[0], "OK");
  Fields bye;
  ASSERT_TRUE(older.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "other_login");
  EXPECT_TRUE(older.closed_by_server());
  newer.send({"PING", "1"});
  EXPECT_TRUE(newer.expect("PONG", nullptr, 2)) << "the newer session stays";

  // b's operator kicks a resident who is on a: b learns where from a's sessions (sent each second).
  std::string out;
  double until = seconds_now() + 3;
  int status = 1;
  while (seconds_now() < until && (status = b.admin({"kick", "Лётчик"}, &out)) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("on node a"), std::string::npos) << out;
  ASSERT_TRUE(pilot.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "kick");
}

// A signed-in resident in the hall.
static bool sign_in(Visitor& v, int port, const std::string& nick) {
  return v.client.connect(port) && v.client.greet_guest() &&
         reply_to(v.client, {"LOGIN", nick, "secret12"})[0] == "OK" && v.client.join_airport(&v.id);
}

// A node hears of the others' sessions once a second; given a place, until the row shows it.
static bool knows(ServerProcess& node, const std::string& nick, const std::string& place = "") {
  double until = seconds_now() + 4;
  std::string out;
  while (seconds_now() < until) {
    if (node.admin({"list"}, &out) == 0)
      for (size_t at = out.find(nick); at != std::string::npos; at = out.find(nick, at + 1))
        if (out.substr(at, out.find('\n', at) - at).find(place) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A CHAT line as "name: text", a CHATERR as "ERR text"; empty for any other line.
static std::string chat_text(const Fields& f) {
  if (f[0] == "CHAT" && f.size() >= 4) return f[2] + ": " + f[3];
  if (f[0] == "CHATERR" && f.size() >= 2) return "ERR " + f[1];
  return "";
}

// The chat lines of what arrives in `seconds`.
static std::vector<std::string> chats(TestClient& c, double seconds) {
  std::vector<std::string> out;
  for (const Fields& f : c.collect(seconds))
    if (std::string line = chat_text(f); !line.empty()) out.push_back(line);
  return out;
}

static size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}

// The chat lines until `last` arrives (or the timeout), and those of `settle` seconds more.
static std::vector<std::string> chats_until(TestClient& c, const std::string& last, double timeout = 3,
                                            double settle = 0.3) {
  std::vector<std::string> out;
  wait_for(c, timeout, [&](const Fields& f) {
    std::string line = chat_text(f);
    if (!line.empty()) out.push_back(line);
    return line == last;
  });
  for (std::string& line : chats(c, settle)) out.push_back(std::move(line));
  return out;
}

// How often a chat line arrives, copies included.
static size_t arrivals(TestClient& c, const std::string& line) { return count(chats_until(c, line), line); }

static std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Residents on a and on b with guests beside them: private lines and their answers, the
// ignore of the one on b, /who, and a moderator on a who mutes and then kicks the one on b.
TEST(Cluster, ChatCommandsReachAcrossNodes) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  ServerProcess a, b;
  start_with_copied_accounts(nats, a, b, {"Пётр", "Ольга", "Модер"}, {"Модер"});
  if (HasFatalFailure()) return;
  Visitor petr, mod, third_a, marina, third_b;
  ASSERT_TRUE(sign_in(petr, a.port(), "Пётр"));
  ASSERT_TRUE(sign_in(mod, a.port(), "Модер"));
  ASSERT_TRUE(sign_in(marina, b.port(), "Ольга"));
  ASSERT_TRUE(third_a.join(a.port()));
  ASSERT_TRUE(third_b.join(b.port()));
  ASSERT_TRUE(knows(a, "Ольга")) << a.log();
  ASSERT_TRUE(knows(b, "Пётр")) << b.log();

  petr.client.send({"SAY", "/msg ольга привет с того берега"});
  std::vector<std::string> got = chats(marina.client, 1.5);
  EXPECT_EQ(count(got, "Пётр: (лично) привет с того берега"), 1u) << joined(got);
  got = chats(petr.client, 0.2);
  EXPECT_EQ(count(got, "» Ольга: (лично) привет с того берега"), 1u) << joined(got);
  marina.client.send({"SAY", "/r и тебе"});
  got = chats(petr.client, 1.5);
  EXPECT_EQ(count(got, "Ольга: (лично) и тебе"), 1u) << "b knows whom /r answers\n" << joined(got);
  for (Visitor* third : {&third_a, &third_b, &mod}) {
    got = chats(third->client, 0.2);
    for (const std::string& line : got) EXPECT_EQ(line.find("(лично)"), std::string::npos) << line;
  }

  third_a.client.send({"SAY", "/who"});
  got = chats(third_a.client, 1.0);
  EXPECT_EQ(count(got, "Система: В зале 5: жителей 3, гостей 2, прохожих 0."), 1u) << joined(got);
  EXPECT_EQ(count(got, "Система: Жители: Модер, Ольга, Пётр."), 1u) << joined(got);

  marina.client.send({"SAY", "/ignore Пётр"});
  chats(marina.client, 0.5);
  petr.client.send({"SAY", "/msg Ольга это я"});
  got = chats(petr.client, 1.0);
  EXPECT_EQ(count(got, "» Ольга: (лично) это я"), 1u) << "an ignore is never given away\n" << joined(got);
  got = chats(marina.client, 0.5);
  EXPECT_EQ(count(got, "Пётр: (лично) это я"), 0u) << joined(got);

  mod.client.send({"SAY", "/mute Ольга 5 флуд"});
  got = chats(mod.client, 1.0);
  EXPECT_EQ(count(got, "Система: «Ольга» не может писать в чат 5 мин."), 1u) << joined(got);
  got = chats(marina.client, 1.0);
  EXPECT_EQ(count(got, "Система: Модератор Модер запретил вам писать в чат на 5 мин. Причина: флуд"), 1u) << joined(got);
  marina.client.send({"SAY", "можно?"});
  got = chats(marina.client, 1.0);
  EXPECT_EQ(count(got, "ERR Вам запрещено писать в чат ещё 5 мин."), 1u) << "b learnt of the mute at once\n"
                                                                           << joined(got);
  for (Visitor* listener : {&third_a, &third_b})
    for (const std::string& line : chats(listener->client, 0.3)) EXPECT_EQ(line.find("можно?"), std::string::npos);

  mod.client.send({"SAY", "/kick Ольга"});
  Fields bye;
  ASSERT_TRUE(marina.client.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "kick");
  EXPECT_EQ(bye[2], "Вас отключил модератор.");
  EXPECT_TRUE(marina.client.closed_by_server());
  got = chats(mod.client, 1.0);
  EXPECT_EQ(count(got, "Система: «Ольга» отключён."), 1u) << joined(got);
}

// Nodes a and b sharing one PostgreSQL store, so each reads the accounts, friends and
// moderators the other writes. The residents (password "secret12") register on a.
class SharedStoreCluster : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& nicks, const std::vector<std::string>& moderators = {}) {
    ASSERT_TRUE(nats.start());
    ASSERT_TRUE(pg.start()) << pg.log();
    std::string store = "[store]\nurl = " + pg.url() + "\n";
    ASSERT_TRUE(a.start(node_config(nats, "a") + store)) << a.log();
    ASSERT_TRUE(b.start(node_config(nats, "b") + store)) << b.log();
    register_residents(a, nicks, moderators);
  }
  NatsInstance nats;
  PgInstance pg;
  ServerProcess a, b;
};

// Nodes sharing one PostgreSQL store: an account registered on a signs in on b, which ends
// the session on a, and a moderator's ban on a holds on b.
TEST_F(SharedStoreCluster, AccountsAcrossNodes) {
  start({"Странник", "Модер"}, {"Модер"});
  if (HasFatalFailure()) return;

  Visitor older, newer, mod;
  ASSERT_TRUE(sign_in(older, a.port(), "Странник"));
  ASSERT_TRUE(sign_in(newer, b.port(), "Странник")) << "registered on a, known on b";
  Fields bye;
  ASSERT_TRUE(older.client.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "other_login");

  ASSERT_TRUE(sign_in(mod, a.port(), "Модер"));
  ASSERT_TRUE(knows(a, "Странник")) << a.log();
  mod.client.send({"SAY", "/ban Странник спам"});
  ASSERT_TRUE(newer.client.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "ban");
  TestClient again(b.port());
  ASSERT_TRUE(again.greet_guest());
  Fields refused = reply_to(again, {"LOGIN", "Странник", "secret12"});
  EXPECT_EQ(refused[0], "ERR") << "b refuses the banned account";
}

// Вера on b follows Глеб: his sign-in on a reaches her once, /friends on b shows him in
// a's hall, and his signing in on b while still on a is no new arrival.
TEST_F(SharedStoreCluster, FriendsAcrossNodes) {
  start({"Вера", "Глеб"});
  if (HasFatalFailure()) return;
  // Registering signed Глеб in and out: a would take his sign-in for a return within the minute.
  ASSERT_EQ(a.stop(), 0);
  ASSERT_TRUE(a.restart()) << a.log();
  Visitor vera, gleb, back;
  ASSERT_TRUE(sign_in(vera, b.port(), "Вера"));
  vera.client.send({"SAY", "/friend глеб"});
  ASSERT_EQ(arrivals(vera.client, "Система: «Глеб» теперь у вас в друзьях: вы узнаете, когда он войдёт."), 1u);
  ASSERT_TRUE(knows(a, "Вера")) << a.log();

  ASSERT_TRUE(sign_in(gleb, a.port(), "Глеб"));
  EXPECT_EQ(arrivals(vera.client, "Система: Глеб в сети"), 1u);
  ASSERT_TRUE(knows(b, "Глеб", "airport")) << b.log();
  vera.client.send({"SAY", "/friends"});
  EXPECT_EQ(arrivals(vera.client, "Система: Друзья в сети: Глеб (в зале)."), 1u);

  ASSERT_TRUE(sign_in(back, b.port(), "Глеб"));
  Fields bye;
  ASSERT_TRUE(gleb.client.expect("BYE", &bye, 3));
  EXPECT_EQ(bye[1], "other_login");
  std::vector<std::string> got = chats(vera.client, 1.0);
  EXPECT_EQ(count(got, "Система: Глеб в сети"), 0u) << "he only moved over to b\n" << joined(got);

  // He hangs up on b and, once a has heard that, signs in on a within the minute: no arrival.
  // (a restarts first, forgetting his own departure from a above.)
  ASSERT_EQ(a.stop(), 0);
  ASSERT_TRUE(a.restart()) << a.log();
  ASSERT_TRUE(knows(a, "Глеб", "airport")) << a.log();
  back.client.close();
  std::string out;
  double until = seconds_now() + 4;
  while (seconds_now() < until && a.admin({"list"}, &out) == 0 && out.find("Глеб") != std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(out.find("Глеб"), std::string::npos) << out;
  Visitor again;
  ASSERT_TRUE(sign_in(again, a.port(), "Глеб"));
  got = chats(vera.client, 1.0);
  EXPECT_EQ(count(got, "Система: Глеб в сети"), 0u) << "back within the minute, at another node\n" << joined(got);
}

// The operator, through a, makes Ольга on b a moderator: she can /mute Пётр on a at once;
// "admin unmod" through a takes it away as soon, also right after the "mod", while a's
// record of her session still shows her as she was.
TEST_F(SharedStoreCluster, OperatorMakesAModeratorOnAnotherNode) {
  start({"Ольга", "Пётр"});
  if (HasFatalFailure()) return;
  Visitor olga, petr;
  ASSERT_TRUE(sign_in(olga, b.port(), "Ольга"));
  ASSERT_TRUE(sign_in(petr, a.port(), "Пётр"));
  ASSERT_TRUE(knows(a, "Ольга")) << a.log();
  ASSERT_TRUE(knows(b, "Пётр")) << b.log();

  const std::string made = "Система: Администратор назначил вас модератором. /помощь — ваши команды.";
  const std::string unmade = "Система: Администратор снял с вас обязанности модератора.";
  const std::string refused = "Система: Эта команда только для модераторов.";
  ASSERT_EQ(a.admin({"mod", "Ольга"}), 0);
  ASSERT_EQ(a.admin({"unmod", "Ольга"}), 0);
  std::vector<std::string> got = chats_until(olga.client, unmade);
  EXPECT_EQ(count(got, made), 1u) << joined(got);
  EXPECT_EQ(count(got, unmade), 1u) << joined(got);
  olga.client.send({"SAY", "/mute Пётр 5"});
  EXPECT_EQ(arrivals(olga.client, refused), 1u);

  std::string out;
  ASSERT_EQ(a.admin({"mod", "ольга"}, &out), 0) << out;
  EXPECT_NE(out.find("Ольга is a moderator now"), std::string::npos) << out;
  EXPECT_EQ(arrivals(olga.client, made), 1u);
  olga.client.send({"SAY", "/mute Пётр 5"});
  EXPECT_EQ(arrivals(olga.client, "Система: «Пётр» не может писать в чат 5 мин."), 1u);
  EXPECT_EQ(arrivals(petr.client, "Система: Модератор Ольга запретил вам писать в чат на 5 мин."), 1u);
  olga.client.send({"SAY", "/unmute Пётр"});
  EXPECT_EQ(arrivals(olga.client, "Система: «Пётр» снова может писать."), 1u);

  ASSERT_EQ(a.admin({"unmod", "Ольга"}, &out), 0) << out;
  EXPECT_NE(out.find("Ольга is no longer a moderator"), std::string::npos) << out;
  EXPECT_EQ(arrivals(olga.client, unmade), 1u);
  olga.client.send({"SAY", "/mute Пётр 5"});
  EXPECT_EQ(arrivals(olga.client, refused), 1u);
}
