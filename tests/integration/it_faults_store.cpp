// The server's database under outside hands: guest rows an address may create and their
// expiry, another process holding the write lock, tables that stop answering. The hall
// goes on, no operator command or client is told something that did not happen.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
      return;
    }
    // The server's store writes on a worker thread and may still be finishing the write an
    // answer came from; wait for it rather than fail on its lock.
    sqlite3_busy_timeout(db_, 2000);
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

// A small tmpfs mounted over a folder for one test (root only).
class SmallDisk {
 public:
  ~SmallDisk() { unmount(); }
  std::string mount_on(const std::string& dir, const char* size) {
    if (geteuid() != 0) return "needs root to mount a tmpfs";
    std::string options = std::string("size=") + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::string("mount: ") + std::strerror(errno);
    dir_ = dir;
    return "";
  }
  void unmount() {
    if (!dir_.empty()) umount2(dir_.c_str(), MNT_DETACH);
    dir_.clear();
  }
  // Writes a filler file until the disk is full, then gives back `spare` bytes of it.
  bool fill_leaving(size_t spare) {
    std::string path = dir_ + "/filler";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::string block(65536, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    bool ok = errno == ENOSPC && ftruncate(fd, size > off_t(spare) ? size - off_t(spare) : 0) == 0;
    ::close(fd);
    return ok;
  }
  void free_filler() { std::remove((dir_ + "/filler").c_str()); }

 private:
  std::string dir_;
};



static std::string integrity_of(const std::string& db) {
  sqlite3* h = nullptr;
  std::string out = "cannot open";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

static size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct Acknowledged {
  std::string nick, password, token;
};

// REG through a fresh connection; an OK USER is remembered as acknowledged.
static Fields register_noting(int port, const std::string& nick, std::vector<Acknowledged>* saved) {
  TestClient c(port);
  EXPECT_TRUE(c.greet_guest());
  c.send({"REG", nick, "secret1", "1", "1980", "Псков", "1.0.0.0.0.0"});
  Fields f = answer(c);
  if (f.size() == 11 && f[0] == "OK") saved->push_back({nick, "secret1", f[10]});
  return f;
}

// ERR <what> "error" with the text that says the server could not save.
static void expect_not_saved(const Fields& f, const char* what) {
  ASSERT_EQ(f.size(), 4u) << (f.empty() ? "" : f[0]);
  EXPECT_EQ(Fields(f.begin(), f.begin() + 3), (Fields{"ERR", what, "error"}));
  EXPECT_NE(f[3].find("сохранить"), std::string::npos) << f[3];
}

static Fields token_sign_in(int port, const std::string& token) {
  TestClient c(port);
  c.hello();
  c.send({"TOKEN", token});
  return answer(c);
}

// kill -9, the integrity check, a restart: every acknowledged account signs in by
// password and by token.
static void expect_acknowledged_survive_a_kill(ServerProcess& server, const std::vector<Acknowledged>& saved) {
  server.kill_hard();
  EXPECT_EQ(integrity_of(db_of(server)), "ok");
  ASSERT_TRUE(server.restart()) << server.log();
  for (const Acknowledged& a : saved) {
    SCOPED_TRACE(a.nick);
    TestClient login(server.port());
    ASSERT_TRUE(login.greet_guest());
    login.send({"LOGIN", a.nick, a.password});
    EXPECT_EQ(answer(login)[0], "OK");
    EXPECT_EQ(token_sign_in(server.port(), a.token)[0], "OK");
  }
}

// The data folder on a full disk: a registration that cannot be saved is refused as the
// server's failure (never "taken"), with no OK USER; the hall and sign-ins by token go on;
// the failure is logged once; when space returns registrations work again without a
// restart; after kill -9 and a restart the database is whole and every account and token
// that was acknowledged works.
TEST(StoreFaults, FullDiskRefusesWhatItCannotSaveAndRecovers) {
  SmallDisk disk;  // declared first: unmounted after the server is gone
  ServerProcess server;
  ASSERT_TRUE(server.start());  // only to learn the data folder
  server.stop();
  std::string why = disk.mount_on(server.data_dir(), "2m");
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(server.restart()) << server.log();
  std::vector<Acknowledged> saved;
  for (int i = 0; i < 5; i++) ASSERT_EQ(register_noting(server.port(), "Zapas" + std::to_string(i), &saved)[0], "OK");
  ASSERT_TRUE(disk.fill_leaving(0));

  int refused = 0;
  for (int i = 0; i < 40; i++) {
    Fields f = register_noting(server.port(), "Polny" + std::to_string(i), &saved);
    if (f[0] == "OK") continue;  // pages the database still had free
    refused++;
    expect_not_saved(f, "REG");
  }
  EXPECT_GE(refused, 10);
  EXPECT_LE(count_of(server.log(), "logged once until it works again"), 3u) << server.log();  // per kind
  // The hall, chat and token sign-ins go on.
  TestClient by_token(server.port());
  ASSERT_TRUE(by_token.hello());
  by_token.send({"TOKEN", saved.front().token});
  EXPECT_EQ(answer(by_token)[0], "OK");
  int id;
  ASSERT_TRUE(by_token.join_airport(&id));
  by_token.send({"SAY", "всё ещё здесь"});
  EXPECT_TRUE(by_token.expect("CHAT"));

  disk.free_filler();
  EXPECT_EQ(register_noting(server.port(), "Svoboda", &saved)[0], "OK");
  EXPECT_NE(server.log().find("works again"), std::string::npos);
  expect_acknowledged_survive_a_kill(server, saved);
  server.kill_hard();
  disk.unmount();
}

// Writes refused under the running server, two ways: the database and its journal made
// immutable (read-only even for root), and I/O errors from a shim preloaded into the
// server. A registration or a password sign-in is then the server's failure to save; a
// token sign-in still works; once the files are writable again so is everything else.
TEST(StoreFaults, ReadOnlyFilesAndIoErrorsRefuseSavesAndRecover) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for chattr +i";
  ServerProcess server;
  ASSERT_TRUE(server.start());
  server.stop();
  const std::string flag = server.root() + "/fail-writes", db = db_of(server);
  setenv("LD_PRELOAD", FAIL_WRITES_SHIM, 1);
  setenv("VINTRA_FAIL_WRITES_WHILE", flag.c_str(), 1);
  bool restarted = server.restart();
  unsetenv("LD_PRELOAD");
  unsetenv("VINTRA_FAIL_WRITES_WHILE");
  ASSERT_TRUE(restarted) << server.log();
  std::vector<Acknowledged> saved;
  ASSERT_EQ(register_noting(server.port(), "Pervy", &saved)[0], "OK");
  struct Case {
    const char* name;
    std::string fault, mend;
  } cases[] = {
      {"read-only", "chattr +i " + db + " " + db + "-wal", "chattr -i " + db + " " + db + "-wal"},
      {"I/O error", "touch " + flag, "rm " + flag},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::system(c.fault.c_str()) != 0) {
      ADD_FAILURE() << c.fault << " failed (a file system without immutable files?)";
      continue;
    }
    expect_not_saved(register_noting(server.port(), std::string("Nesohr") + char('a' + round), &saved), "REG");
    TestClient login(server.port());
    ASSERT_TRUE(login.greet_guest());
    login.send({"LOGIN", "Pervy", "secret1"});
    expect_not_saved(answer(login), "LOGIN");
    EXPECT_EQ(token_sign_in(server.port(), saved.front().token)[0], "OK");
    ASSERT_EQ(std::system(c.mend.c_str()), 0);
    EXPECT_EQ(register_noting(server.port(), std::string("Vnov") + char('a' + round++), &saved)[0], "OK");
  }
  expect_acknowledged_survive_a_kill(server, saved);
}
