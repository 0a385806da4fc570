/*
 * Gives each store test a database of its own on the engine it asks for. The constructor makes the
 * folder and, for PostgreSQL, a new database in the shared instance; a failed step leaves ready_
 * false and the reason in why_. open() and exec() pass on both url_ and path_, whichever engine is
 * in use.
 */
#include "store_engines.h"

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "pg_instance.h"

const DbEngine STORE_ENGINES[2] = {DbEngine::SQLITE, DbEngine::POSTGRES};

std::string engine_test_name(const ::testing::TestParamInfo<DbEngine>& info) {
  return info.param == DbEngine::SQLITE ? "SQLite" : "PostgreSQL";
}

PgInstance* TestDatabase::postgres() {
  static std::unique_ptr<PgInstance> pg;
  static bool tried = false;
  // A failed start is remembered too, so later tests get nullptr at once instead of trying again.
  if (!tried) {
    tried = true;
    pg = std::make_unique<PgInstance>();
    if (!pg->start()) pg.reset();
  }
  return pg.get();
}

TestDatabase::TestDatabase(DbEngine engine) {
  char name[] = "/tmp/vintra-store-XXXXXX";
  if (!mkdtemp(name)) {
    why_ = "no temporary folder";
    return;
  }
  dir_ = name;
  path_ = dir_ + "/world.db";
  if (engine == DbEngine::SQLITE) {
    ready_ = true;
    return;
  }
  PgInstance* pg = postgres();
  if (!pg) {
    why_ = "PostgreSQL did not start";
    return;
  }
  static std::atomic<int> made{0};
  std::string db = "store_test_" + std::to_string(++made);
  std::string out;
  if (!pg->psql("CREATE DATABASE " + db, &out)) {
    why_ = "CREATE DATABASE failed: " + out;
    return;
  }
  url_ = pg->url();
  // Swaps the database name after the last slash: ".../postgres" becomes ".../store_test_1" for
  // the first one made.
  url_ = url_.substr(0, url_.rfind('/') + 1) + db;
  ready_ = true;
}

TestDatabase::~TestDatabase() {
  if (!dir_.empty()) {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
}

bool TestDatabase::open(Store& store, std::string* error, int busy_ms) const {
  return store.open_url(url_, path_, error, busy_ms);
}

bool TestDatabase::exec(const std::string& sql) {
  std::string error;
  // Opens a separate connection for this one call, apart from any Store the test holds.
  std::unique_ptr<Db> db = db_open(url_, path_, 2000, &error);
  return db && db->exec(sql) == DbStep::DONE;
}
