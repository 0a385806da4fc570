// The store on a thread of its own, so that the event loop never waits for the database:
// the loop hands over jobs (functions of the Store), the thread runs them one at a time in
// the order given, and each job's answer is posted back to the loop in that same order.
// While the connection is lost (PostgreSQL) jobs still run and fail at once, as the
// database's fault; between them the thread reconnects, at once and then after a pause
// that doubles from 0.25 s up to 5 s (a refused connection returns at once, an unreachable
// host takes libpq's connect timeout, during which jobs wait their turn).
// Lives as long as the world; the Store outlives it.
#pragma once

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Store;

class StoreWorker {
 public:
  StoreWorker(asio::io_context& loop, Store& store);
  ~StoreWorker();  // stop()

  // job(store) on the worker; done(answer) on the loop afterwards.
  template <class R>
  void ask(std::function<R(Store&)> job, std::function<void(R)> done) {
    asio::io_context& loop = loop_;
    submit([&loop, job = std::move(job), done = std::move(done)](Store& store) {
      auto answer = std::make_shared<R>(job(store));
      asio::post(loop, [done, answer] { done(std::move(*answer)); });
    });
  }
  // A job with no answer (a write whose failure the store logs).
  void tell(std::function<void(Store&)> job) { submit(std::move(job)); }
  // Runs the jobs already given (answers posted to a loop that may no longer run), then
  // ends the thread. Further jobs are dropped.
  void stop();

 private:
  void submit(std::function<void(Store&)> job);  // dropped once stopping
  void run();
  asio::io_context& loop_;
  Store& store_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void(Store&)>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};
