#include "conn.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "addrkey.h"
#include "log.h"
#include "ratelimit.h"

// A peer whose host stops acknowledging (a cut line, a machine switched off) is dropped
// once what was sent to it has waited this long for an acknowledgement: the kernel ends
// the connection and the pending read fails. Something goes to every client at least every
// 25 s, so its figure leaves the hall within a minute, where the idle timeout alone would
// keep it there for 90 s, and beside its own new session once the client reconnects.
static const unsigned UNACKED_LIMIT_MS = 30000;
// The kernel keeps at most about this much of the output unsent: the rest waits in our
// queue, where a room's pacer can see that a reader is behind instead of seconds of
// snapshots piling up in the socket.
static const unsigned UNSENT_LIMIT_BYTES = 4096;

// Every connection of the loop reads into this, one at a time; what a read leaves of a
// line is copied into the connection's own inbuf_.
static thread_local char shared_read_buf[65536];

void LineSink::send_lines(std::string_view lines) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t lf = lines.find('\n', start);
    size_t end = lf == std::string_view::npos ? lines.size() : lf + 1;
    send_line(std::string(lines.substr(start, end - start)));
    start = end;
  }
}

Conn::Conn(asio::ip::tcp::socket socket, ConnHandler& handler, size_t max_output_bytes, uint64_t serial)
    : socket_(std::move(socket)), grace_timer_(socket_.get_executor()), handler_(handler),
      max_output_(max_output_bytes), serial_(serial) {
  std::error_code ec;
  auto remote = socket_.remote_endpoint(ec);
  address_ = ec ? std::string("?") : remote.address().to_string();
  limit_key_ = ec ? address_ : address_key(remote.address());
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  socket_.non_blocking(true, ec);
  setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &UNACKED_LIMIT_MS, sizeof UNACKED_LIMIT_MS);
  setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &UNSENT_LIMIT_BYTES, sizeof UNSENT_LIMIT_BYTES);
  last_received_ = last_sent_ = steady_seconds();
}

void Conn::start() { wait_readable(); }

void Conn::wait_readable() {
  auto self = shared_from_this();
  socket_.async_wait(asio::socket_base::wait_read, [self](const std::error_code& ec) { self->on_readable(ec); });
}

void Conn::on_readable(const std::error_code& ec) {
  if (finished_) return;
  if (ec) {
    close_now(ec.message().c_str());
    return;
  }
  // Until the socket has nothing more: a short read means it was emptied.
  for (;;) {
    std::error_code rec;
    size_t n = socket_.read_some(asio::buffer(shared_read_buf), rec);
    if (rec == asio::error::would_block || rec == asio::error::try_again) break;
    if (rec) {
      close_now(rec == asio::error::eof ? "closed by peer" : rec.message().c_str());
      return;
    }
    last_received_ = steady_seconds();
    // Saying goodbye: input is read and thrown away until the socket closes.
    if (!closing_) {
      take_lines(shared_read_buf, n);
      if (closing_) return;  // the handler ended the session; later lines are not looked at
    }
    if (n < sizeof shared_read_buf) break;
  }
  wait_readable();
}

void Conn::take_lines(const char* data, size_t n) {
  if (!inbuf_.empty()) inbuf_.append(data, n);
  std::string_view bytes = inbuf_.empty() ? std::string_view(data, n) : std::string_view(inbuf_);
  size_t start = 0;
  for (;;) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) break;
    if (lf - start > proto::MAX_LINE_BYTES) break;
    proto::Fields fields = proto::decode_line(bytes.substr(start, lf - start));
    start = lf + 1;
    handler_.on_line(*this, fields);
    if (closing_) return;
  }
  std::string_view rest = bytes.substr(start);
  size_t line_end = rest.find('\n');
  if ((line_end == std::string_view::npos ? rest.size() : line_end) > proto::MAX_LINE_BYTES) {
    std::string().swap(inbuf_);
    handler_.on_oversize(*this);
    return;
  }
  if (inbuf_.empty()) inbuf_.assign(rest);
  else if (rest.empty()) std::string().swap(inbuf_);
  else inbuf_.erase(0, start);
}

void Conn::send_line(const std::string& line) { queue(line); }

// A room hands over what it has for the receiver now in one piece (a tick's snapshot, a
// view's changes): nothing is likely to join it, so it is written at once.
void Conn::send_lines(std::string_view lines) {
  if (nothing_waits()) write_now(lines);
  else queue(lines);
}

void Conn::offer_line(const std::string& line) {
  if (queued_bytes() + line.size() > max_output_ / 2) return;
  if (nothing_waits()) write_now(line);
  else queue(line);
}

bool Conn::nothing_waits() const { return !closing_ && !writing_ && !write_posted_ && out_sent_ == out_.size(); }

// The bytes go to the socket now, with no queue, no allocation and no posted handler: a
// chat line to a thousand listeners, or a tick's snapshots, is then one pass of sends.
void Conn::write_now(std::string_view bytes) {
  std::error_code ec;
  size_t n = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) n = 0;
  else if (ec) return close_now(ec.message().c_str());
  counted(bytes);
  if (n) handler_.on_written(*this, n);
  if (n < bytes.size()) queue_unsent(bytes.substr(n));
}

void Conn::queue(std::string_view bytes) {
  if (closing_) return;
  if (!queue_unsent(bytes)) return;
  counted(bytes);
}

void Conn::counted(std::string_view bytes) {
  last_sent_ = steady_seconds();
  for (size_t start = 0; start < bytes.size();) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    handler_.on_queued(*this, bytes.substr(start, end - start));
    start = end;
  }
}

bool Conn::queue_unsent(std::string_view bytes) {
  if (queued_bytes() + bytes.size() > max_output_) {
    log_warn("#%llu %s: output queue passed %zu bytes, dropping", (unsigned long long)serial_,
             address_.c_str(), max_output_);
    close_now("output queue full");
    return false;
  }
  // Written bytes at the front are dropped before the queue grows past twice its content.
  if (out_sent_ > 0 && out_sent_ >= out_.size() / 2) {
    out_.erase(0, out_sent_);
    out_sent_ = 0;
  }
  out_.append(bytes);
  if (writing_ || write_posted_) return true;
  write_posted_ = true;
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self] {
    self->write_posted_ = false;
    self->write_more();
  });
  return true;
}

void Conn::write_more() {
  if (writing_ || finished_) return;
  while (out_sent_ < out_.size()) {
    std::error_code ec;
    size_t n = socket_.write_some(asio::buffer(out_.data() + out_sent_, out_.size() - out_sent_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      writing_ = true;
      auto self = shared_from_this();
      socket_.async_wait(asio::socket_base::wait_write, [self](const std::error_code& wec) {
        self->writing_ = false;
        if (self->finished_) return;  // the handler may be gone
        if (wec) return self->close_now(wec.message().c_str());
        self->write_more();
      });
      return;
    }
    if (ec) {
      close_now(ec.message().c_str());
      return;
    }
    out_sent_ += n;
    handler_.on_written(*this, n);
  }
  std::string().swap(out_);  // an idle connection keeps no output buffer
  out_sent_ = 0;
  if (closing_) finish();
}

void Conn::close_after_flush(double grace) {
  if (closing_) return;
  closing_ = true;
  auto self = shared_from_this();
  grace_timer_.expires_after(std::chrono::milliseconds(int(grace * 1000)));
  grace_timer_.async_wait([self](const std::error_code& ec) {
    if (!ec) self->finish();
  });
  write_more();
}

void Conn::close_now(const char* reason) {
  if (finished_) return;
  log_debug("#%llu %s: closing (%s)", (unsigned long long)serial_, address_.c_str(), reason);
  closing_ = true;
  out_.clear();
  out_sent_ = 0;
  finish();
}

void Conn::finish() {
  if (finished_) return;
  finished_ = true;
  closing_ = true;
  std::error_code ignored;
  grace_timer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // Posted, so that a room sending to this connection never sees it vanish mid-loop.
  auto self = shared_from_this();
  asio::post(socket_.get_executor(), [self] { self->handler_.on_closed(*self); });
}
