/*
 * Runs queued jobs against the store on one background thread. submit() appends under the mutex
 * and wakes run(), which takes jobs from the front and lets go of the mutex while a job or a
 * reconnection runs, so callers do not wait for the database. stop() sets a flag and joins; run()
 * returns only when the queue is empty.
 */
#include "store_worker.h"

#include <algorithm>
#include <chrono>

#include "store.h"

using Clock = std::chrono::steady_clock;

// Pauses between attempts to reconnect, seconds.
static const double FIRST_PAUSE = 0.25, LONGEST_PAUSE = 5;

StoreWorker::StoreWorker(asio::io_context& loop, Store& store) : loop_(loop), store_(store) {
  // thread_ is declared last in the class, so the queue, mutex and flag exist before run() touches
  // them.
  thread_ = std::thread([this] { run(); });
}

StoreWorker::~StoreWorker() { stop(); }

void StoreWorker::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StoreWorker::submit(std::function<void(Store&)> job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

// The store is touched by this thread only; lock_ guards the queue alone.
void StoreWorker::run() {
  double pause = FIRST_PAUSE;
  Clock::time_point retry_at{};  // the next reconnection attempt, while lost
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    bool lost = store_.lost();
    if (lost && !stopping_ && Clock::now() >= retry_at) {
      hold.unlock();
      bool back = store_.reconnect();
      hold.lock();
      if (back) {
        pause = FIRST_PAUSE;
      } else {
        // Failures in a row wait 0.25, 0.5, 1, 2, 4, then 5 seconds.
        retry_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause));
        pause = std::min(pause * 2, LONGEST_PAUSE);
      }
      continue;
    }
    if (jobs_.empty()) {
      if (stopping_) return;
      if (lost) wake_.wait_until(hold, retry_at);
      else wake_.wait(hold);
      continue;
    }
    std::function<void(Store&)> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked, so that submit() can be called meanwhile, even by the job itself.
    hold.unlock();
    job(store_);
    hold.lock();
  }
}
