// Token buckets: a burst of `capacity` actions, then one more every `refill_seconds`.
// Times are steady-clock seconds passed in by the caller, so tests can drive them.
#pragma once

#include <string>
#include <unordered_map>

double steady_seconds();  // monotonic clock, seconds since an arbitrary start

class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(double capacity, double refill_seconds, double now);
  bool take(double now, double cost = 1.0);  // false (nothing taken) when empty
  void give_back(double now, double cost = 1.0);  // undoes a take, never above capacity
  bool full(double now) const;

 private:
  double level(double now) const;
  double capacity_ = 1, refill_ = 1, tokens_ = 1, stamp_ = 0;
};

// One bucket per key (an address, a nick); buckets that filled up again are forgotten.
class KeyedLimiter {
 public:
  KeyedLimiter(double capacity, double refill_seconds) : capacity_(capacity), refill_(refill_seconds) {}
  bool take(const std::string& key, double now);
  bool allowed(const std::string& key, double now) const;  // would take() succeed?
  void give_back(const std::string& key, double now);       // undoes a take()
  void prune(double now);
  size_t size() const { return buckets_.size(); }

 private:
  double capacity_, refill_;
  std::unordered_map<std::string, TokenBucket> buckets_;
};
