// A fresh, empty database on either engine for one store test: an SQLite file in a
// temporary folder, or a database of its own in one real PostgreSQL that the test program
// shares (started on first use, stopped at exit). Tests list the engines as a table:
// INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(STORE_ENGINES), engine_test_name).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db.h"
#include "store.h"

class PgInstance;

extern const DbEngine STORE_ENGINES[2];
std::string engine_test_name(const ::testing::TestParamInfo<DbEngine>& info);

class TestDatabase {
 public:
  explicit TestDatabase(DbEngine engine);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  bool ready() const { return ready_; }  // false: why() says what failed
  const std::string& why() const { return why_; }
  const std::string& url() const { return url_; }         // empty for SQLite
  const std::string& sqlite_path() const { return path_; }
  bool open(Store& store, std::string* error, int busy_ms = 2000) const;
  // SQL of the test's own, beside the store (moving rows back in time, marking versions).
  bool exec(const std::string& sql);
  // The program's PostgreSQL; nullptr when it could not start.
  static PgInstance* postgres();

 private:
  bool ready_ = false;
  std::string why_, url_, dir_, path_;
};
