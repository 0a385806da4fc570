/*
 * Holds the server's lasting data in one SQLite database: accounts, tokens, guests, ad counts, the
 * chat's lists, mail and moderation. open() sets the connection up and brings the schema to the
 * current version; the other queries need that done first. A typical query prepares a Stmt, binds
 * values if it is valid, and goes through run() for writes or fetch() for a single row, which also
 * log failures and recoveries by kind. Queries that return lists step the statement themselves.
 * The backup at the end uses connections of its own and puts a finished copy in place by renaming
 * it.
 */
#include "store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "log.h"

// First passport number handed out; later ones count up from the highest issued.
static const int64_t FIRST_PASSPORT = 100001;

// Owns one prepared statement and finalizes it on destruction. When SQL cannot be prepared the
// object still exists with a null statement, so ok() has to be asked before binding or stepping.
// The timer is held by reference and must outlive the statement.
class Store::Stmt {
 public:
  Stmt(sqlite3* db, const char* sql, const StepTimer& timer) : db_(db), timer_(timer) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Stmt() { sqlite3_finalize(st_); }
  bool ok() const { return st_ != nullptr; }
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary string may be bound.
    // The length given is in bytes.
    sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Every statement the server runs steps here: the one place to time them.
  int step() {
    if (!timer_) return sqlite3_step(st_);
    auto began = std::chrono::steady_clock::now();
    int rc = sqlite3_step(st_);
    // SQLite itself says whether the statement can write, so a DELETE with RETURNING is timed as a
    // write although it gives a row.
    timer_(sqlite3_stmt_readonly(st_) ? "read" : "write",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    return rc;
  }
  // Columns count from 0, while the parameters of bind() count from 1.
  int64_t int_at(int c) { return sqlite3_column_int64(st_, c); }
  std::string text_at(int c) {
    // The text is asked for before its byte count, the order in which SQLite guarantees that both
    // speak of the same UTF-8 value. An SQL NULL becomes an empty string.
    const unsigned char* t = sqlite3_column_text(st_, c);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, c)) : std::string();
  }

 private:
  sqlite3* db_;
  const StepTimer& timer_;
  sqlite3_stmt* st_ = nullptr;
};

static int64_t now_seconds() { return int64_t(std::time(nullptr)); }

Store::~Store() { close(); }

// A full disk fails every registration the same way: the first failure of a kind is logged
// with the database's own words, the rest stay quiet until one of that kind works again.
void Store::report(const char* what, const std::string& error) {
  last_error_ = error;
  // insert() tells whether this kind was already failing, so a hundred failed visits in a row give
  // one log line. last_error_ above is renewed every time.
  if (failing_.insert(what).second) log_error("database: %s: %s (logged once until it works again)", what, error.c_str());
}

// Returns true in every case, so that run() can end with it. The test for an empty set comes first
// because this follows each successful statement.
bool Store::cleared(const char* what) {
  if (!failing_.empty() && failing_.erase(what)) log_info("database: %s works again", what);
  return true;
}

bool Store::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite's allocator, so it is copied before sqlite3_free releases it.
    std::string text = message ? message : "sqlite error";
    sqlite3_free(message);
    report("statement", text);
    return false;
  }
  return true;
}

// The pointer returned is not null even when the SQL was refused. That failure is reported here,
// which is why run() and fetch() return without a word when ok() is false.
std::unique_ptr<Store::Stmt> Store::prepare(const char* sql) {
  auto st = std::make_unique<Stmt>(db_, sql, step_timer_);
  if (st->ok()) cleared("statement");
  else report("statement", sqlite3_errmsg(db_));
  return st;
}

// For statements that yield no rows: anything but SQLITE_DONE counts as a failure. A write that
// matched no row is still a success; callers who care ask sqlite3_changes.
bool Store::run(Stmt& st, const char* what) {
  if (!st.ok()) return false;
  if (st.step() == SQLITE_DONE) return cleared(what);
  report(what, sqlite3_errmsg(db_));
  return false;
}

// Steps once. After YES the statement stands on its row, and the caller reads the columns from it;
// after NO or FAILED there is nothing to read.
Found Store::fetch(Stmt& st, const char* what) {
  if (!st.ok()) return Found::FAILED;
  int rc = st.step();
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    cleared(what);
    return rc == SQLITE_ROW ? Found::YES : Found::NO;
  }
  report(what, sqlite3_errmsg(db_));
  return Found::FAILED;
}

bool Store::open(const std::string& path, std::string* error, int busy_ms) {
  // NOMUTEX leaves out the connection's own lock, so two threads must not use this Store at the
  // same moment.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    // SQLite usually hands out a handle even when opening fails. It has to be closed, and only
    // after its error text was read.
    close();
    return false;
  }
  sqlite3_busy_timeout(db_, busy_ms);
  // WAL with NORMAL sync: a committed change survives a killed process.
  std::string why;
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;") || !migrate(&why)) {
    *error = "cannot prepare database " + path + ": " + (why.empty() ? last_error_ : why);
    close();
    return false;
  }
  return true;
}

// A new file answers 0, and -1 means that the version could not be read.
int Store::schema_version() {
  auto st = prepare("PRAGMA user_version");
  if (!st->ok() || st->step() != SQLITE_ROW) return -1;
  return int(st->int_at(0));
}

// Each step brings the schema from one version to the next, inside one transaction with
// the version change. Version 1 databases (or unversioned ones of the first releases) keep
// every row; the steps only add tables.
bool Store::migrate(std::string* error) {
  // The entry at index v leads from version v to v + 1. A database past a step does not run it
  // again, so an edit to an old step reaches only files that have yet to pass it; a change for
  // everyone needs a new entry at the end.
  static const char* steps[] = {
      // -> 1
      "CREATE TABLE IF NOT EXISTS accounts("
      " id INTEGER PRIMARY KEY,"
      " nick TEXT NOT NULL,"
      " nick_key TEXT NOT NULL UNIQUE,"
      " pwhash TEXT NOT NULL,"
      " sex INTEGER NOT NULL,"
      " birth_year INTEGER NOT NULL,"
      " city TEXT NOT NULL,"
      " appearance TEXT NOT NULL,"
      " passport INTEGER NOT NULL UNIQUE,"
      " visits INTEGER NOT NULL DEFAULT 0,"
      " banned INTEGER NOT NULL DEFAULT 0,"
      " created INTEGER NOT NULL,"
      " last_seen INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS tokens("
      " hash TEXT PRIMARY KEY,"
      " account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " created INTEGER NOT NULL,"
      " last_used INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS tokens_account ON tokens(account);"
      "CREATE TABLE IF NOT EXISTS guests("
      " id TEXT PRIMARY KEY,"
      " created INTEGER NOT NULL,"
      " last_seen INTEGER NOT NULL,"
      " visits INTEGER NOT NULL DEFAULT 1);",
      // -> 2
      "CREATE TABLE IF NOT EXISTS ad_views("
      " ad_id INTEGER NOT NULL,"
      " slot TEXT NOT NULL,"
      " number INTEGER NOT NULL,"
      " seen INTEGER NOT NULL DEFAULT 0,"
      " first_seen INTEGER NOT NULL,"
      " last_seen INTEGER NOT NULL,"
      " PRIMARY KEY(ad_id, slot, number));",
      // -> 3: the chat's lists and moderation. Names are kept as text in reports and the
      // log, so that they read as they did when written.
      "CREATE TABLE IF NOT EXISTS moderators("
      " account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
      " since INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS friends("
      " account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " friend INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " since INTEGER NOT NULL,"
      " PRIMARY KEY(account, friend));"
      "CREATE INDEX IF NOT EXISTS friends_friend ON friends(friend);"
      "CREATE TABLE IF NOT EXISTS ignores("
      " account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " ignored INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " since INTEGER NOT NULL,"
      " PRIMARY KEY(account, ignored));"
      "CREATE TABLE IF NOT EXISTS mail("
      " id INTEGER PRIMARY KEY,"
      " recipient INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " sender INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " body TEXT NOT NULL,"
      " sent INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS mail_recipient ON mail(recipient, id);"
      "CREATE TABLE IF NOT EXISTS mutes("
      " account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
      " muted_until INTEGER NOT NULL,"
      " muted_by TEXT NOT NULL,"
      " reason TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS reports("
      " id INTEGER PRIMARY KEY,"
      " created INTEGER NOT NULL,"
      " reporter TEXT NOT NULL,"
      " target INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
      " reason TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS modlog("
      " id INTEGER PRIMARY KEY,"
      " created INTEGER NOT NULL,"
      " actor TEXT NOT NULL,"
      " action TEXT NOT NULL,"
      " target TEXT NOT NULL,"
      " detail TEXT NOT NULL);",
  };
  static_assert(sizeof steps / sizeof steps[0] == SCHEMA_VERSION, "one step per schema version");
  int version = schema_version();
  if (version < 0) return false;
  // A later schema may hold things these queries do not know, so the file is refused and left as
  // it is.
  if (version > SCHEMA_VERSION) {
    *error = "the database was written by a newer vintra-server (schema " + std::to_string(version) +
             ", this one knows " + std::to_string(SCHEMA_VERSION) + ")";
    return false;
  }
  // Version 1 was also stamped on every open, so 0 means a new file or one of that age:
  // the first step's IF NOT EXISTS leaves an existing table alone.
  for (int v = version; v < SCHEMA_VERSION; v++) {
    // For a version 1 file the first round runs steps[1] and stamps 2. The stamp is part of the
    // transaction, so a process killed halfway leaves the old version and the step runs again.
    // IMMEDIATE takes the write lock before the step changes anything.
    std::string sql = std::string("BEGIN IMMEDIATE;") + steps[v] + "PRAGMA user_version=" + std::to_string(v + 1) +
                      ";COMMIT;";
    if (!exec(sql.c_str())) {
      // sqlite3_exec stops at the first error and would leave the transaction open.
      exec("ROLLBACK;");
      return false;
    }
    if (version > 0) log_info("database: schema %d -> %d", v, v + 1);  // not for a new file
  }
  return true;
}

void Store::close() {
  if (db_) {
    sqlite3_close_v2(db_);
    // Cleared so that the destructor does not close the handle again after a failed open().
    db_ = nullptr;
  }
}

// read_account reads these by position, so the order here and the indexes there must change
// together.
static const char* ACCOUNT_COLUMNS =
    "id, nick, pwhash, sex, birth_year, city, appearance, passport, visits, banned";

static Account read_account(std::unique_ptr<Store::Stmt>& st);

// The key must be folded already, as it is compared as it stands. The output is written only on
// YES.
Found Store::account_by_key(const std::string& nick_key, Account* out) {
  std::string sql = std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE nick_key = ?1";
  auto st = prepare(sql.c_str());
  if (st->ok()) st->bind(1, nick_key);
  Found f = fetch(*st, "account by nick");
  if (f == Found::YES) *out = read_account(st);
  return f;
}

Found Store::account_by_id(int64_t id, Account* out) {
  std::string sql = std::string("SELECT ") + ACCOUNT_COLUMNS + " FROM accounts WHERE id = ?1";
  auto st = prepare(sql.c_str());
  if (st->ok()) st->bind(1, id);
  Found f = fetch(*st, "account by id");
  if (f == Found::YES) *out = read_account(st);
  return f;
}

static Account read_account(std::unique_ptr<Store::Stmt>& st) {
  Account a;
  a.id = st->int_at(0);
  a.nick = st->text_at(1);
  a.pwhash = st->text_at(2);
  a.sex = int(st->int_at(3));
  a.birth_year = int(st->int_at(4));
  a.city = st->text_at(5);
  a.appearance = st->text_at(6);
  a.passport = st->int_at(7);
  a.visits = st->int_at(8);
  a.banned = st->int_at(9) != 0;
  return a;
}

// Returns the new account's id, 0 when a constraint refuses the row, such as a nick key already
// taken, and -1 when the database failed. In an empty table MAX is NULL and the passport is
// 100001; with 100007 as the highest it is 100008. The visit count starts at 1, so registering
// counts as the first visit.
int64_t Store::create_account(const NewAccount& a) {
  // One statement, so the passport number and the row appear together or not at all.
  auto st = prepare(
      "INSERT INTO accounts(nick, nick_key, pwhash, sex, birth_year, city, appearance, passport,"
      " visits, banned, created, last_seen)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7,"
      " (SELECT COALESCE(MAX(passport) + 1, ?8) FROM accounts), 1, 0, ?9, ?9)");
  if (!st->ok()) return -1;
  st->bind(1, a.nick).bind(2, a.nick_key).bind(3, a.pwhash).bind(4, int64_t(a.sex));
  st->bind(5, int64_t(a.birth_year)).bind(6, a.city).bind(7, a.appearance);
  st->bind(8, FIRST_PASSPORT).bind(9, now_seconds());
  int rc = st->step();
  // A taken nick is an ordinary answer, so it is told apart before anything is logged as a
  // failure.
  if (rc == SQLITE_CONSTRAINT) return 0;
  if (rc != SQLITE_DONE) {
    report("create account", sqlite3_errmsg(db_));
    return -1;
  }
  cleared("create account");
  // Read before any other insert on this connection, which would replace it.
  return sqlite3_last_insert_rowid(db_);
}

Found Store::set_banned(const std::string& nick_key, bool banned) {
  auto st = prepare("UPDATE accounts SET banned = ?1 WHERE nick_key = ?2");
  if (st->ok()) st->bind(1, int64_t(banned ? 1 : 0)).bind(2, nick_key);
  if (!run(*st, "ban")) return Found::FAILED;
  // SQLite counts rows matched, not values altered, so YES means that the nick exists, even if it
  // already had this flag.
  return sqlite3_changes(db_) > 0 ? Found::YES : Found::NO;
}

bool Store::set_pwhash(int64_t account, const std::string& pwhash) {
  auto st = prepare("UPDATE accounts SET pwhash = ?1 WHERE id = ?2");
  if (st->ok()) st->bind(1, pwhash).bind(2, account);
  return run(*st, "password hash");
}

// Counts a visit as well as stamping the time; record_seen only stamps the time.
bool Store::record_visit(int64_t account) {
  auto st = prepare("UPDATE accounts SET visits = visits + 1, last_seen = ?1 WHERE id = ?2");
  if (st->ok()) st->bind(1, now_seconds()).bind(2, account);
  return run(*st, "visit");
}

size_t Store::account_count() {
  auto st = prepare("SELECT COUNT(*) FROM accounts");
  // A failure also gives 0 and looks the same as an empty table.
  if (!st->ok() || st->step() != SQLITE_ROW) return 0;
  return size_t(st->int_at(0));
}

bool Store::add_token(const std::string& token_hash, int64_t account) {
  // A hash stored before is replaced together with its times. With foreign keys on, an unknown
  // account makes this fail.
  auto st = prepare("INSERT OR REPLACE INTO tokens(hash, account, created, last_used) VALUES(?1, ?2, ?3, ?3)");
  if (st->ok()) st->bind(1, token_hash).bind(2, account).bind(3, now_seconds());
  return run(*st, "add token");
}

Found Store::token_account(const std::string& token_hash, int max_age_days, int64_t* account) {
  int64_t now = now_seconds();
  // Age runs from the last use, not from creation, and the update below renews it. With a limit of
  // 30 days the cutoff is 2592000 seconds ago, so a token used every 29 days does not run out.
  auto st = prepare("SELECT account FROM tokens WHERE hash = ?1 AND last_used >= ?2");
  if (st->ok()) st->bind(1, token_hash).bind(2, now - int64_t(max_age_days) * 86400);
  Found f = fetch(*st, "token");
  if (f != Found::YES) return f;
  *account = st->int_at(0);
  // The token is good whether or not its last use could be written; a failure is logged.
  auto touch = prepare("UPDATE tokens SET last_used = ?1 WHERE hash = ?2");
  if (touch->ok()) touch->bind(1, now).bind(2, token_hash);
  run(*touch, "token use");
  return f;
}

// Deletes and learns the owner in one statement. An unknown hash and a failure both return 0.
int64_t Store::revoke_token(const std::string& token_hash) {
  auto st = prepare("DELETE FROM tokens WHERE hash = ?1 RETURNING account");
  if (!st->ok()) return 0;
  st->bind(1, token_hash);
  int64_t account = st->step() == SQLITE_ROW ? st->int_at(0) : 0;
  // The hash is the primary key, so one row at most comes back; stepping on to the end lets the
  // DELETE finish.
  while (st->step() == SQLITE_ROW) {
  }
  return account;
}

void Store::expire_tokens(int max_age_days) {
  // The counterpart of the test in token_account, which accepts last_used equal to the cutoff;
  // given the same limit, a token is either accepted there or deleted here.
  auto st = prepare("DELETE FROM tokens WHERE last_used < ?1");
  if (st->ok()) st->bind(1, now_seconds() - int64_t(max_age_days) * 86400).step();
}

// Reports the count including this visit. With 4 stored the caller gets 5, or 4 again if the
// update could not be written, so that the number agrees with the table. For an unknown guest the
// output is untouched.
Found Store::guest_visit(const std::string& guest_id, int64_t* visits) {
  auto st = prepare("SELECT visits FROM guests WHERE id = ?1");
  if (st->ok()) st->bind(1, guest_id);
  Found f = fetch(*st, "guest");
  if (f != Found::YES) return f;
  *visits = st->int_at(0) + 1;
  auto touch = prepare("UPDATE guests SET visits = visits + 1, last_seen = ?1 WHERE id = ?2");
  if (touch->ok()) touch->bind(1, now_seconds()).bind(2, guest_id);
  if (!run(*touch, "guest visit")) --*visits;
  return f;
}

bool Store::add_guest(const std::string& guest_id) {
  // An id already present keeps its row and count, and the call still succeeds.
  auto st = prepare("INSERT OR IGNORE INTO guests(id, created, last_seen, visits) VALUES(?1, ?2, ?2, 1)");
  if (st->ok()) st->bind(1, guest_id).bind(2, now_seconds());
  return run(*st, "add guest");
}

void Store::expire_guests(int max_age_days, int once_days) {
  // Two limits: with 90 and 7 days, a guest who came once goes after a week without a visit, one
  // who came twice after 90 days.
  auto st = prepare("DELETE FROM guests WHERE last_seen < ?1 OR (visits <= 1 AND last_seen < ?2)");
  if (st->ok())
    st->bind(1, now_seconds() - int64_t(max_age_days) * 86400).bind(2, now_seconds() - int64_t(once_days) * 86400).step();
}

// Ordered by passport, which follows the order of registration. An empty result may also mean that
// the query failed.
std::vector<ResidentRow> Store::residents() {
  std::vector<ResidentRow> out;
  auto st = prepare("SELECT nick, passport, visits, banned, created, last_seen FROM accounts ORDER BY passport");
  if (!st->ok()) return out;
  while (st->step() == SQLITE_ROW) {
    ResidentRow r;
    r.nick = st->text_at(0);
    r.passport = st->int_at(1);
    r.visits = st->int_at(2);
    r.banned = st->int_at(3) != 0;
    r.created = st->int_at(4);
    r.last_seen = st->int_at(5);
    out.push_back(std::move(r));
  }
  return out;
}

bool Store::count_ad_seen(int64_t ad_id, const std::string& slot, int number) {
  // The first view inserts a row with seen at 1; later ones for the same ad, slot and number add 1
  // and move last_seen, while first_seen stays.
  auto st = prepare(
      "INSERT INTO ad_views(ad_id, slot, number, seen, first_seen, last_seen) VALUES(?1, ?2, ?3, 1, ?4, ?4)"
      " ON CONFLICT(ad_id, slot, number) DO UPDATE SET seen = seen + 1, last_seen = ?4");
  if (st->ok()) st->bind(1, ad_id).bind(2, slot).bind(3, int64_t(number)).bind(4, now_seconds());
  return run(*st, "ad view");
}

std::vector<AdSeenRow> Store::ad_seen() {
  std::vector<AdSeenRow> out;
  auto st = prepare("SELECT ad_id, slot, number, seen, first_seen, last_seen FROM ad_views ORDER BY ad_id, slot, number");
  if (!st->ok()) return out;
  while (st->step() == SQLITE_ROW) {
    AdSeenRow r;
    r.ad_id = st->int_at(0);
    r.slot = st->text_at(1);
    r.number = int(st->int_at(2));
    r.seen = st->int_at(3);
    r.first_seen = st->int_at(4);
    r.last_seen = st->int_at(5);
    out.push_back(std::move(r));
  }
  return out;
}

bool Store::record_seen(int64_t account) {
  auto st = prepare("UPDATE accounts SET last_seen = ?1 WHERE id = ?2");
  if (st->ok()) st->bind(1, now_seconds()).bind(2, account);
  return run(*st, "last seen");
}

// ---- friends, ignores and waiting messages ----

bool Store::add_friend(int64_t account, int64_t other) {
  auto st = prepare(
      "INSERT INTO friends(account, friend, since) VALUES(?1, ?2, ?3) ON CONFLICT(account, friend) DO NOTHING");
  if (st->ok()) st->bind(1, account).bind(2, other).bind(3, now_seconds());
  return run(*st, "add friend");
}

Found Store::remove_friend(int64_t account, int64_t other) {
  auto st = prepare("DELETE FROM friends WHERE account = ?1 AND friend = ?2");
  if (st->ok()) st->bind(1, account).bind(2, other);
  if (!run(*st, "remove friend")) return Found::FAILED;
  // Holds the count of the DELETE just run; another write on this connection in between would
  // change it.
  return sqlite3_changes(db_) > 0 ? Found::YES : Found::NO;
}

bool Store::add_ignore(int64_t account, int64_t other) {
  auto st = prepare(
      "INSERT INTO ignores(account, ignored, since) VALUES(?1, ?2, ?3) ON CONFLICT(account, ignored) DO NOTHING");
  if (st->ok()) st->bind(1, account).bind(2, other).bind(3, now_seconds());
  return run(*st, "add ignore");
}

Found Store::remove_ignore(int64_t account, int64_t other) {
  auto st = prepare("DELETE FROM ignores WHERE account = ?1 AND ignored = ?2");
  if (st->ok()) st->bind(1, account).bind(2, other);
  if (!run(*st, "remove ignore")) return Found::FAILED;
  return sqlite3_changes(db_) > 0 ? Found::YES : Found::NO;
}

// Shared by friends() and ignores(). The statement must be bound already and select id, nick and
// last_seen in that order.
static std::vector<PeerRow> read_peers(std::unique_ptr<Store::Stmt>& st) {
  std::vector<PeerRow> out;
  while (st->step() == SQLITE_ROW) {
    PeerRow r;
    r.id = st->int_at(0);
    r.nick = st->text_at(1);
    r.last_seen = st->int_at(2);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<PeerRow> Store::friends(int64_t account) {
  auto st = prepare(
      "SELECT a.id, a.nick, a.last_seen FROM friends l JOIN accounts a ON a.id = l.friend"
      " WHERE l.account = ?1 ORDER BY a.nick_key");
  if (!st->ok()) return {};
  st->bind(1, account);
  return read_peers(st);
}

std::vector<PeerRow> Store::ignores(int64_t account) {
  auto st = prepare(
      "SELECT a.id, a.nick, a.last_seen FROM ignores l JOIN accounts a ON a.id = l.ignored"
      " WHERE l.account = ?1 ORDER BY a.nick_key");
  if (!st->ok()) return {};
  st->bind(1, account);
  return read_peers(st);
}

// Reads the friends table backwards: who has this account on their list. The primary key begins
// with the other column, so the index friends_friend serves this search.
std::vector<int64_t> Store::followers(int64_t account) {
  std::vector<int64_t> out;
  auto st = prepare("SELECT account FROM friends WHERE friend = ?1");
  if (!st->ok()) return out;
  st->bind(1, account);
  while (st->step() == SQLITE_ROW) out.push_back(st->int_at(0));
  return out;
}

// Returns 1 when kept, 0 when the mailbox is full and -1 on failure. With a limit of 20 and 19
// waiting the SELECT yields a row and it is inserted; with 20 it yields none, and no row changes.
// Old messages count until they are deleted.
int Store::add_mail(int64_t sender, int64_t recipient, const std::string& text, int max_waiting) {
  // One statement: the count and the row cannot be split by another writer.
  auto st = prepare(
      "INSERT INTO mail(recipient, sender, body, sent) SELECT ?1, ?2, ?3, ?4"
      " WHERE (SELECT COUNT(*) FROM mail WHERE recipient = ?1) < ?5");
  if (st->ok()) st->bind(1, recipient).bind(2, sender).bind(3, text).bind(4, now_seconds()).bind(5, int64_t(max_waiting));
  if (!run(*st, "keep message")) return -1;
  return sqlite3_changes(db_) > 0 ? 1 : 0;
}

// The age is tested here too, so a message past its limit is not delivered even if expire_mail has
// yet to remove it. Seven days are 604800 seconds. The order by id matters to the caller, who
// passes the last id to delete_mail.
std::vector<MailRow> Store::mail_for(int64_t recipient, int max_age_days) {
  std::vector<MailRow> out;
  auto st = prepare(
      "SELECT m.id, m.sender, a.nick, m.body, m.sent FROM mail m JOIN accounts a ON a.id = m.sender"
      " WHERE m.recipient = ?1 AND m.sent >= ?2 ORDER BY m.id");
  if (!st->ok()) return out;
  st->bind(1, recipient).bind(2, now_seconds() - int64_t(max_age_days) * 86400);
  while (st->step() == SQLITE_ROW) {
    MailRow r;
    r.id = st->int_at(0);
    r.sender = st->int_at(1);
    r.sender_nick = st->text_at(2);
    r.text = st->text_at(3);
    r.sent = st->int_at(4);
    out.push_back(std::move(r));
  }
  return out;
}

bool Store::delete_mail(int64_t recipient, int64_t up_to_id) {
  // The bound on the id spares messages that were stored after the list was read.
  auto st = prepare("DELETE FROM mail WHERE recipient = ?1 AND id <= ?2");
  if (st->ok()) st->bind(1, recipient).bind(2, up_to_id);
  return run(*st, "delivered messages");
}

void Store::expire_mail(int max_age_days) {
  auto st = prepare("DELETE FROM mail WHERE sent < ?1");
  if (st->ok()) st->bind(1, now_seconds() - int64_t(max_age_days) * 86400).step();
}

// ---- moderation ----

Found Store::set_moderator(int64_t account, bool moderator) {
  auto st = prepare(moderator ? "INSERT INTO moderators(account, since) VALUES(?1, ?2) ON CONFLICT(account) DO NOTHING"
                              : "DELETE FROM moderators WHERE account = ?1");
  if (st->ok()) {
    st->bind(1, account);
    // The DELETE has no second parameter, so the time is bound only for the INSERT.
    if (moderator) st->bind(2, now_seconds());
  }
  if (!run(*st, "moderator")) return Found::FAILED;
  return sqlite3_changes(db_) > 0 ? Found::YES : Found::NO;
}

Found Store::is_moderator(int64_t account) {
  auto st = prepare("SELECT 1 FROM moderators WHERE account = ?1");
  if (st->ok()) st->bind(1, account);
  return fetch(*st, "moderator");
}

// An account has one mute at most: a new one replaces the end, the author and the reason, even if
// it ends sooner than the old one.
bool Store::set_mute(int64_t account, int64_t until, const std::string& by, const std::string& reason) {
  auto st = prepare(
      "INSERT INTO mutes(account, muted_until, muted_by, reason) VALUES(?1, ?2, ?3, ?4)"
      " ON CONFLICT(account) DO UPDATE SET muted_until = ?2, muted_by = ?3, reason = ?4");
  if (st->ok()) st->bind(1, account).bind(2, until).bind(3, by).bind(4, reason);
  return run(*st, "mute");
}

Found Store::clear_mute(int64_t account) {
  // Only a mute still running counts. A row whose time has passed is left in place and gives NO,
  // as if there were none.
  auto st = prepare("DELETE FROM mutes WHERE account = ?1 AND muted_until > ?2");
  if (st->ok()) st->bind(1, account).bind(2, now_seconds());
  if (!run(*st, "unmute")) return Found::FAILED;
  return sqlite3_changes(db_) > 0 ? Found::YES : Found::NO;
}

Found Store::mute_until(int64_t account, int64_t* until) {
  // The comparison is strict, so a mute is over in the very second it names. The output is written
  // only on YES.
  auto st = prepare("SELECT muted_until FROM mutes WHERE account = ?1 AND muted_until > ?2");
  if (st->ok()) st->bind(1, account).bind(2, now_seconds());
  Found f = fetch(*st, "mute");
  if (f == Found::YES) *until = st->int_at(0);
  return f;
}

bool Store::add_report(const std::string& reporter, int64_t target, const std::string& reason) {
  auto st = prepare("INSERT INTO reports(created, reporter, target, reason) VALUES(?1, ?2, ?3, ?4)");
  if (st->ok()) st->bind(1, now_seconds()).bind(2, reporter).bind(3, target).bind(4, reason);
  return run(*st, "report");
}

bool Store::log_moderation(const std::string& actor, const std::string& action, const std::string& target,
                           const std::string& detail) {
  auto st = prepare("INSERT INTO modlog(created, actor, action, target, detail) VALUES(?1, ?2, ?3, ?4, ?5)");
  if (st->ok()) st->bind(1, now_seconds()).bind(2, actor).bind(3, action).bind(4, target).bind(5, detail);
  return run(*st, "moderation log");
}

// The newest rows are picked by descending id and then turned round to read oldest first: of ids 1
// to 10 with a limit of 3, the query gives 10, 9, 8 and the caller gets 8, 9, 10. The reported
// nick comes from the accounts table, so it is the current one.
std::vector<ReportRow> Store::reports(size_t newest) {
  std::vector<ReportRow> out;
  auto st = prepare(
      "SELECT r.created, r.reporter, a.nick, r.reason FROM reports r JOIN accounts a ON a.id = r.target"
      " ORDER BY r.id DESC LIMIT ?1");
  if (!st->ok()) return out;
  st->bind(1, int64_t(newest));
  while (st->step() == SQLITE_ROW) {
    ReportRow r;
    r.created = st->int_at(0);
    r.reporter = st->text_at(1);
    r.target = st->text_at(2);
    r.reason = st->text_at(3);
    out.push_back(std::move(r));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<ModLogRow> Store::modlog(size_t newest) {
  std::vector<ModLogRow> out;
  auto st = prepare("SELECT created, actor, action, target, detail FROM modlog ORDER BY id DESC LIMIT ?1");
  if (!st->ok()) return out;
  st->bind(1, int64_t(newest));
  while (st->step() == SQLITE_ROW) {
    ModLogRow r;
    r.created = st->int_at(0);
    r.actor = st->text_at(1);
    r.action = st->text_at(2);
    r.target = st->text_at(3);
    r.detail = st->text_at(4);
    out.push_back(std::move(r));
  }
  // Back to oldest first, as in reports().
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- online backup ----

namespace {

// A connection closed on every way out; close() reports whether the last writes landed.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
  bool open(const std::string& path, std::string* error) {
    // Opened without the CREATE flag, so a wrong path is an error and not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      return true;
    }
    *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    return false;
  }
  bool close(std::string* error) {
    // Unlike sqlite3_close_v2, this refuses while a statement or backup is unfinished, so
    // copy_pages and integrity_ok finish theirs before they return.
    int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) *error = std::string("cannot finish the copy: ") + sqlite3_errstr(rc);
    // The destructor then has nothing left to close, as closing a null handle does nothing.
    db = nullptr;
    return rc == SQLITE_OK;
  }
};

// Device and inode are compared, so a link or another spelling of the path is recognised. A
// destination that does not exist yet fails stat and counts as a different file.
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
  // The -1 asks for all remaining pages. The first 50 busy answers are each followed by a pause of
  // 100 ms, 5 seconds of pauses in all, and the next busy answer ends the loop.
  for (int tries = 0; (rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; tries++) {
    if (tries == 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *pages = sqlite3_backup_pagecount(b);
  // Called whatever the step returned, since it releases the backup object and the destination
  // could not be closed with that still open.
  int finished = sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    *error = std::string("copy failed: ") + sqlite3_errstr(rc == SQLITE_DONE ? finished : rc);
    return false;
  }
  return true;
}

// A sound database answers with the single row "ok". Otherwise the rows describe problems, and the
// first of them goes into the error text; a query that gives no row leaves "no answer".
bool integrity_ok(sqlite3* db, std::string* error) {
  sqlite3_stmt* st = nullptr;
  std::string verdict = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  if (verdict != "ok") *error = "the copy fails the integrity check: " + verdict;
  return verdict == "ok";
}

// The copy's bytes on disk before its name, and the name before success is reported.
bool sync_and_rename(int fd, const std::string& tmp, const std::string& dest, int64_t* bytes, std::string* error) {
  struct stat st{};
  // The order matters: the content is synced while the file still has its temporary name, and
  // rename then swaps it in at once, so the destination is either the previous file or the
  // complete copy.
  if (::fsync(fd) != 0 || ::fstat(fd, &st) != 0 || ::rename(tmp.c_str(), dest.c_str()) != 0) {
    *error = "cannot write " + dest + ": " + std::strerror(errno);
    return false;
  }
  *bytes = st.st_size;
  size_t slash = dest.rfind('/');
  // The folder has to be synced for the new name to last. "a.db" gives ".", "/a.db" gives "/", and
  // "/data/a.db" gives "/data".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

// Copies the database at db_path through its own connection, not through db_, so the server can go
// on working. The page and byte counts are meaningful only when it returns true.
bool Store::backup(const std::string& db_path, const std::string& dest, int64_t* pages, int64_t* bytes,
                   std::string* error) {
  if (same_file(db_path, dest)) {
    *error = dest + " is the database itself";
    return false;
  }
  Connection src;
  if (!src.open(db_path, error)) return false;
  // The temporary file lies beside the destination because rename works only within one file
  // system. mkstemp replaces the X's in this string, so tmp then holds the real name.
  std::string tmp = dest + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // 0600, like the database
  if (fd < 0) {
    *error = "cannot create a file beside " + dest + ": " + std::strerror(errno);
    return false;
  }
  Connection dst;
  // Each step runs only if the ones before it succeeded. The copy is checked before it can replace
  // an earlier backup, and closed before the sync so that SQLite has written all it holds. The
  // descriptor from mkstemp stays open for that sync.
  bool ok = dst.open(tmp, error) && copy_pages(src.db, dst.db, pages, error) && integrity_ok(dst.db, error) &&
            dst.close(error) && sync_and_rename(fd, tmp, dest, bytes, error);
  if (!ok) {
    std::string ignored;  // closed first, so that it takes its journal with it
    // The handle is null here if the failure came during or after the regular close. The second
    // error goes to a spare string, so the first one reaches the caller.
    if (dst.db) dst.close(&ignored);
    ::unlink(tmp.c_str());
  }
  ::close(fd);
  return ok;
}
