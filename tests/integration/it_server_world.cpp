// Rooms, presence, chat and bad input against the real server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "server_harness.h"

static std::vector<std::vector<int>> s_entries(const Fields& f) {
  std::vector<std::vector<int>> out;
  for (size_t i = 2; i < f.size(); i++) {
    std::istringstream in(f[i]);
    std::vector<int> e;
    int v;
    while (in >> v) e.push_back(v);
    out.push_back(e);
  }
  return out;
}

class World : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }
  ServerProcess server;
};

TEST_F(World, TwoClientsSeeEachOther) {
  TestClient a(server.port()), b(server.port());
  ASSERT_TRUE(a.greet_guest());
  ASSERT_TRUE(b.greet_guest());
  int ida, idb;
  Fields joined;
  ASSERT_TRUE(a.join_airport(&ida, &joined));
  EXPECT_EQ(joined[3], "0");    // the hall's entrance, x 0
  EXPECT_EQ(joined[4], "620");  // z 6.2
  ASSERT_TRUE(a.expect("CLOCK"));
  ASSERT_TRUE(a.expect("WEATHER"));
  ASSERT_TRUE(b.join_airport(&idb));
  EXPECT_NE(ida, idb);

  Fields f;
  ASSERT_TRUE(b.expect("ENTER", &f));  // b learns of a
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[1], std::to_string(ida));
  EXPECT_EQ(f[2], "g");
  EXPECT_EQ(f[3], "");
  ASSERT_TRUE(a.expect("ENTER", &f));  // a learns of b
  EXPECT_EQ(f[1], std::to_string(idb));

  b.send({"MV", "-250", "130", "314", "1"});
  bool seen = false;
  for (int i = 0; i < 10 && !seen; i++) {
    ASSERT_TRUE(a.expect("S", &f));
    for (auto& e : s_entries(f))
      if (e.size() == 5 && e[0] == idb) {
        EXPECT_EQ(e, (std::vector<int>{idb, -250, 130, 314, 1}));
        seen = true;
      }
  }
  EXPECT_TRUE(seen);

  // Signing in while in the hall: NAME tells the others.
  b.send({"REG", "Novichok", "secret", "2", "1990", "Тула", "2.1.2.3.4.1"});
  ASSERT_TRUE(a.expect("NAME", &f));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[1], std::to_string(idb));
  EXPECT_EQ(f[2], "u");
  EXPECT_EQ(f[3], "Novichok");
  EXPECT_EQ(f[4], "2.1.2.3.4.1");

  // Off the walls: corrected with CORR.
  b.send({"MV", "5000", "-99999", "0", "0"});
  ASSERT_TRUE(b.expect("CORR", &f));
  EXPECT_EQ(f[1], "970");
  EXPECT_EQ(f[2], "-1170");

  // Going home hides b from the hall.
  b.send({"JOIN", "home"});
  ASSERT_TRUE(b.expect("JOINED", &f));
  EXPECT_EQ(f[1], "home");
  ASSERT_TRUE(a.expect("LEAVE", &f));
  EXPECT_EQ(f[1], std::to_string(idb));
  b.send({"JOIN", "airport"});
  ASSERT_TRUE(a.expect("ENTER", &f));
  EXPECT_EQ(f[3], "Novichok");
  b.close();
  ASSERT_TRUE(a.expect("LEAVE", &f));
  EXPECT_EQ(f[1], std::to_string(idb));
}

TEST_F(World, ChatEchoFloodAndLength) {
  TestClient a(server.port()), b(server.port());
  ASSERT_TRUE(a.greet_guest());
  ASSERT_TRUE(b.greet_guest());
  int ida, idb;
  ASSERT_TRUE(a.join_airport(&ida));
  ASSERT_TRUE(b.join_airport(&idb));
  a.send({"SAY", "Привет,\tвсем!\x07"});  // control characters are removed
  Fields f;
  for (TestClient* c : {&a, &b}) {
    ASSERT_TRUE(c->expect("CHAT", &f));
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1], std::to_string(ida));
    EXPECT_EQ(f[2], "");
    EXPECT_EQ(f[3], "Привет,всем!");
    EXPECT_EQ(f[4], "");
  }
  a.send({"SAY", std::string(151, 'a')});
  ASSERT_TRUE(a.expect("CHATERR", &f));
  EXPECT_FALSE(f[1].empty());
  a.send({"SAY", std::string(150, 'a')});
  ASSERT_TRUE(a.expect("CHAT", &f));
  EXPECT_EQ(f[3].size(), 150u);
  for (int i = 0; i < 12; i++) b.send({"SAY", "флуд " + std::to_string(i)});
  ASSERT_TRUE(b.expect("CHATERR", &f));
  EXPECT_FALSE(f[1].empty());
  int echoed = 0;
  for (const Fields& s : a.collect(0.5))
    if (s[0] == "CHAT" && s[1] == std::to_string(idb)) echoed++;
  EXPECT_GE(echoed, 1);
  EXPECT_LT(echoed, 12);
}

TEST_F(World, WelcomeCountsThoseOnline) {
  // The count follows sessions that end either way: hung up, or closed by the server.
  auto welcome_count = [](TestClient& c) {
    c.hello();
    c.send({"GUEST", ""});
    Fields f;
    return c.expect("WELCOME", &f) && f.size() == 4 ? f[3] : "none";
  };
  TestClient watcher(server.port()), hangs_up(server.port()), too_long(server.port());
  EXPECT_EQ(welcome_count(watcher), "1");
  EXPECT_EQ(welcome_count(hangs_up), "2");
  EXPECT_EQ(welcome_count(too_long), "3");
  int id, id1, id2;
  ASSERT_TRUE(watcher.join_airport(&id));
  ASSERT_TRUE(hangs_up.join_airport(&id1));
  ASSERT_TRUE(too_long.join_airport(&id2));
  hangs_up.close();
  too_long.send_raw("SAY\t" + std::string(17000, 'x'));
  ASSERT_TRUE(too_long.closed_by_server());
  std::set<std::string> left;
  Fields f;
  while (left.size() < 2 && watcher.expect("LEAVE", &f)) left.insert(f[1]);
  ASSERT_EQ(left, (std::set<std::string>{std::to_string(id1), std::to_string(id2)}));
  TestClient next(server.port());
  EXPECT_EQ(welcome_count(next), "2");
}

TEST_F(World, OversizeLineDropsOnlyItsSender) {
  TestClient good(server.port()), bad(server.port());
  ASSERT_TRUE(good.greet_guest());
  ASSERT_TRUE(bad.greet_guest());
  int idg, idb;
  ASSERT_TRUE(good.join_airport(&idg));
  ASSERT_TRUE(bad.join_airport(&idb));
  bad.send_raw("SAY\t" + std::string(17000, 'x'));  // no LF in sight
  Fields f;
  ASSERT_TRUE(bad.expect("BYE", &f));
  EXPECT_TRUE(bad.closed_by_server());
  ASSERT_TRUE(good.expect("LEAVE", &f));
  EXPECT_EQ(f[1], std::to_string(idb));
  good.send({"SAY", "я ещё здесь"});
  ASSERT_TRUE(good.expect("CHAT", &f));
  EXPECT_EQ(f[3], "я ещё здесь");
  // A long line within the limit is fine.
  good.send({"SAY", std::string(16000, 'y')});
  ASSERT_TRUE(good.expect("CHATERR", &f));
  good.send({"PING", "2"});
  EXPECT_TRUE(good.expect("PONG"));
}

TEST_F(World, NearestSixtyThreeOfEighty) {
  // Client 0 stands at (-8, 7). Clients 1..16 join first but stand far off near (8, -11);
  // clients 17..79, the 63 that joined last, gather within 2.5 units of client 0. So the
  // view client 0 filled while people joined must be rebuilt from positions.
  const int N = 80;
  std::vector<std::unique_ptr<TestClient>> c;
  std::vector<int> ids(N);
  for (int i = 0; i < N; i++) {
    c.push_back(std::make_unique<TestClient>(server.port()));
    ASSERT_TRUE(c[i]->greet_guest());
    ASSERT_TRUE(c[i]->join_airport(&ids[i]));
  }
  // Follow each client's table through ENTER and LEAVE, as the client does.
  std::vector<std::set<int>> table(N);
  for (int i = 0; i < N; i++)
    for (const Fields& f : c[i]->seen())
      if (f[0] == "ENTER") table[i].insert(std::stoi(f[1]));
  auto follow = [&](int i, double seconds) {
    for (const Fields& f : c[i]->collect(seconds)) {
      if (f[0] == "ENTER") table[i].insert(std::stoi(f[1]));
      if (f[0] == "LEAVE") table[i].erase(std::stoi(f[1]));
    }
  };
  auto place = [&](int i, double x, double z) {
    c[i]->send({"MV", std::to_string(int(x * 100)), std::to_string(int(z * 100)), "0", "0"});
  };
  follow(0, 0.3);
  EXPECT_EQ(table[0].size(), 63u);  // filled while people joined at the entrance
  for (int i = 1; i <= 16; i++) EXPECT_EQ(table[0].count(ids[i]), 1u);

  place(0, -8, 7);
  std::set<int> near_ids, far_ids;
  for (int i = 1; i < N; i++) {
    if (i > 16) {
      double a = i * 0.7, r = 0.5 + (i % 8) * 0.25;
      place(i, -8 + r * std::cos(a) * 0.6, 7 + r * std::sin(a) * 0.3 - 0.3);
      near_ids.insert(ids[i]);
    } else {
      place(i, 8 - i * 0.1, -11);
      far_ids.insert(ids[i]);
    }
  }
  follow(0, 2.0);
  EXPECT_EQ(table[0], near_ids);

  // A far client sees its 15 neighbours and 48 others: never more than 63.
  follow(1, 0.3);
  EXPECT_EQ(table[1].size(), 63u);
  for (int id : far_ids)
    if (id != ids[1]) {
      EXPECT_EQ(table[1].count(id), 1u) << id;
    }

  place(0, 7.5, -10.5);
  follow(0, 2.0);
  EXPECT_EQ(table[0].size(), 63u);
  for (int id : far_ids) EXPECT_EQ(table[0].count(id), 1u) << id;
}

TEST_F(World, GoodbyeOnShutdown) {
  TestClient a(server.port());
  ASSERT_TRUE(a.greet_guest());
  EXPECT_EQ(server.stop(), 0);
  Fields f;
  ASSERT_TRUE(a.expect("BYE", &f));
  EXPECT_EQ(f[1], "shutdown");
  EXPECT_FALSE(f[2].empty());
}

TEST(WorldResidents, AmbientResidentsAreOrdinaryUsers) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[residents]\ncount = 3\n"));
  TestClient a(server.port());
  Fields f;
  ASSERT_TRUE(a.greet_guest());
  ASSERT_TRUE(a.seen().back()[0] == "WELCOME");
  EXPECT_EQ(a.seen().back()[3], "4");  // three residents and us
  int id;
  ASSERT_TRUE(a.join_airport(&id));
  int enters = 0;
  std::set<int> moving;
  std::set<int> resident_ids;
  // A resident first stands for 1 to 8 seconds: wait until one of them walks.
  for (int second = 0; second < 12 && (second < 3 || moving.empty()); second++) {
    for (const Fields& l : a.collect(1.0)) {
      if (l[0] == "ENTER") {
        enters++;
        EXPECT_EQ(l[2], "u");
        EXPECT_FALSE(l[3].empty());
        resident_ids.insert(std::stoi(l[1]));
      }
      if (l[0] == "S")
        for (auto& e : s_entries(l)) moving.insert(e[0]);
    }
  }
  EXPECT_EQ(enters, 3);
  EXPECT_FALSE(moving.empty());
  for (int m : moving) EXPECT_EQ(resident_ids.count(m), 1u);
  std::string out;
  ASSERT_EQ(server.admin({"list"}, &out), 0);
  EXPECT_NE(out.find("ambient"), std::string::npos);
}

// A client's text reaches the log as one field: a decoded line break, a terminal escape or
// a look-alike of the log's own escapes must not start or fake a line, and a long field is cut.
TEST(ServerLog, OutsideTextCannotForgeALine) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[server]\nlog_level = debug\n"));
  struct Case {
    std::string version, logged;
  } cases[] = {
      {"V\n2026-01-01 00:00:00 error  forged", "V\\x0A2026"},
      {"V\rforged", "V\\x0Dforged"},
      {"V\\x0Aforged", "V\\x5Cx0Afor"},
      {std::string(5000, 'a'), std::string(16, 'a') + "... refused"},
  };
  for (const Case& c : cases) {
    TestClient t(server.port());
    t.send({"HELLO", c.version, "20"});
    EXPECT_TRUE(t.closed_by_server());
  }
  // A web request target is logged the same way.
  TestClient web(server.http_port());
  web.send_raw("GET /" + std::string(3000, 'b') + " HTTP/1.0\r\n\r\n");
  web.closed_by_server();
  std::string log = server.log();
  for (const Case& c : cases) EXPECT_NE(log.find("protocol " + c.logged), std::string::npos) << c.logged;
  EXPECT_NE(log.find(std::string(99, 'b') + "... -> 404"), std::string::npos);
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.size() >= 26 && line[4] == '-' && line[13] == ':' && line[19] == ' ') << line;
    EXPECT_LT(line.size(), 300u) << line.substr(0, 80);
    if (line.find("forged") != std::string::npos) {
      EXPECT_NE(line.find(" info  #"), std::string::npos) << line;
    }
  }
}

// Ids wrap at their ceiling (lowered here from the 32-bit maximum the client reads) and
// skip every id still held: with three of four ids held, each newcomer gets the fourth,
// and when all four are held a newcomer is turned away instead of given a live one's id.
TEST(UserIds, WrapAroundSkipsIdsStillHeld) {
  setenv("VINTRA_TEST_USER_ID_CEILING", "4", 1);
  ServerProcess server;
  bool started = server.start();
  unsetenv("VINTRA_TEST_USER_ID_CEILING");
  ASSERT_TRUE(started) << server.log();
  TestClient held[3];
  std::set<int> held_ids;
  for (TestClient& c : held) {
    int id = 0;
    ASSERT_TRUE(c.connect(server.port()) && c.greet_guest() && c.join_airport(&id));
    held_ids.insert(id);
  }
  ASSERT_EQ(held_ids.size(), 3u);
  for (int round = 0; round < 6; round++) {
    TestClient newcomer(server.port());
    int id = 0;
    ASSERT_TRUE(newcomer.greet_guest() && newcomer.join_airport(&id));
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 4);
    EXPECT_EQ(held_ids.count(id), 0u) << "round " << round << " got a held id " << id;
    if (round < 5) {
      newcomer.close();
      ASSERT_TRUE(held[0].expect("LEAVE"));  // the server has let the id go
      continue;
    }
    TestClient one_too_many(server.port());
    ASSERT_TRUE(one_too_many.hello());
    one_too_many.send({"GUEST", ""});
    Fields bye;
    ASSERT_TRUE(one_too_many.expect("BYE", &bye));
    EXPECT_EQ(bye[1], "busy");
  }
}
