/*
 * Runs a share of the clients on one io_context, paced by a single timer that ramp_step() and then
 * churn_step() re-arm. Clients are started and ended on that thread only, which is why stop()
 * posts its work there.
 */
#include "soak_crowd.h"

static const int PROBE_EVERY = 10;

Crowd::Crowd(const SoakSetup& setup, int first_slot, int slots, double ramp_per_second, double churn_per_second,
             unsigned seed)
    : setup_(setup), rng_(seed), ramp_period_(1 / ramp_per_second), churn_period_(1 / churn_per_second),
      people_(size_t(slots)), clients_(size_t(slots)) {
  for (int i = 0; i < slots; i++) people_[size_t(i)].slot = first_slot + i;
}

void Crowd::run() {
  timer_.expires_after(std::chrono::seconds(0));
  arm(0, &Crowd::ramp_step);
  io_.run();
}

void Crowd::arm(double period, void (Crowd::*step)()) {
  // Counted from the previous expiry, not from now, so a late step does not slow the rate: at 20 a
  // second the steps fall due 50 ms apart.
  timer_.expires_at(timer_.expiry() + std::chrono::microseconds(int64_t(period * 1e6)));
  timer_.async_wait([this, step](const std::error_code& ec) {
    if (!ec && !stopped_) (this->*step)();
  });
}

void Crowd::begin_life(int index) {
  Person& p = people_[size_t(index)];
  person_next_life(p, setup_.nick_prefix, rng_);
  auto c = std::make_shared<SoakClient>(io_, setup_, p, rng_, p.slot % PROBE_EVERY == 0);
  clients_[size_t(index)] = c;
  c->start();
  oldest_first_.push_back(index);
}

void Crowd::ramp_step() {
  begin_life(started_++);
  if (started_ < int(people_.size())) arm(ramp_period_, &Crowd::ramp_step);
  else arm(churn_period_, &Crowd::churn_step);
}

void Crowd::churn_step() {
  int index = oldest_first_.front();
  oldest_first_.pop_front();
  clients_[size_t(index)]->leave();
  begin_life(index);
  arm(churn_period_, &Crowd::churn_step);
}

void Crowd::stop() {
  asio::post(io_, [this] {
    stopped_ = true;
    timer_.cancel();
    for (auto& c : clients_)
      if (c) c->leave();
    clients_.clear();
    // With the work guard gone, run() returns once the remaining handlers are done.
    work_.reset();
  });
}
