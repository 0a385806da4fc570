// Residents' accounts: the registration rules, password hashing off the event loop,
// session tokens and guest ids.
#pragma once

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---- registration rules ----
// Each returns "" when the value is acceptable, else the ERR REG code word.
// Nick: 3..16 characters of Latin or Cyrillic letters, digits, '.', '-', '_', at least one
// letter ("badnick"); never both Latin and Cyrillic letters ("mixed"); not a reserved nick,
// compared ignoring case ("reserved").
std::string check_nick(const std::string& nick, const std::vector<std::string>& reserved_keys);
// Password: 4..32 characters (one per character, as the client counts its bytes), not equal
// to the nick ignoring case ("badpass").
std::string check_password(const std::string& password, const std::string& nick);
std::string check_sex(const std::string& sex);          // "1" or "2" ("badsex")
std::string check_birth_year(const std::string& year);  // 1920..2000 ("badyear")
// City: 2..24 characters after trimming spaces, no control characters ("badcity").
std::string check_city(const std::string& city, std::string* trimmed);

// Random credential text of `chars` URL-safe characters (A-Z a-z 0-9 - _), from libsodium.
std::string random_id(size_t chars);
std::string new_token();     // 32 characters (192 bits)
std::string new_guest_id();  // "g" + 23 characters
// What the database keeps of a token: hex BLAKE2b-256.
std::string token_hash(const std::string& token);
// Shape check before a database lookup: 1..39 URL-safe characters.
bool credential_shape_ok(const std::string& s);

// ---- password hashing ----
// Argon2id on a few worker threads; each result is posted back to the event loop, so a
// burst of sign-ins never delays the loop. The worker wipes its own copy of a password
// when done; the copies made on the way in (the input buffer, the parsed line, checks on
// it) are freed unwiped, so this is no guarantee that a password leaves no trace in memory.
class Hasher {
 public:
  Hasher(asio::io_context& loop, int threads, unsigned long long ops, unsigned long long mem_kb,
         size_t max_queue = 256);
  ~Hasher();  // waits for the jobs already running; queued ones are dropped

  using HashDone = std::function<void(bool ok, std::string hash)>;
  using VerifyDone = std::function<void(bool match, std::string renewed_hash)>;  // renewed: empty unless the cost changed
  // False when the queue is full (the caller answers "ratelimit").
  bool hash(std::string password, HashDone done);
  bool verify(std::string stored_hash, std::string password, VerifyDone done);
  size_t queued();
  size_t pending() const;  // queued plus being worked on now

  // Synchronous forms, for the admin CLI and tests.
  bool hash_now(const std::string& password, std::string* out) const;
  bool verify_now(const std::string& stored_hash, const std::string& password) const;

 private:
  bool submit(std::function<void()> job);
  void run();
  asio::io_context& loop_;
  unsigned long long ops_, mem_bytes_;
  size_t max_queue_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t running_ = 0;  // jobs taken off the queue and not yet done
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
