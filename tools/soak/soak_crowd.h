// A share of the simulated people, played on one thread with an event loop of its own.
// It fills its share at the ramp rate, then at its share of the churn rate ends its
// oldest connection and starts that person's next one, so that the share stays full
// while people come and go. Each client of every tenth slot is also a probe.
#pragma once

#include <asio.hpp>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "soak_client.h"

class Crowd {
 public:
  Crowd(const SoakSetup& setup, int first_slot, int slots, double ramp_per_second, double churn_per_second,
        unsigned seed);
  void run();   // on the crowd's own thread; returns after stop()
  void stop();  // from any thread: every connection hangs up and run() returns

 private:
  void arm(double period, void (Crowd::*step)());
  void ramp_step();
  void churn_step();
  void begin_life(int index);

  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  asio::steady_timer timer_{io_};
  const SoakSetup& setup_;
  std::mt19937 rng_;
  double ramp_period_, churn_period_;
  std::vector<Person> people_;
  std::vector<std::shared_ptr<SoakClient>> clients_;  // the current connection of each person
  std::deque<int> oldest_first_;                      // indices into people_, by when they came
  int started_ = 0;
  bool stopped_ = false;  // a step already due when stop() came must not run
};
