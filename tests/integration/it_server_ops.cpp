// Operations on the real server: the data folder kept owner-only, online backups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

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
