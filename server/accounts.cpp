/*
 * Checks registration fields, makes random credentials and runs password hashing on worker
 * threads. The nick, password and city limits count characters, not bytes. Hasher's hash and
 * verify wrap their work into a job for submit; a worker in run takes it off the queue, does the
 * slow part with the lock released and posts the outcome to loop_, where the callback runs. The
 * queue, the running count and the stop flag are shared under one mutex.
 */
#include "accounts.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "protocol.h"

static bool is_latin(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
// U+0410..U+044F holds the 32 capital and 32 small letters; U+0401 and U+0451 lie outside that
// run.
static bool is_cyrillic(char32_t c) { return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451; }
static bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string check_nick(const std::string& nick, const std::vector<std::string>& reserved_keys) {
  std::u32string t = proto::utf8_to_u32(nick);
  if (t.size() < 3 || t.size() > 16) return "badnick";
  bool latin = false, cyrillic = false;
  for (char32_t c : t) {
    if (is_latin(c)) latin = true;
    else if (is_cyrillic(c)) cyrillic = true;
    else if (!((c >= U'0' && c <= U'9') || c == U'.' || c == U'-' || c == U'_')) return "badnick";
  }
  // Mixing is judged only after the loop, so a nick with both alphabets and a bad character gives
  // badnick.
  if (!latin && !cyrillic) return "badnick";
  if (latin && cyrillic) return "mixed";
  // Only the nick is folded here, so reserved_keys must already be folded.
  std::string key = proto::fold_nick(nick);
  if (std::find(reserved_keys.begin(), reserved_keys.end(), key) != reserved_keys.end()) return "reserved";
  return "";
}

std::string check_password(const std::string& password, const std::string& nick) {
  size_t n = proto::utf8_length(password);
  if (n < 4 || n > 32) return "badpass";
  if (proto::fold_nick(password) == proto::fold_nick(nick)) return "badpass";
  return "";
}

std::string check_sex(const std::string& sex) { return sex == "1" || sex == "2" ? "" : "badsex"; }

std::string check_birth_year(const std::string& year) {
  long long y;
  return proto::parse_int(year, 1920, 2000, &y) ? "" : "badyear";
}

std::string check_city(const std::string& city, std::string* trimmed) {
  std::u32string t = proto::utf8_to_u32(city);
  size_t a = 0, b = t.size();
  while (a < b && t[a] == U' ') a++;
  while (b > a && t[b - 1] == U' ') b--;
  // Spaces alone leave a == b and an empty text, refused below; *trimmed is written only on
  // success.
  t = t.substr(a, b - a);
  if (t.size() < 2 || t.size() > 24) return "badcity";
  for (char32_t c : t)
    if (is_control(c)) return "badcity";
  *trimmed = proto::u32_to_utf8(t);
  return "";
}

static const char ID_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string random_id(size_t chars) {
  std::string out(chars, ' ');
  // The alphabet has 64 characters, so each carries 6 bits: the 23 of a guest id give 138.
  for (char& c : out) c = ID_ALPHABET[randombytes_uniform(64)];
  return out;
}

std::string new_token() { return random_id(32); }
std::string new_guest_id() { return "g" + random_id(23); }

std::string token_hash(const std::string& token) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[crypto_generichash_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool credential_shape_ok(const std::string& s) {
  if (s.empty() || s.size() > 39) return false;
  // strchr also finds the alphabet's closing NUL, so a zero byte needs its own refusal.
  for (char c : s)
    if (!std::strchr(ID_ALPHABET, c) || c == '\0') return false;
  return true;
}

// ---- Hasher ----

Hasher::Hasher(asio::io_context& loop, int threads, unsigned long long ops, unsigned long long mem_kb,
               size_t max_queue)
    : loop_(loop), ops_(ops), mem_bytes_(std::max<unsigned long long>(mem_kb * 1024, crypto_pwhash_MEMLIMIT_MIN)),
      max_queue_(max_queue) {
  for (int i = 0; i < threads; i++) threads_.emplace_back([this] { run(); });
}

Hasher::~Hasher() {
  {
    // Set under the lock, so a worker between testing its condition and going to sleep cannot miss
    // the wakeup.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // The callbacks of dropped jobs are never called.
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Hasher::submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Running jobs do not count towards the limit.
    if (stopping_ || jobs_.size() >= max_queue_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void Hasher::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Counted under the same lock as the pop, so pending() never misses a job between the two.
      running_++;
    }
    job();
    std::lock_guard<std::mutex> hold(lock_);
    running_--;
  }
}

size_t Hasher::queued() {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size();
}

size_t Hasher::pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size() + running_;
}

static void wipe(std::string& s) {
  // Unlike a plain memset, this is not optimized away; clear() alone only resets the length.
  if (!s.empty()) sodium_memzero(&s[0], s.size());
  s.clear();
}

bool Hasher::hash_now(const std::string& password, std::string* out) const {
  char encoded[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(encoded, password.data(), password.size(), ops_, size_t(mem_bytes_)) != 0) return false;
  *out = encoded;
  return true;
}

bool Hasher::verify_now(const std::string& stored_hash, const std::string& password) const {
  // Cost and salt come from the stored hash, so old hashes still verify after ops_ or mem_bytes_
  // change.
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

bool Hasher::hash(std::string password, HashDone done) {
  // std::function needs a copyable target; copies of the job share this one string, so one wipe
  // serves them all.
  auto pw = std::make_shared<std::string>(std::move(password));
  return submit([this, pw, done = std::move(done)]() mutable {
    std::string out;
    bool ok = hash_now(*pw, &out);
    wipe(*pw);
    asio::post(loop_, [done = std::move(done), ok, out = std::move(out)]() { done(ok, out); });
  });
}

bool Hasher::verify(std::string stored_hash, std::string password, VerifyDone done) {
  auto pw = std::make_shared<std::string>(std::move(password));
  return submit([this, pw, stored_hash = std::move(stored_hash), done = std::move(done)]() mutable {
    bool match = verify_now(stored_hash, *pw);
    std::string renewed;  // the cost settings changed since this hash was made
    // Rehashing needs the right password, hence only after a match. If it fails, renewed stays
    // empty and the match stands.
    if (match && crypto_pwhash_str_needs_rehash(stored_hash.c_str(), ops_, size_t(mem_bytes_)) != 0)
      hash_now(*pw, &renewed);
    wipe(*pw);
    asio::post(loop_, [done = std::move(done), match, renewed = std::move(renewed)]() { done(match, renewed); });
  });
}
