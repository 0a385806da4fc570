// Operations on the real server: the data folder kept owner-only, online backups.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server_harness.h"

static int mode_of(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

static size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

static void register_one(int port, const std::string& nick, bool* acknowledged) {
  TestClient c(port);
  *acknowledged = false;
  if (!c.greet_guest()) return;
  c.send({"REG", nick, "secret", "1", "1980", "Тула", "1.0.0.0.0.0"});
  Fields f;
  *acknowledged = c.expect("OK", &f) && f.size() > 1 && f[1] == "USER";
}

// Every file the running server keeps in its folder, by the mode it must have.
static std::map<std::string, int> data_modes(const std::string& dir) {
  std::map<std::string, int> modes;
  modes["."] = mode_of(dir);
  for (const char* name : {"world.db", "world.db-wal", "world.db-shm", "server.lock", "admin.sock"})
    modes[name] = mode_of(dir + "/" + name);
  return modes;
}

static const std::map<std::string, int> OWNER_ONLY = {
    {".", 0700},          {"world.db", 0600},    {"world.db-wal", 0600},
    {"world.db-shm", 0600}, {"server.lock", 0600}, {"admin.sock", 0600}};

static const char* TIGHTENED = "now owner-only";

TEST(DataFolder, FreshFolderAndOlderBuildsFilesAreOwnerOnly) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.log();
  bool ok;
  register_one(server.port(), "Pervy", &ok);  // a write, so that the -wal and -shm exist
  ASSERT_TRUE(ok);
  EXPECT_EQ(data_modes(server.data_dir()), OWNER_ONLY);
  EXPECT_EQ(count_of(server.log(), TIGHTENED), 0u) << server.log();
  ASSERT_EQ(server.stop(), 0);

  // What an older build left: the folder and the database open to every local user.
  ASSERT_EQ(::chmod(server.data_dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((server.data_dir() + "/world.db").c_str(), 0644), 0);
  ASSERT_TRUE(server.restart()) << server.log();
  register_one(server.port(), "Vtoroy", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(data_modes(server.data_dir()), OWNER_ONLY);
  std::string log = server.log();
  EXPECT_EQ(count_of(log, TIGHTENED), 1u) << log;
  EXPECT_NE(log.find("the folder 0755"), std::string::npos) << log;
  EXPECT_NE(log.find("world.db 0644"), std::string::npos) << log;

  // Once tightened, a later start has nothing to say.
  ASSERT_EQ(server.stop(), 0);
  ASSERT_TRUE(server.restart()) << server.log();
  EXPECT_EQ(count_of(server.log(), TIGHTENED), 0u) << server.log();
}

// ---- backups ----

struct Copy {
  bool opened = false;
  std::string integrity;
  std::set<std::string> nicks;
};

static Copy read_copy(const std::string& path) {
  Copy c;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return c;
  }
  c.opened = true;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    c.integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  if (sqlite3_prepare_v2(db, "SELECT nick FROM accounts", -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) c.nicks.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return c;
}

static std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Backup, TakenDuringRegistrationsHoldsEveryAcknowledgedAccount) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.log();
  std::mutex m;
  std::vector<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> registrars;
  for (int t = 0; t < 4; t++)
    registrars.emplace_back([&, t] {
      for (int i = 0; !stop; i++) {
        std::string nick = "Zapis" + std::to_string(t) + "x" + std::to_string(i);
        bool ok;
        register_one(server.port(), nick, &ok);
        std::lock_guard<std::mutex> hold(m);
        if (ok) acknowledged.push_back(nick);
      }
    });
  auto count = [&] {
    std::lock_guard<std::mutex> hold(m);
    return acknowledged.size();
  };
  while (count() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> before;
  {
    std::lock_guard<std::mutex> hold(m);
    before = acknowledged;
  }
  std::string copy_dir = server.root() + "/copies", out;
  ASSERT_EQ(::mkdir(copy_dir.c_str(), 0700), 0);
  int code = server.admin({"backup", copy_dir + "/world-copy.db"}, &out);
  size_t after_backup = count();
  while (count() < after_backup + 20) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  for (std::thread& t : registrars) t.join();

  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("integrity check ok"), std::string::npos) << out;
  // Nothing of the temporary file is left (looked at before reading the copy makes its -shm).
  EXPECT_EQ(folder_entries(copy_dir), std::vector<std::string>{"world-copy.db"});
  EXPECT_EQ(mode_of(copy_dir + "/world-copy.db"), 0600);
  Copy copy = read_copy(copy_dir + "/world-copy.db");
  ASSERT_TRUE(copy.opened);
  EXPECT_EQ(copy.integrity, "ok");
  for (const std::string& nick : before) EXPECT_TRUE(copy.nicks.count(nick)) << nick << " acknowledged, not in the copy";
  EXPECT_GT(count(), before.size() + 20);  // the registrations went on beside it
}

TEST(Backup, RefusalsAndTheCopyWithoutAServer) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.log();
  bool ok;
  register_one(server.port(), "Odin", &ok);
  ASSERT_TRUE(ok);
  const std::string db = server.data_dir() + "/world.db";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no file named", {"backup"}, 2, "usage"},
      {"a folder that does not exist", {"backup", server.root() + "/nowhere/copy.db"}, 1, "not written"},
      {"the live database itself", {"backup", db}, 1, "is the database itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(server.admin(c.args, &out), c.code) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_EQ(read_copy(db).integrity, "ok");

  // An existing file is replaced whole; with no server running the copy is the same.
  const std::string copy = server.root() + "/copy.db";
  std::ofstream(copy) << "an older, unrelated file";
  ASSERT_EQ(server.stop(), 0);
  std::string out;
  ASSERT_EQ(server.admin({"backup", copy}, &out), 0) << out;
  EXPECT_EQ(read_copy(copy).nicks, std::set<std::string>{"Odin"});
}
