// The server's database under outside hands: guest rows an address may create and their
// expiry, another process holding the write lock, tables that stop answering. The hall
// goes on, no operator command or client is told something that did not happen.
#include <gtest/gtest.h>
#include <sqlite3.h>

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
