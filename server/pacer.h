// Snapshots for a reader slower than its hall: a session's sink between its room and its
// connection. While the connection is behind (more than BEHIND_BYTES wait to be written),
// the S lines meant for it are merged, the newest entry of each figure under the newest
// server time, instead of queued; once it has caught up they go out as one snapshot. A
// modem line in a busy hall then gets fewer, fresh snapshots instead of an ever older
// queue that ends at the output cap. Every other line passes straight through; an ENTER
// or LEAVE drops the figure's held entry (the line itself says where the figure is, or
// that it is gone). Lives as long as its session; event-loop thread only.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "conn.h"

class SnapshotPacer : public LineSink, public std::enable_shared_from_this<SnapshotPacer> {
 public:
  static constexpr size_t BEHIND_BYTES = 4096;
  static constexpr int RECHECK_MS = 100;  // while holding: how often to look whether it caught up

  SnapshotPacer(asio::io_context& loop, std::shared_ptr<Conn> conn);
  void send_line(const std::string& line) override;
  void send_lines(std::string_view lines) override;  // a room's S lines for one tick
  void offer_line(const std::string& line) override;
  size_t held() const { return held_.size(); }  // figures with an entry waiting

 private:
  bool behind() const { return conn_->queued_bytes() > BEHIND_BYTES; }
  void hold(const std::string& s_line);
  void forget(const std::string& line);  // the figure an ENTER or LEAVE names
  void release();                        // the held entries as S lines
  void recheck_later();

  std::shared_ptr<Conn> conn_;
  asio::steady_timer timer_;
  bool timer_armed_ = false, logged_ = false;
  std::string newest_time_;                     // field 1 of the newest S held
  std::unordered_map<long, std::string> held_;  // figure id -> "id x z heading flags"
};
