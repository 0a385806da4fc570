/*
 * Collects counts from several threads in atomics, which take() swaps for zero one by one, so that
 * an event arriving meanwhile goes into this interval or the next but is not lost.
 */
#include "soak_stats.h"

#include <cstdio>

static const size_t MAX_KEPT = 20;

void SoakStats::fail(const std::string& what) {
  count(EV_FAILURE);
  std::lock_guard<std::mutex> hold(lock_);
  if (failures_.size() >= MAX_KEPT) return;
  failures_.push_back(what);
  std::fprintf(stderr, "failure: %s\n", what.c_str());  // as it happens, beside the rows
}

void SoakStats::add_age(int ms) {
  if (ms >= 0 && ms < simkit::STAMP_RANGE) ages_[size_t(ms)].fetch_add(1, std::memory_order_relaxed);
}

SoakTotals SoakStats::take() {
  SoakTotals t;
  for (int e = 0; e < EV_COUNT; e++) t.events[e] = events_[size_t(e)].exchange(0);
  std::vector<uint32_t> bins(ages_.size());
  for (size_t i = 0; i < ages_.size(); i++) {
    bins[i] = ages_[i].exchange(0);
    t.ages += bins[i];
  }
  // Rounded up: of 200 entries the 198th is wanted, of 10 the 10th. The bin index where the
  // running sum reaches it is the age in ms.
  long long want = (t.ages * 99 + 99) / 100, seen = 0;  // the entry at the 99th percentile
  for (size_t i = 0; i < bins.size() && t.ages > 0; i++) {
    seen += bins[i];
    if (seen >= want) {
      t.p99_ms = double(i);
      break;
    }
  }
  return t;
}

std::vector<std::string> SoakStats::failures() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failures_;
}
