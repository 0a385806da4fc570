// The server's database: SQLite in the data folder (the default, WAL journal) or PostgreSQL
// (a [store] url), with one schema and one set of statements for both (see db.h). Accounts,
// token hashes (never the tokens), guest ids, advertisement view counts, and the chat's
// friends, ignores, waiting messages, moderators, mutes, reports and moderation log.
// Every statement binds its parameters. open() brings an older schema up to date and
// refuses one written by a newer server.
// Used from one thread at a time: the store's worker in a running server, or the admin CLI.
// A statement that fails is logged and reported to the caller: a failed read is never an
// answer about a row. A PostgreSQL connection that breaks makes every call fail (FAILED,
// false, empty) until reconnect() gets a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db.h"

struct Account {
  int64_t id = 0;
  std::string nick;        // as registered
  std::string pwhash;      // Argon2id encoded string
  int sex = 1;             // 1 male, 2 female
  int birth_year = 0;
  std::string city;
  std::string appearance;  // normalised six-number text
  int64_t passport = 0;
  int64_t visits = 0;
  bool banned = false;
};

// One row of the operator's resident list.
struct ResidentRow {
  std::string nick;
  int64_t passport = 0, visits = 0;
  bool banned = false;
  int64_t created = 0, last_seen = 0;  // Unix seconds
};

// ADSEEN reports counted for one advertisement on one slot.
struct AdSeenRow {
  int64_t ad_id = 0;
  std::string slot;
  int number = 0;
  int64_t seen = 0;
  int64_t first_seen = 0, last_seen = 0;  // Unix seconds
};

// What a lookup found. FAILED is the database's fault (locked, broken, missing table).
enum class Found { YES, NO, FAILED };

// Another resident on one's friends or ignore list.
struct PeerRow {
  int64_t id = 0;
  std::string nick;
  int64_t last_seen = 0;  // Unix seconds
};

// A private line kept for a resident who was offline.
struct MailRow {
  int64_t id = 0;  // rising in the order they were kept
  int64_t sender = 0;
  std::string sender_nick, text;
  int64_t sent = 0;  // Unix seconds
};

// One /report, or one entry of the moderation log ("mute", "unmute", "kick", "ban", "mod",
// "unmod"). Names are the nicks as they were then.
struct ReportRow {
  int64_t created = 0;
  std::string reporter, target, reason;
};
struct ModLogRow {
  int64_t created = 0;
  std::string actor, action, target, detail;
};

struct NewAccount {
  std::string nick, nick_key, pwhash, city, appearance;
  int sex = 1, birth_year = 0;
};

class Store {
 public:
  // Opens (creating when missing) the SQLite file path; false with a message on failure.
  // busy_ms: how long a statement waits for another process's lock before it fails (0: it
  // fails at once).
  bool open(const std::string& path, std::string* error, int busy_ms = 2000);
  // url empty: open(sqlite_path); else the PostgreSQL database of that libpq URI.
  bool open_url(const std::string& url, const std::string& sqlite_path, std::string* error, int busy_ms = 2000);
  void close();
  DbEngine engine() const { return db_->engine(); }
  const std::string& where() const { return where_; }  // for the log; never a password
  // The connection is broken (PostgreSQL); logged once when first seen.
  bool lost();
  // A new connection in place of a lost one; true when it works (logged once).
  bool reconnect();
  ~Store();

  Found account_by_key(const std::string& nick_key, Account* out);
  Found account_by_id(int64_t id, Account* out);
  // Inserts with the next passport number; 0 when the nick key is taken, -1 on failure.
  int64_t create_account(const NewAccount& a);
  Found set_banned(const std::string& nick_key, bool banned);  // NO: no such nick
  // The writes below: false when the database refused (logged).
  bool set_pwhash(int64_t account, const std::string& pwhash);
  bool record_visit(int64_t account);  // visits + 1, last seen now
  size_t account_count();

  bool add_token(const std::string& token_hash, int64_t account);
  // Account of a token hash used within max_age_days (its last use is refreshed).
  Found token_account(const std::string& token_hash, int max_age_days, int64_t* account);
  int64_t revoke_token(const std::string& token_hash);  // account it belonged to, 0 if none
  void expire_tokens(int max_age_days);

  // A known guest's visits, this one counted (when the count cannot be written, logged).
  Found guest_visit(const std::string& guest_id, int64_t* visits);
  bool add_guest(const std::string& guest_id);
  // Forgets guests unseen for max_age_days, and those seen only once after once_days.
  void expire_guests(int max_age_days, int once_days);

  std::vector<ResidentRow> residents();  // by passport number

  bool count_ad_seen(int64_t ad_id, const std::string& slot, int number);
  std::vector<AdSeenRow> ad_seen();      // by ad id, slot name and number

  bool record_seen(int64_t account);  // last seen now (when a resident goes)

  // Friends and ignores: one-way lists. add_*: true also when the other is on it already;
  // remove_*: NO when the other was not on it. The lists come by nick key.
  bool add_friend(int64_t account, int64_t other);
  Found remove_friend(int64_t account, int64_t other);
  std::vector<PeerRow> friends(int64_t account);
  std::vector<int64_t> followers(int64_t account);  // who has `account` among their friends
  bool add_ignore(int64_t account, int64_t other);
  Found remove_ignore(int64_t account, int64_t other);
  std::vector<PeerRow> ignores(int64_t account);

  // Waiting messages: 1 kept, 0 the recipient already has max_waiting, -1 failure.
  int add_mail(int64_t sender, int64_t recipient, const std::string& text, int max_waiting);
  std::vector<MailRow> mail_for(int64_t recipient, int max_age_days);  // oldest first
  bool delete_mail(int64_t recipient, int64_t up_to_id);              // those delivered
  void expire_mail(int max_age_days);

  // Moderators, mutes, reports and the moderation log. set_moderator: NO when the flag
  // was so already; clear_mute: NO when there was no mute.
  Found set_moderator(int64_t account, bool moderator);
  Found is_moderator(int64_t account);
  bool set_mute(int64_t account, int64_t until, const std::string& by, const std::string& reason);
  Found clear_mute(int64_t account);
  Found mute_until(int64_t account, int64_t* until);  // NO: never muted, or lifted
  bool add_report(const std::string& reporter, int64_t target, const std::string& reason);
  bool log_moderation(const std::string& actor, const std::string& action, const std::string& target,
                      const std::string& detail);
  std::vector<ReportRow> reports(size_t newest);  // the newest rows, oldest of them first
  std::vector<ModLogRow> modlog(size_t newest);

  // Copies the database at db_path to dest with SQLite's online backup: one read
  // transaction, so the copy is the database as it stood at one moment, even while a
  // server writes to it. Written to a temporary file beside dest, checked
  // (PRAGMA integrity_check), synced and renamed over dest: dest is the old file or a
  // whole copy, never half of one. Refuses dest naming the database itself. False with
  // a message; on success `pages` and `bytes` say what was written.
  // SQLite only.
  static bool backup(const std::string& db_path, const std::string& dest, int64_t* pages, int64_t* bytes,
                     std::string* error);

  // 1: accounts, tokens, guests; 2: + ad_views; 3: + moderators, friends, ignores, mail,
  // mutes, reports, modlog
  static constexpr int SCHEMA_VERSION = 3;
  int schema_version();  // SQLite's user_version, or PostgreSQL's table schema_version; -1: failed
  const std::string& last_error() const { return last_error_; }
  // Told how long each statement step took, op "read" or "write" (for the metrics);
  // nullptr: untimed.
  using StepTimer = std::function<void(const char* op, double seconds)>;
  void time_steps(StepTimer timer) { step_timer_ = std::move(timer); }
  class Stmt;  // one prepared statement, finalised on destruction

 private:
  bool migrate(std::string* error);
  std::unique_ptr<Stmt> prepare(const char* sql);
  bool run(Stmt& st, const char* what);            // steps a write; false (logged) unless done
  Found fetch(Stmt& st, const char* what);         // steps a read to its first row
  void report(const char* what, const std::string& error);  // a failure, logged once per kind
  bool cleared(const char* what);                            // that kind works (again); true
  std::unique_ptr<Db> db_;
  std::string where_, last_error_;
  bool lost_logged_ = false;
  std::set<std::string> failing_;  // kinds whose last attempt failed
  StepTimer step_timer_;
};
