// What the server counts for Prometheus, and the listener that serves it in Prometheus's
// text format (version 0.0.4) on [metrics] bind:port, apart from the game and picture
// ports. Off when port is 0. The world calls the count_ and observe_ operations from the
// event loop; the gauges (who is online where) are asked of it at each scrape.
// Lives as long as the world.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Cumulative buckets, upper bounds in seconds.
struct Histogram {
  explicit Histogram(std::vector<double> bounds) : bounds(std::move(bounds)), counts(this->bounds.size()) {}
  void observe(double seconds);
  std::vector<double> bounds;
  std::vector<uint64_t> counts;  // per bound, not yet cumulative
  uint64_t count = 0;
  double sum = 0;
};

// The scrape-time state the world reports.
struct MetricsGauges {
  size_t connections = 0;                                // open sockets, greeting or not
  std::map<std::pair<std::string, std::string>, size_t> online;  // (room, kind) -> users
  size_t password_hash_queue = 0;                        // waiting for or being hashed
};

class Metrics {
 public:
  Metrics(asio::io_context& loop, std::function<MetricsGauges()> gauges);
  ~Metrics();
  // Listens on bind:port (port 0: any free one); false with a message.
  bool start(const std::string& bind, int port, std::string* error);
  unsigned short port() const;  // 0: not listening
  void stop();                  // no more scrapes: the loop may run dry and end

  void count_connection() { connections_++; }
  void count_received(const std::string& type) { received_[type]++; }
  void count_sent(std::string_view line);  // by its command word
  void count_bytes(size_t n) { bytes_sent_ += n; }
  void count_sign_in(const char* method, const char* result) { sign_ins_[{method, result}]++; }
  void count_refusal(const char* kind) { refusals_[kind]++; }
  void count_ad_view(uint32_t ad_id) { ad_views_[ad_id]++; }
  void observe_tick(double seconds) { tick_.observe(seconds); }
  void observe_snapshot_age(double seconds) { snapshot_age_.observe(seconds); }
  void count_snapshot_entries(size_t n) { snapshot_entries_ += n; }
  void observe_db_call(const char* op, double seconds);  // op: "read" or "write"

  std::string exposition() const;  // the scrape body

 private:
  void accept_next();
  asio::io_context& loop_;
  std::function<MetricsGauges()> gauges_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::shared_ptr<int> open_scrapes_ = std::make_shared<int>(0);  // outlives us in pending handlers

  uint64_t connections_ = 0, bytes_sent_ = 0, snapshot_entries_ = 0;
  std::map<std::string, uint64_t> received_, sent_;
  std::map<std::pair<std::string, std::string>, uint64_t> sign_ins_;  // (method, result)
  std::map<std::string, uint64_t> refusals_;
  std::map<uint32_t, uint64_t> ad_views_;
  Histogram tick_{{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1}};
  Histogram snapshot_age_{{0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5}};
  std::map<std::string, Histogram> db_calls_;  // by op
};
