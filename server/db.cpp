/*
 * Chooses the engine from the url alone: empty means SQLite, a PostgreSQL prefix means libpq.
 */
#include "db.h"

#include "db_pg.h"
#include "db_sqlite.h"

bool db_url_ok(const std::string& url) {
  // A url shorter than the prefix compares unequal, so "postgres:" is refused.
  return url.empty() || url.compare(0, 13, "postgresql://") == 0 || url.compare(0, 11, "postgres://") == 0;
}

std::unique_ptr<Db> db_open(const std::string& url, const std::string& sqlite_path, int busy_ms, std::string* error) {
  if (url.empty()) return db_sqlite_open(sqlite_path, busy_ms, error);
  if (!db_url_ok(url)) {
    *error = "the store's url is neither empty nor postgresql://...";
    return nullptr;
  }
  return db_pg_open(url, error);
}
