// Limits that outlive a connection: a client that hangs up and greets again keeps the
// allowance it had. Greetings and new guest ids are counted per address; advertisement
// views per identity (a guest id or an account) and per address. Chat keeps its own
// per-identity and per-address buckets in ChatPolicy. Lives as long as the World.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "ratelimit.h"

constexpr int VIEWS_PER_ADDRESS = 4;  // identities whose view of one showing counts, per address

// "u:<account>" or "g:<guest id>": the key the chat and view limits follow across sessions.
std::string quota_identity(int64_t account, const std::string& guest_id);

class Quotas {
 public:
  // Greetings and new guest ids per address: a burst, then one more every refill seconds.
  Quotas(double greet_burst, double greet_refill, double new_guest_burst, double new_guest_refill)
      : greetings_(greet_burst, greet_refill), new_guests_(new_guest_burst, new_guest_refill) {}
  bool greet(const std::string& address, double now);      // false: BYE, greet later
  bool new_guest(const std::string& address, double now);  // false: this guest id is not stored
  // One view of the ad on a slot at its serial, once per identity and by at most
  // VIEWS_PER_ADDRESS identities of one address; true when it counts.
  bool count_view(const std::string& identity, const std::string& address, const std::string& slot, uint32_t ad_id,
                  uint32_t serial, double now);
  void prune(double now);  // about once a minute

 private:
  struct Showing {
    uint32_t ad_id = 0, serial = 0;
    int views = 0;
    double stamp = 0;
  };
  KeyedLimiter greetings_, new_guests_;
  // The last showing counted per "identity slot" and per "address slot".
  std::unordered_map<std::string, Showing> by_identity_, by_address_;
};
