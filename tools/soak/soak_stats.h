// What the simulated crowd counts, shared by its threads: counters that the reporter
// takes and resets once an interval, the age of the snapshot entries the probes saw, and
// the texts of the first failures. Lives for the whole run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "simkit/stroll.h"

// Counted events; the names are the report's column heads.
enum SoakEvent {
  EV_SESSION,   // a connection greeted the server
  EV_REG,       // OK USER for a registration
  EV_LOGIN,     // OK USER for a password
  EV_TOKEN,     // OK USER for a token
  EV_LOGOUT,
  EV_SAY,       // a chat line that came back as CHAT
  EV_PICTURE,   // a picture fetched whole, size and checksum as announced
  EV_ADSEEN,
  EV_REFUSED,   // the server refused us for a limit (ERR ratelimit, CHATERR, BYE busy or flood)
  EV_LATE,      // an answer that came more than LATE_SECONDS after its question
  EV_FAILURE,   // anything else that went wrong for a client
  EV_COUNT
};

struct SoakTotals {
  long long events[EV_COUNT] = {};
  double p99_ms = 0;
  long long ages = 0;  // snapshot entries measured
};

class SoakStats {
 public:
  void count(SoakEvent e) { events_[e].fetch_add(1, std::memory_order_relaxed); }
  void fail(const std::string& what);  // EV_FAILURE, and the text kept among the first few
  void add_age(int ms);                // 0..STAMP_RANGE-1
  SoakTotals take();                   // since the last take
  std::vector<std::string> failures() const;

  std::atomic<int> online{0};  // connections open now

 private:
  std::array<std::atomic<long long>, EV_COUNT> events_{};
  std::array<std::atomic<uint32_t>, simkit::STAMP_RANGE> ages_{};
  mutable std::mutex lock_;
  std::vector<std::string> failures_;  // the first MAX_KEPT
};
