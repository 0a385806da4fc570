// Sections: statements; the connection.
#include "db_pg.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"

// The parameter types sent with each statement (PostgreSQL's type ids for int8 and text),
// so that a parameter PostgreSQL could not infer (a SELECT list, a bare comparison) still
// has one.
static const Oid INT8_OID = 20, TEXT_OID = 25;

// ?1, ?2, ... outside quoted text become $1, $2, ...: the store's one parameter style in
// PostgreSQL's.
static std::string pg_parameters(const std::string& sql) {
  std::string out = sql;
  bool quoted = false;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\'') quoted = !quoted;
    else if (!quoted && out[i] == '?' && i + 1 < out.size() && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '$';
  }
  return out;
}

// libpq's messages span lines (ERROR, DETAIL, hints): one line for the log.
static std::string trimmed(const char* message) {
  std::string s;
  for (const char* c = message ? message : ""; *c; c++) {
    bool space = *c == '\n' || *c == '\t' || *c == ' ';
    if (!space) s += *c;
    else if (!s.empty() && s.back() != ' ') s += ' ';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.empty() ? "no answer from the database server" : s;
}

namespace {

class PgDb;

// ---- statements ----

class PgStatement : public DbStatement {
 public:
  PgStatement(PgDb& db, const char* sql);
  ~PgStatement() override { PQclear(result_); }
  void bind(int i, int64_t v) override { set(i, std::to_string(v), INT8_OID); }
  void bind(int i, const std::string& v) override {
    // libpq takes text parameters NUL-terminated: a NUL inside would cut the text short.
    if (v.find('\0') != std::string::npos) refused_ = true;
    set(i, v, TEXT_OID);
  }
  DbStep step() override;
  int64_t int_at(int c) const override {
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, c)) return 0;
    return std::strtoll(PQgetvalue(result_, row_, c), nullptr, 10);
  }
  std::string text_at(int c) const override {
    if (!result_ || row_ < 0 || PQgetisnull(result_, row_, c)) return "";
    return std::string(PQgetvalue(result_, row_, c), size_t(PQgetlength(result_, row_, c)));
  }
  int64_t changes() const override { return result_ ? std::strtoll(PQcmdTuples(result_), nullptr, 10) : 0; }
  bool read_only() const override { return strncasecmp(sql_.c_str(), "SELECT", 6) == 0; }

 private:
  void set(int i, std::string value, Oid type) {
    if (i < 1) return;
    if (size_t(i) > values_.size()) {
      values_.resize(size_t(i));
      types_.resize(size_t(i), TEXT_OID);
    }
    values_[size_t(i) - 1] = std::move(value);
    types_[size_t(i) - 1] = type;
  }
  PgDb& db_;
  std::string sql_;
  std::vector<std::string> values_;
  std::vector<Oid> types_;
  bool refused_ = false;
  PGresult* result_ = nullptr;
  int row_ = -1, rows_ = 0;
  bool ran_ = false;
};

// ---- the connection ----

class PgDb : public Db {
 public:
  ~PgDb() override { PQfinish(conn_); }

  bool open(const std::string& url, std::string* error) {
    // Ours first, so that the URI's own settings win; the encoding last, as the store's
    // texts are UTF-8 whatever the URI says.
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "application_name", "dbname", "client_encoding",
                          nullptr};
    const char* values[] = {"5", "10000", "vintra-server", url.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      *error = "cannot connect to the PostgreSQL database: " + trimmed(conn_ ? PQerrorMessage(conn_) : "out of memory");
      return false;
    }
    // CREATE ... IF NOT EXISTS and the like speak up; the log has no use for it.
    PQsetNoticeProcessor(conn_, [](void*, const char* message) { log_debug("database: %s", trimmed(message).c_str()); },
                         nullptr);
    return true;
  }

  // A failed result: remembers the error and whether the connection went with it.
  DbStep failed(PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    error_ = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    // Class 08 is a connection failure; 57P01-57P03: the server is shutting down or starting.
    bool gone = PQstatus(conn_) != CONNECTION_OK || (state && (std::strncmp(state, "08", 2) == 0 ||
                                                                std::strncmp(state, "57P0", 4) == 0));
    if (gone) {
      lost_ = true;
      return DbStep::LOST;
    }
    return state && std::strncmp(state, "23", 2) == 0 ? DbStep::CONSTRAINT : DbStep::FAILED;
  }

  PGconn* conn() { return conn_; }
  void set_error(std::string e) { error_ = std::move(e); }

  DbEngine engine() const override { return DbEngine::POSTGRES; }
  std::unique_ptr<DbStatement> prepare(const char* sql) override {
    if (lost_) {
      error_ = "the connection to the database server is lost";
      return nullptr;
    }
    return std::make_unique<PgStatement>(*this, sql);
  }
  DbStep exec(const std::string& script) override {
    if (lost_) return DbStep::LOST;
    PGresult* r = PQexec(conn_, script.c_str());
    ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    DbStep out = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? DbStep::DONE : failed(r);
    PQclear(r);
    return out;
  }
  std::string error() const override { return error_; }
  bool lost() const override { return lost_; }
  bool reconnect() override {
    PQreset(conn_);
    lost_ = PQstatus(conn_) != CONNECTION_OK;
    if (lost_) error_ = trimmed(PQerrorMessage(conn_));
    return !lost_;
  }
  // The lock comes after BEGIN, as its own statement: READ COMMITTED takes a snapshot per
  // statement, so those after it see the previous holder's rows.
  bool begin_exclusive(int64_t lock) override {
    if (exec("BEGIN") != DbStep::DONE) return false;
    auto st = prepare("SELECT pg_advisory_xact_lock(?1)");
    if (st) st->bind(1, lock);
    if (st && st->step() == DbStep::ROW) return true;
    rollback();
    return false;
  }
  int schema_version() override {
    auto there = prepare("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!there || there->step() != DbStep::ROW) return -1;
    if (there->text_at(0) != "t") return 0;
    auto st = prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!st || st->step() != DbStep::ROW) return -1;
    return int(st->int_at(0));
  }
  bool set_schema_version(int version) override {
    if (exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)") != DbStep::DONE) return false;
    auto gone = prepare("DELETE FROM schema_version");
    auto st = prepare("INSERT INTO schema_version(version) VALUES(?1)");
    if (!gone || !st || gone->step() != DbStep::DONE) return false;
    st->bind(1, int64_t(version));
    return st->step() == DbStep::DONE;
  }
  bool commit() override {
    if (lost_) return false;
    // A transaction that failed part way ends in ROLLBACK even when asked to COMMIT.
    PGresult* r = PQexec(conn_, "COMMIT");
    bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    if (!ok) {
      if (r && PQresultStatus(r) == PGRES_COMMAND_OK) error_ = "the transaction was rolled back";
      else failed(r);
    }
    PQclear(r);
    return ok;
  }
  void rollback() override { exec("ROLLBACK"); }
  std::string where() const override {
    auto text = [](const char* s) { return std::string(s ? s : "?"); };
    return "PostgreSQL at " + text(PQhost(conn_)) + ":" + text(PQport(conn_)) + ", database " + text(PQdb(conn_));
  }

 private:
  PGconn* conn_ = nullptr;
  std::string error_;
  bool lost_ = false;
};

PgStatement::PgStatement(PgDb& db, const char* sql) : db_(db), sql_(pg_parameters(sql)) {}

DbStep PgStatement::step() {
  if (ran_) return ++row_ < rows_ ? DbStep::ROW : DbStep::DONE;
  ran_ = true;
  if (refused_) {
    db_.set_error("a text parameter holds a NUL byte");
    return DbStep::FAILED;
  }
  if (db_.lost()) {
    db_.set_error("the connection to the database server is lost");
    return DbStep::LOST;
  }
  std::vector<const char*> values;
  for (const std::string& v : values_) values.push_back(v.c_str());
  result_ = PQexecParams(db_.conn(), sql_.c_str(), int(values.size()), types_.data(), values.data(), nullptr, nullptr, 0);
  ExecStatusType s = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
  if (s == PGRES_TUPLES_OK) {
    rows_ = PQntuples(result_);
    row_ = 0;
    return rows_ > 0 ? DbStep::ROW : DbStep::DONE;
  }
  if (s == PGRES_COMMAND_OK) return DbStep::DONE;
  DbStep out = db_.failed(result_);
  PQclear(result_);
  result_ = nullptr;
  return out;
}

}  // namespace

std::unique_ptr<Db> db_pg_open(const std::string& url, std::string* error) {
  auto db = std::make_unique<PgDb>();
  if (!db->open(url, error)) return nullptr;
  return db;
}
