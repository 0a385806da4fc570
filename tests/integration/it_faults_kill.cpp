// SIGKILL in the middle of registrations and chat: several scripted clients register,
// join the hall and talk while the process dies. Every registration the server
// acknowledged (OK USER received) must be there after a restart, and the database
// must pass SQLite's own checks, both as the crash left it and after the restart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"

struct Acked {
  std::string nick, password, token;
};

// Every row of one PRAGMA (or query) as text; "open failed" when the file does not open.
static std::vector<std::string> sql_rows(const std::string& db_path, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"open failed"};
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
  } else {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      rows.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    if (rc != SQLITE_DONE) rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

static void expect_sound(const std::string& db_path) {
  EXPECT_EQ(sql_rows(db_path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << db_path;
  EXPECT_EQ(sql_rows(db_path, "PRAGMA foreign_key_check"), std::vector<std::string>{}) << db_path;
}

static void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
}

TEST(KillNine, AcknowledgedAccountsSurviveAndDatabaseIsSound) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.log();
  const int port = server.port();
  const int REGISTRARS = 6, TALKERS = 2, ENOUGH = 150;
  std::mutex lock;
  std::vector<Acked> acked;
  std::atomic<int> acked_count{0}, chat_lines{0};

  // Each registrar: a fresh guest connection per account, REG, then a word in the hall.
  auto registrar = [&](int w) {
    for (int i = 0;; i++) {
      TestClient c;
      if (!c.connect(port) || !c.greet_guest()) return;
      Acked a{"Reg" + std::to_string(w) + "n" + std::to_string(i), "pw" + std::to_string(w * 1000 + i), ""};
      c.send({"REG", a.nick, a.password, "2", "1979", "Самара", "2.1.1.1.1.1"});
      Fields f;
      if (!c.expect("OK", &f, 2.0)) return;  // the server died before answering
      if (f.size() != 11 || f[1] != "USER") continue;
      a.token = f[10];
      {
        std::lock_guard<std::mutex> hold(lock);
        acked.push_back(a);
      }
      acked_count++;
      c.send({"JOIN", "airport"});
      c.send({"SAY", "я " + a.nick});
    }
  };
  // Each talker: in the hall, walking and chatting without pause.
  auto talker = [&](int w) {
    TestClient c;
    int id;
    if (!c.connect(port) || !c.greet_guest() || !c.join_airport(&id)) return;
    for (int i = 0; !c.closed(); i++) {
      c.send({"MV", std::to_string(i % 500), "100", "0", "1"});
      c.send({"SAY", "болтаю " + std::to_string(i)});
      Fields f;
      if (c.read(&f, 0.05) && f[0] == "CHAT") chat_lines++;
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < REGISTRARS; w++) threads.emplace_back(registrar, w);
  for (int w = 0; w < TALKERS; w++) threads.emplace_back(talker, w);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (acked_count < ENOUGH && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  server.kill_hard();  // registrations, guests and chat in flight
  for (std::thread& t : threads) t.join();
  ASSERT_GE(acked_count.load(), ENOUGH);
  EXPECT_GT(chat_lines.load(), 0);

  // The files exactly as the crash left them, checked on a copy.
  const std::string db = server.data_dir() + "/world.db";
  const std::string copy_dir = server.data_dir() + "/../crash-copy";
  run("mkdir -p '" + copy_dir + "' && cp '" + db + "' '" + copy_dir + "/' && if [ -f '" + db + "-wal' ]; then cp '" +
      db + "-wal' '" + copy_dir + "/'; fi");
  expect_sound(copy_dir + "/world.db");

  ASSERT_TRUE(server.restart()) << server.log();
  for (const Acked& a : acked) {
    SCOPED_TRACE(a.nick);
    TestClient c(server.port());
    ASSERT_TRUE(c.greet_guest());
    c.send({"LOGIN", a.nick, a.password});
    Fields f;
    ASSERT_TRUE(c.expect("OK", &f)) << (c.seen().empty() ? "" : c.seen().back()[0]);
    EXPECT_EQ(f[1], "USER");
    EXPECT_EQ(f[3], a.nick);
    TestClient t(server.port());
    t.hello();
    t.send({"TOKEN", a.token});
    ASSERT_TRUE(t.expect("OK", &f));
    EXPECT_EQ(f[3], a.nick);
  }
  EXPECT_EQ(server.stop(), 0);
  expect_sound(db);
  std::vector<std::string> count = sql_rows(db, "SELECT count(*) FROM accounts");
  ASSERT_EQ(count.size(), 1u);
  EXPECT_GE(std::atoi(count[0].c_str()), (int)acked.size());
}
