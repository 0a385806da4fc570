/*
 * Implements token buckets that refill by calculation from the time passed since their last
 * change, so no timer is needed, and a table of them by key.
 */
#include "ratelimit.h"

#include <algorithm>
#include <chrono>

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TokenBucket::TokenBucket(double capacity, double refill_seconds, double now)
    : capacity_(capacity), refill_(refill_seconds), tokens_(capacity), stamp_(now) {}

// With capacity 5 and refill 10, an empty bucket holds 2.5 tokens after 25 s. A time before stamp_
// adds nothing.
double TokenBucket::level(double now) const {
  double t = tokens_ + std::max(0.0, now - stamp_) / refill_;
  return std::min(capacity_, t);
}

bool TokenBucket::take(double now, double cost) {
  double t = level(now);
  // The refill is booked even when the take fails; stamp_ and tokens_ must move together or the
  // same seconds would count twice.
  stamp_ = std::max(stamp_, now);
  tokens_ = t;
  if (t < cost) return false;
  tokens_ = t - cost;
  return true;
}

void TokenBucket::give_back(double now, double cost) {
  tokens_ = std::min(capacity_, level(now) + cost);
  stamp_ = std::max(stamp_, now);
}

bool TokenBucket::full(double now) const { return level(now) >= capacity_; }

bool KeyedLimiter::take(const std::string& key, double now) {
  auto it = buckets_.find(key);
  if (it == buckets_.end()) it = buckets_.emplace(key, TokenBucket(capacity_, refill_, now)).first;
  return it->second.take(now);
}

bool KeyedLimiter::allowed(const std::string& key, double now) const {
  auto it = buckets_.find(key);
  if (it == buckets_.end()) return true;
  TokenBucket probe = it->second;
  return probe.take(now);
}

void KeyedLimiter::give_back(const std::string& key, double now) {
  auto it = buckets_.find(key);
  if (it != buckets_.end()) it->second.give_back(now);
}

void KeyedLimiter::prune(double now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    // A full bucket behaves like a new one, so dropping it changes no answer.
    if (it->second.full(now)) it = buckets_.erase(it);
    else ++it;
  }
}
