// One connection to the server's database, whichever engine holds it: an SQLite file in
// the data folder (the default) or a PostgreSQL server named by a libpq connection URI.
// The store's SQL is written once against this: parameters are ?1, ?2, ... in the text and
// always bound, never spliced in; where the dialects differ the store asks engine().
// A connection belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class DbEngine { SQLITE, POSTGRES };

// What one step of a statement came to. CONSTRAINT: a unique or reference rule refused the
// write. LOST: the connection to the database server is gone (PostgreSQL only); nothing more
// works until reconnect() succeeds.
enum class DbStep { ROW, DONE, CONSTRAINT, FAILED, LOST };

class DbStatement {
 public:
  virtual ~DbStatement() = default;
  virtual void bind(int i, int64_t v) = 0;  // parameters count from 1
  virtual void bind(int i, const std::string& v) = 0;
  // The first step runs the statement; ROW while a row is there to read, then DONE.
  virtual DbStep step() = 0;
  virtual int64_t int_at(int c) const = 0;  // columns of the current row, from 0; NULL reads 0 or ""
  virtual std::string text_at(int c) const = 0;
  virtual int64_t changes() const = 0;  // rows the finished write changed
  virtual bool read_only() const = 0;
};

class Db {
 public:
  virtual ~Db() = default;
  virtual DbEngine engine() const = 0;
  // nullptr when the text does not prepare or the connection is lost (error() says why).
  virtual std::unique_ptr<DbStatement> prepare(const char* sql) = 0;
  // Statements without parameters, separated by ';' (the schema's steps).
  virtual DbStep exec(const std::string& script) = 0;
  virtual std::string error() const = 0;  // the engine's words for the last failure
  virtual bool lost() const = 0;
  virtual bool reconnect() = 0;  // true once the connection works again
  // A transaction that no other connection begun with the same lock runs at the same time,
  // whatever server or CLI it belongs to (SQLite: the database's one write lock; PostgreSQL:
  // an advisory lock held until the end). Its statements after the lock see everything the
  // previous holder committed.
  virtual bool begin_exclusive(int64_t lock) = 0;
  virtual bool commit() = 0;
  virtual void rollback() = 0;
  virtual int schema_version() = 0;  // 0: an empty database; -1: the database failed
  virtual bool set_schema_version(int version) = 0;  // inside a transaction
  virtual std::string where() const = 0;  // for the log: the file, or host, port and database
};

// url empty: SQLite at sqlite_path, whose statements wait busy_ms for another process's
// lock; "postgresql://..." (or "postgres://..."): PostgreSQL. nullptr with a message.
std::unique_ptr<Db> db_open(const std::string& url, const std::string& sqlite_path, int busy_ms, std::string* error);
bool db_url_ok(const std::string& url);  // empty or a PostgreSQL URI
