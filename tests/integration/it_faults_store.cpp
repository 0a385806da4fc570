// The server's database under outside hands: guest rows an address may create and their
// expiry, another process holding the write lock, tables that stop answering. The hall
// goes on, no operator command or client is told something that did not happen.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "server_harness.h"

// A second connection to the server's database, as another process would hold it.
class OutsideHand {
 public:
  explicit OutsideHand(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~OutsideHand() { sqlite3_close(db_); }
  bool ok() const { return db_ != nullptr; }
  bool exec(const std::string& sql) { return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  long long number(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (db_ && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

static std::string db_of(const ServerProcess& s) { return s.data_dir() + "/world.db"; }

static double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A registered resident; its OK USER fields.
static Fields register_resident(int port, const std::string& nick, const std::string& password) {
  TestClient c(port);
  Fields ok;
  if (!c.greet_guest()) return {};
  c.send({"REG", nick, password, "1", "1980", "Псков", "1.0.0.0.0.0"});
  if (!c.expect("OK", &ok)) return {};
  return ok;
}

// The first OK or ERR answer, or BYE.
static Fields answer(TestClient& c) {
  Fields f;
  while (c.read(&f, 5))
    if (f[0] == "OK" || f[0] == "ERR" || f[0] == "BYE") return f;
  return {"TIMEOUT"};
}

// Empty guest ids greeted in a loop from one address: only the address's allowance of
// new guests is stored, the rest play as guests the database never keeps. A guest seen
// once is forgotten after a week, one who came back after a year.
TEST(StoreFaults, NewGuestRowsAreBoundedPerAddressAndExpire) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[accounts]\nnew_guest_burst = 10\nnew_guest_refill_seconds = 600\n"));
  std::string kept_id;
  for (int i = 0; i < 40; i++) {
    TestClient c(server.port(), "127.0.0.2");
    Fields ok;
    ASSERT_TRUE(c.greet_guest("", &ok)) << i;
    if (i == 0) kept_id = ok[2];
  }
  {
    TestClient other(server.port(), "127.0.0.3");  // another address has its own allowance
    ASSERT_TRUE(other.greet_guest());
    TestClient back(server.port(), "127.0.0.2");  // and a known guest is always welcome
    Fields ok;
    ASSERT_TRUE(back.greet_guest(kept_id, &ok));
    EXPECT_EQ(ok[2], kept_id);
    EXPECT_EQ(ok[3], "2");
  }
  OutsideHand db(db_of(server));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM guests"), 11);

  ASSERT_EQ(server.stop(), 0);
  long long eight_days_ago = (long long)time(nullptr) - 8 * 86400;
  ASSERT_TRUE(db.exec("UPDATE guests SET last_seen = " + std::to_string(eight_days_ago)));
  ASSERT_TRUE(server.restart());
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM guests"), 1);  // the one who came back
  EXPECT_EQ(db.number("SELECT COUNT(*) FROM guests WHERE id = '" + kept_id + "'"), 1);
}

// Another process holds the write lock: "admin ban" says it failed and exits non-zero,
// online and offline, and the resident is not banned; once the lock goes the ban holds.
TEST(StoreFaults, BanUnderAForeignWriteLockReportsTheFailure) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_EQ(register_resident(server.port(), "Narushitel", "secret1").size(), 11u);
  OutsideHand holder(db_of(server));
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));
  std::string out;
  EXPECT_NE(server.admin({"ban", "Narushitel"}, &out), 0);
  EXPECT_NE(out.find("database"), std::string::npos) << out;
  EXPECT_EQ(out.find("banned Narushitel"), std::string::npos) << out;
  ASSERT_EQ(server.stop(), 0);
  EXPECT_NE(server.admin({"ban", "Narushitel"}, &out), 0);  // no server: the CLI's own write
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  ASSERT_TRUE(holder.exec("ROLLBACK"));
  EXPECT_EQ(holder.number("SELECT banned FROM accounts"), 0);
  ASSERT_TRUE(server.restart());
  EXPECT_EQ(server.admin({"ban", "Narushitel"}, &out), 0) << out;
  EXPECT_EQ(holder.number("SELECT banned FROM accounts"), 1);
}

// While another process holds the write lock, every statement that writes fails at once
// instead of waiting on the loop: PING answers stay quick, the observer's snapshots keep
// 10 Hz, and those whose write failed hear a server error.
TEST(StoreFaults, ForeignWriteLockNeverStallsTheHall) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  Fields user = register_resident(server.port(), "Terpelivy", "secret1");
  ASSERT_EQ(user.size(), 11u);
  TestClient obs(server.port()), pinger(server.port());  // the pinger walks, so there is news
  int obs_id, walker_id;
  ASSERT_TRUE(obs.greet_guest());
  ASSERT_TRUE(obs.join_airport(&obs_id));
  ASSERT_TRUE(pinger.greet_guest());
  ASSERT_TRUE(pinger.join_airport(&walker_id));
  OutsideHand holder(db_of(server));
  ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE"));

  double slowest_ping = 0;
  std::vector<Fields> answers;
  for (int i = 0; i < 5; i++) {
    TestClient reg(server.port()), tok(server.port());
    reg.greet_guest();
    reg.send({"REG", "Novichok" + std::string(1, char('a' + i)), "secret1", "1", "1980", "Псков", "1.0.0.0.0.0"});
    tok.hello();
    tok.send({"TOKEN", user[10]});
    double t0 = now_s();
    pinger.send({"PING", std::to_string(i)});
    Fields pong;
    ASSERT_TRUE(pinger.expect("PONG", &pong, 5));
    slowest_ping = std::max(slowest_ping, now_s() - t0);
    answers.push_back(answer(reg));
    answers.push_back(answer(tok));
  }
  int snapshots = 0;
  double start = now_s();
  Fields f;
  for (int step = 0; now_s() - start < 2.0; step++) {
    pinger.send({"MV", std::to_string(step % 200), "100", "0", "1"});
    if (step % 4 == 0) {  // a sign-in whose writes (the token's use, the visit) meet the lock
      TestClient tok(server.port());
      tok.hello();
      tok.send({"TOKEN", user[10]});
    }
    double until = now_s() + 0.05;
    while (now_s() < until)
      if (obs.read(&f, until - now_s()) && f[0] == "S") snapshots++;
  }
  ASSERT_TRUE(holder.exec("ROLLBACK"));

  EXPECT_LT(slowest_ping, 0.5);
  EXPECT_GE(snapshots, 14);  // 20 at 10 Hz, generously
  EXPECT_FALSE(obs.closed());
  for (size_t i = 0; i < answers.size(); i += 2) {
    EXPECT_EQ(answers[i], (Fields{"ERR", "REG", "error", answers[i].size() > 3 ? answers[i][3] : ""}));
    EXPECT_EQ(answers[i + 1][0], "OK") << "a token is read, its last use simply not written";
  }
}

// A read that fails is a server error, never an answer about the account: a token stays
// the client's (BYE "error", no ERR TOKEN), LOGIN hears "error", not "unknown".
TEST(StoreFaults, FailedReadsAreServerErrors) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  Fields user = register_resident(server.port(), "Ostorozhny", "secret1");
  ASSERT_EQ(user.size(), 11u);
  OutsideHand hand(db_of(server));
  struct Case {
    const char* broken;  // the table renamed away under the server
    Fields first, second, expect;
  } cases[] = {
      {"tokens", {"HELLO", "VTC/1", "20", "linux"}, {"TOKEN", user[10]}, {"BYE", "error"}},
      {"accounts", {"HELLO", "VTC/1", "20", "linux"}, {"TOKEN", user[10]}, {"BYE", "error"}},
      {"guests", {"HELLO", "VTC/1", "20", "linux"}, {"GUEST", "gSomeGuestId"}, {"BYE", "error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    ASSERT_TRUE(hand.exec(std::string("ALTER TABLE ") + c.broken + " RENAME TO hidden"));
    TestClient client(server.port());
    client.send(c.first);
    client.send(c.second);
    Fields got = answer(client);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(Fields(got.begin(), got.begin() + 2), c.expect);
    EXPECT_FALSE(got[2].empty());
    ASSERT_TRUE(hand.exec(std::string("ALTER TABLE hidden RENAME TO ") + c.broken));
  }
  TestClient signer(server.port());
  ASSERT_TRUE(signer.greet_guest());
  ASSERT_TRUE(hand.exec("ALTER TABLE accounts RENAME TO hidden"));
  signer.send({"LOGIN", "Ostorozhny", "secret1"});
  Fields got = answer(signer);
  ASSERT_TRUE(hand.exec("ALTER TABLE hidden RENAME TO accounts"));
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(Fields(got.begin(), got.begin() + 3), (Fields{"ERR", "LOGIN", "error"}));
  EXPECT_FALSE(got[3].empty());
  TestClient back(server.port());  // the token still works once the table is back
  back.hello();
  back.send({"TOKEN", user[10]});
  EXPECT_EQ(answer(back)[0], "OK");
}
