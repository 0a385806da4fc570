// Sections: statements; the connection; online backup.
#include "db_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// ---- statements ----

class SqliteStatement : public DbStatement {
 public:
  // Takes over st: the destructor finalizes it, so no one else may. db is only borrowed, for the
  // change count. Parameters in bind() count from 1, columns in int_at() and text_at() from 0.
  SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }
  void bind(int i, int64_t v) override { sqlite3_bind_int64(st_, i, v); }
  void bind(int i, const std::string& v) override {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v may die before step(). The length
    // is passed, so the text does not end at a zero byte.
    sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
  }
  DbStep step() override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return DbStep::ROW;
    if (rc == SQLITE_DONE) {
      // SQLite keeps this count per connection and the next write replaces it, so it is saved as
      // soon as the statement is done. It means something only after an INSERT, UPDATE or DELETE.
      changes_ = sqlite3_changes(db_);
      return DbStep::DONE;
    }
    // The low byte is the primary code, the rest details it: a broken UNIQUE is 2067 = 8 * 256 +
    // 19, and 19 is SQLITE_CONSTRAINT. The mask works with extended codes on or off.
    return (rc & 0xFF) == SQLITE_CONSTRAINT ? DbStep::CONSTRAINT : DbStep::FAILED;
  }
  int64_t int_at(int c) const override { return sqlite3_column_int64(st_, c); }
  std::string text_at(int c) const override {
    // Text first, length after: the call may convert the value to UTF-8, and the byte count must
    // be that of the converted text. NULL comes back as an empty string, and as 0 from int_at().
    const unsigned char* t = sqlite3_column_text(st_, c);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, c)) : std::string();
  }
  int64_t changes() const override { return changes_; }
  bool read_only() const override { return sqlite3_stmt_readonly(st_) != 0; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_;
  int64_t changes_ = 0;
};

// ---- the connection ----

class SqliteDb : public Db {
 public:
  explicit SqliteDb(std::string path) : path_(std::move(path)) {}
  // close_v2 puts the real closing off while statements are still unfinalized, and accepts the
  // nullptr of a database never opened.
  ~SqliteDb() override { sqlite3_close_v2(db_); }

  bool open(int busy_ms, std::string* error) {
    // A failed open usually still leaves a handle, which holds the message and is closed by the
    // destructor; it is null only when memory ran out. NOMUTEX drops SQLite's own locking, so two
    // threads must not use this connection at once.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      *error = "cannot open database " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
      return false;
    }
    sqlite3_busy_timeout(db_, busy_ms);
    if (exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;") != DbStep::DONE) {
      *error = "cannot prepare database " + path_ + ": " + sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }

  DbEngine engine() const override { return DbEngine::SQLITE; }
  std::unique_ptr<DbStatement> prepare(const char* sql) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
    return std::make_unique<SqliteStatement>(db_, st);
  }
  DbStep exec(const std::string& script) override {
    // Statements run in order up to the first that fails; those before it stay in effect unless
    // the script runs inside a transaction.
    int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, nullptr);  // its message: error()
    return rc == SQLITE_OK ? DbStep::DONE : (rc & 0xFF) == SQLITE_CONSTRAINT ? DbStep::CONSTRAINT : DbStep::FAILED;
  }
  std::string error() const override { return sqlite3_errmsg(db_); }
  bool lost() const override { return false; }
  bool reconnect() override { return true; }
  // IMMEDIATE takes the write lock now rather than at the first write, so a second server waits or
  // fails here, before it reads the schema version. The lock key is not needed: the lock belongs
  // to the file.
  bool begin_exclusive(int64_t) override { return exec("BEGIN IMMEDIATE") == DbStep::DONE; }
  int schema_version() override {
    auto st = prepare("PRAGMA user_version");
    // A new file answers 0, so -1 is free to mean that the version could not be read.
    if (!st || st->step() != DbStep::ROW) return -1;
    return int(st->int_at(0));
  }
  // A pragma takes no parameters: the number is ours, never from outside.
  bool set_schema_version(int version) override {
    return exec("PRAGMA user_version=" + std::to_string(version)) == DbStep::DONE;
  }
  bool commit() override { return exec("COMMIT") == DbStep::DONE; }
  void rollback() override { exec("ROLLBACK"); }
  std::string where() const override { return path_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// ---- online backup ----

// A connection closed on every way out; close() reports whether the last writes landed.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
  bool open(const std::string& path, std::string* error) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      return true;
    }
    *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    return false;
  }
  bool close(std::string* error) {
    // Unlike close_v2, plain close refuses with SQLITE_BUSY while a statement or a backup is open,
    // so both must be finished before this call. The null pointer then makes the destructor's
    // close do nothing.
    int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) *error = std::string("cannot finish the copy: ") + sqlite3_errstr(rc);
    db = nullptr;
    return rc == SQLITE_OK;
  }
};

// Compares device and inode, so another spelling of the path, a symbolic link or a hard link is
// recognized too. A dest that does not exist yet fails stat() and counts as different.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// All pages in one step, so in one read transaction of the source. The step waits only
// when the server holds the database exclusively (a checkpoint after recovery); a few
// seconds of that and it gives up.
bool copy_pages(sqlite3* src, sqlite3* dst, int64_t* pages, std::string* error) {
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) {
    *error = std::string("cannot start the backup: ") + sqlite3_errmsg(dst);
    return false;
  }
  int rc;
  // -1 asks for all remaining pages. rc is set in the first comparison and reused in the second.
  // After 50 sleeps of 100 ms, 5 s in sum, the loop leaves with rc still busy, which becomes the
  // error below.
  for (int tries = 0; (rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; tries++) {
    if (tries == 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *pages = sqlite3_backup_pagecount(b);
  // Frees b, so the page count had to be read before; needed after a failed step too. When both
  // calls fail, the step's code is the one reported.
  int finished = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    *error = std::string("copy failed: ") + sqlite3_errstr(rc == SQLITE_DONE ? finished : rc);
    return false;
  }
  return true;
}

bool integrity_ok(sqlite3* db, std::string* error) {
  sqlite3_stmt* st = nullptr;
  std::string verdict = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  // Must come before the caller closes the copy, which an open statement would prevent. Finalizing
  // nullptr does nothing.
  sqlite3_finalize(st);
  if (verdict != "ok") *error = "the copy fails the integrity check: " + verdict;
  return verdict == "ok";
}

// The copy's bytes on disk before its name, and the name before success is reported.
bool sync_and_rename(int fd, const std::string& tmp, const std::string& dest, int64_t* bytes, std::string* error) {
  struct stat st{};
  // The order matters: after a crash the new name must not point at unwritten data. The first
  // failure stops the chain, so errno is its own. tmp lies in dest's folder, so the rename stays
  // within one file system and replaces dest in one step.
  if (::fsync(fd) != 0 || ::fstat(fd, &st) != 0 || ::rename(tmp.c_str(), dest.c_str()) != 0) {
    *error = "cannot write " + dest + ": " + std::strerror(errno);
    return false;
  }
  *bytes = st.st_size;
  size_t slash = dest.rfind('/');
  // "a/b.db" gives "a", "b.db" gives "." and "/b.db" gives "/". The new name is an entry of this
  // folder, so the folder is synced as well.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

std::unique_ptr<Db> db_sqlite_open(const std::string& path, int busy_ms, std::string* error) {
  auto db = std::make_unique<SqliteDb>(path);
  if (!db->open(busy_ms, error)) return nullptr;
  return db;
}

bool db_sqlite_backup(const std::string& db_path, const std::string& dest, int64_t* pages, int64_t* bytes,
                      std::string* error) {
  if (same_file(db_path, dest)) {
    *error = dest + " is the database itself";
    return false;
  }
  Connection src;
  if (!src.open(db_path, error)) return false;
  std::string tmp = dest + ".XXXXXX";
  // mkstemp replaces the six X in tmp itself with a unique ending and creates the file empty,
  // which SQLite opens as an empty database. So Connection::open needs no CREATE flag, and a
  // mistyped db_path is not created either.
  int fd = ::mkstemp(tmp.data());  // 0600, like the database
  if (fd < 0) {
    *error = "cannot create a file beside " + dest + ": " + std::strerror(errno);
    return false;
  }
  Connection dst;
  // Each step runs only if the one before succeeded. The copy is closed before it is synced, so
  // that SQLite has written what it still held. fd stays open until after that: closing any
  // descriptor of a file drops the process's POSIX locks on it, SQLite's included.
  bool ok = dst.open(tmp, error) && copy_pages(src.db, dst.db, pages, error) && integrity_ok(dst.db, error) &&
            dst.close(error) && sync_and_rename(fd, tmp, dest, bytes, error);
  if (!ok) {
    std::string ignored;  // closed first, so that it takes its journal with it
    if (dst.db) dst.close(&ignored);
    ::unlink(tmp.c_str());
  }
  ::close(fd);
  return ok;
}
