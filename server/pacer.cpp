#include "pacer.h"

#include <charconv>

#include "log.h"
#include "protocol.h"

static bool starts_with(const std::string& line, std::string_view word) {
  return line.compare(0, word.size(), word) == 0;
}

// The number that opens text ("12 340 -85 0 1", or "12\t..."); false when there is none.
static bool leading_id(std::string_view text, long* id) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), *id);
  return r.ec == std::errc() && r.ptr != text.data();
}

SnapshotPacer::SnapshotPacer(asio::io_context& loop, std::shared_ptr<Conn> conn)
    : conn_(std::move(conn)), timer_(loop) {}

void SnapshotPacer::send_line(const std::string& line) {
  if (starts_with(line, "S\t")) {
    if (held_.empty() && !behind()) {
      conn_->send_line(line);
      return;
    }
    if (!logged_) {
      logged_ = true;
      log_info("#%llu %s: reads slower than its snapshots come, sending fewer",
               (unsigned long long)conn_->serial(), conn_->address().c_str());
    }
    hold(line);
    if (behind()) recheck_later();
    else release();
    return;
  }
  if (!held_.empty()) {
    if (starts_with(line, "JOINED\t")) held_.clear();  // another room: the client empties its table
    else if (starts_with(line, "ENTER\t") || starts_with(line, "LEAVE\t")) forget(line);
  }
  conn_->send_line(line);
}

void SnapshotPacer::send_lines(std::string_view lines) {
  if (held_.empty() && !behind()) return conn_->send_lines(lines);  // in one piece, as the room made it
  LineSink::send_lines(lines);
}

void SnapshotPacer::offer_line(const std::string& line) { conn_->offer_line(line); }

// "S\ttime\tentry\tentry...\n": each entry replaces the figure's held one.
void SnapshotPacer::hold(const std::string& line) {
  size_t end = line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0);
  size_t tab = line.find('\t', 2);
  if (tab == std::string::npos || tab > end) tab = end;
  newest_time_ = line.substr(2, tab - 2);  // server time only grows
  while (tab < end) {
    size_t next = line.find('\t', tab + 1);
    if (next == std::string::npos || next > end) next = end;
    std::string_view entry(line.data() + tab + 1, next - tab - 1);
    long id;
    if (leading_id(entry, &id)) held_[id] = std::string(entry);
    tab = next;
  }
}

void SnapshotPacer::forget(const std::string& line) {
  size_t tab = line.find('\t');
  long id;
  if (leading_id(std::string_view(line).substr(tab + 1), &id)) held_.erase(id);
}

void SnapshotPacer::release() {
  std::string out;
  int n = 0;
  for (const auto& [id, entry] : held_) {
    if (n == 0) out = "S\t" + newest_time_;
    out += '\t';
    out += entry;
    if (++n == proto::S_ENTRIES_PER_LINE) {
      conn_->send_line(out + '\n');
      n = 0;
    }
  }
  if (n) conn_->send_line(out + '\n');
  held_.clear();
}

// Held entries wait for the connection even when no new snapshot comes to push them out
// (everyone in view has stopped): the figures' last places must still arrive.
void SnapshotPacer::recheck_later() {
  if (timer_armed_) return;
  timer_armed_ = true;
  timer_.expires_after(std::chrono::milliseconds(RECHECK_MS));
  std::weak_ptr<SnapshotPacer> weak = shared_from_this();
  timer_.async_wait([weak](const std::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->timer_armed_ = false;
    if (self->held_.empty() || self->conn_->closing()) return;
    if (self->behind()) self->recheck_later();
    else self->release();
  });
}
