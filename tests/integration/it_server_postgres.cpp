// The real server on either store: answers in the order the lines came while the database
// works on another thread; on PostgreSQL, two servers sharing the accounts, the operator's
// commands with [store] url, and PostgreSQL restarted under registrations: sign-ins hear the
// server's error meanwhile, work again by themselves, and every acknowledged account is there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pg_instance.h"
#include "server_harness.h"
#include "store_engines.h"

namespace {

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string store_config(const TestDatabase& db) { return "[store]\nurl = " + db.url() + "\n"; }

// The first OK, ERR or BYE.
Fields answer(TestClient& c, double timeout = 5) {
  Fields f;
  while (c.read(&f, timeout))
    if (f[0] == "OK" || f[0] == "ERR" || f[0] == "BYE") return f;
  return {"TIMEOUT"};
}

Fields register_resident(int port, const std::string& nick) {
  TestClient c(port);
  if (!c.greet_guest()) return {"NO GREETING"};
  c.send({"REG", nick, "secret1", "1", "1980", "Псков", "1.0.0.0.0.0"});
  return answer(c);
}

Fields token_sign_in(int port, const std::string& token) {
  TestClient c(port);
  c.hello();
  c.send({"TOKEN", token});
  return answer(c);
}

Fields password_sign_in(int port, const std::string& nick) {
  TestClient c(port);
  if (!c.greet_guest()) return {"NO GREETING"};
  c.send({"LOGIN", nick, "secret1"});
  return answer(c);
}

class EngineServer : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.ready()) << db.why();
    ASSERT_TRUE(server.start(store_config(db))) << server.log();
  }
  TestDatabase db{GetParam()};
  ServerProcess server;
};

}  // namespace

// Lines sent together, the first of them waiting for the database: every answer comes in
// the order of its line, as when the database was asked on the loop itself. (A password
// being hashed has never held the lines after it.)
TEST_P(EngineServer, AnswersKeepTheOrderOfTheLines) {
  Fields user = register_resident(server.port(), "Poryadok");
  ASSERT_EQ(user.size(), 11u) << user[0];
  struct Case {
    const char* name;
    std::vector<Fields> lines;
    std::vector<std::string> answers;  // the commands expected, in order
  } cases[] = {
      {"token",
       {{"HELLO", "VTC/1", "20", "linux"}, {"TOKEN", user[10]}, {"PING", "1"}, {"JOIN", "airport"}},
       {"OK", "WELCOME", "PONG", "JOINED"}},
      {"guest", {{"HELLO", "VTC/1", "20", "linux"}, {"GUEST", ""}, {"PING", "2"}}, {"OK", "WELCOME", "PONG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient client(server.port());
    std::string bytes;
    for (const Fields& line : c.lines) bytes += encode_test_line(line);
    client.send_raw(bytes);
    std::vector<std::string> got;
    Fields f;
    while (got.size() < c.answers.size() && client.read(&f, 5))
      if (f[0] != "CLOCK" && f[0] != "WEATHER" && f[0] != "AD" && f[0] != "UPDATE" && f[0] != "CHAT" && f[0] != "S" &&
          f[0] != "ENTER")
        got.push_back(f[0]);
    EXPECT_EQ(got, c.answers);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineServer, ::testing::ValuesIn(STORE_ENGINES), engine_test_name);

// Two servers on one PostgreSQL database: a resident registered on one signs in on the
// other by password and by token, and a ban made on one refuses the next sign-in on both.
TEST(PostgresServer, TwoServersShareTheAccounts) {
  TestDatabase db(DbEngine::POSTGRES);
  ASSERT_TRUE(db.ready()) << db.why();
  ServerProcess a, b;
  ASSERT_TRUE(a.start(store_config(db))) << a.log();
  ASSERT_TRUE(b.start(store_config(db))) << b.log();
  Fields user = register_resident(a.port(), "Obshiy");
  ASSERT_EQ(user.size(), 11u) << user[0];
  EXPECT_EQ(password_sign_in(b.port(), "obshiy")[0], "OK");
  Fields by_token = token_sign_in(b.port(), user[10]);
  ASSERT_EQ(by_token.size(), 11u);
  EXPECT_EQ(by_token[8], user[8]);  // the same passport
  EXPECT_EQ(register_resident(b.port(), "Obshiy")[0], "OK");  // a repeated REG with its password signs in
  EXPECT_EQ(register_resident(b.port(), "Vtoroy")[8], std::to_string(std::stoll(user[8]) + 1));

  ASSERT_EQ(a.admin({"ban", "Obshiy"}), 0);
  Fields refused = password_sign_in(b.port(), "Obshiy");
  ASSERT_GE(refused.size(), 3u);
  EXPECT_EQ(refused[2], "banned");
}

// The operator's commands with [store] url, through a running server and without one.
TEST(PostgresServer, AdminCommandsUseTheConfiguredDatabase) {
  TestDatabase db(DbEngine::POSTGRES);
  ASSERT_TRUE(db.ready()) << db.why();
  ServerProcess server;
  ASSERT_TRUE(server.start(store_config(db))) << server.log();
  ASSERT_EQ(register_resident(server.port(), "Operatorov")[0], "OK");
  std::string out;
  ASSERT_EQ(server.admin({"residents"}, &out), 0) << out;
  EXPECT_NE(out.find("Operatorov"), std::string::npos) << out;
  EXPECT_NE(out.find("1 resident"), std::string::npos) << out;
  ASSERT_EQ(server.admin({"ban", "operatorov"}, &out), 0) << out;
  EXPECT_NE(server.admin({"ban", "Nikto"}, &out), 0);
  EXPECT_NE(out.find("no resident"), std::string::npos) << out;
  EXPECT_NE(server.admin({"backup", server.root() + "/copy.db"}, &out), 0);
  EXPECT_NE(out.find("pg_dump"), std::string::npos) << out;

  ASSERT_EQ(server.stop(), 0);
  ASSERT_EQ(server.admin({"unban", "Operatorov"}, &out), 0) << out;  // the CLI's own connection
  EXPECT_NE(out.find("no server running"), std::string::npos) << out;
  ASSERT_EQ(server.admin({"residents"}, &out), 0) << out;
  EXPECT_NE(out.find("Operatorov"), std::string::npos) << out;
  ASSERT_TRUE(server.restart()) << server.log();
  EXPECT_EQ(password_sign_in(server.port(), "Operatorov")[0], "OK");
}

// PostgreSQL restarted while residents register one after another: meanwhile REG and LOGIN
// hear ERR ... "error" and a greeting by token BYE "error", none waits long; sign-ins work
// again by themselves; every registration that was acknowledged is there afterwards, by
// password and by token, also after a restart of the server. The loss and the return are
// logged once each.
TEST(PostgresServer, RestartedMidRegistrationsKeepsEveryAcknowledgedAccount) {
  PgInstance pg;
  ASSERT_TRUE(pg.start());
  ServerProcess server;
  ASSERT_TRUE(server.start("[store]\nurl = " + pg.url() + "\n")) << server.log();
  struct Acknowledged {
    std::string nick, token;
  };
  std::vector<Acknowledged> saved;  // under `lock` while the registrations run
  std::vector<Fields> refusals;
  std::mutex lock;
  std::atomic<bool> done{false};
  double slowest = 0;
  auto acknowledged = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return saved.size();
  };
  std::thread registrations([&] {
    for (int i = 0; !done; i++) {
      std::string nick = "Zhitel" + std::to_string(i);
      double t0 = now_s();
      Fields f = register_resident(server.port(), nick);
      std::lock_guard<std::mutex> hold(lock);
      slowest = std::max(slowest, now_s() - t0);
      if (f.size() == 11 && f[0] == "OK") {
        saved.push_back({nick, f[10]});
      } else {
        refusals.push_back(f);
      }
      if (f[0] != "OK") std::this_thread::sleep_for(std::chrono::milliseconds(10));  // as a client's retry would wait
    }
  });
  auto wait_for = [&](size_t n) {
    for (double until = now_s() + 20; acknowledged() < n && now_s() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  wait_for(10);
  std::string first_token;
  {
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_FALSE(saved.empty());
    first_token = saved.front().token;
  }
  ASSERT_TRUE(pg.stop());
  size_t before = acknowledged();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // registrations go on meanwhile
  Fields greeting = token_sign_in(server.port(), first_token);
  size_t during = acknowledged();
  ASSERT_TRUE(pg.restart());
  wait_for(during + 10);  // resumed without anyone's help
  done = true;
  registrations.join();

  EXPECT_LE(during, before + 1);  // one answer may have been on its way
  EXPECT_GE(saved.size(), during + 10) << server.log();
  ASSERT_FALSE(refusals.empty());
  for (const Fields& f : refusals) {
    ASSERT_GE(f.size(), 3u) << f[0];
    EXPECT_EQ(Fields(f.begin(), f.begin() + 3), (Fields{"ERR", "REG", "error"}));
  }
  ASSERT_GE(greeting.size(), 2u);
  EXPECT_EQ(Fields(greeting.begin(), greeting.begin() + 2), (Fields{"BYE", "error"}));
  EXPECT_LT(slowest, 3.0);
  std::string log = server.log();
  EXPECT_EQ(count_of(log, "database: connection to"), 1u) << log;  // ... lost
  EXPECT_EQ(count_of(log, "database: connected to"), 1u) << log;   // ... again

  server.kill_hard();
  ASSERT_TRUE(server.restart()) << server.log();
  for (const Acknowledged& a : saved) {
    SCOPED_TRACE(a.nick);
    EXPECT_EQ(password_sign_in(server.port(), a.nick)[0], "OK");
    EXPECT_EQ(token_sign_in(server.port(), a.token)[0], "OK");
  }
}
