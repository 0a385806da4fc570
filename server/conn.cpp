#include "conn.h"

#include "addrkey.h"
#include "log.h"
#include "ratelimit.h"

Conn::Conn(asio::ip::tcp::socket socket, ConnHandler& handler, size_t max_output_bytes, uint64_t serial)
    : socket_(std::move(socket)), grace_timer_(socket_.get_executor()), handler_(handler),
      max_output_(max_output_bytes), serial_(serial) {
  std::error_code ec;
  auto remote = socket_.remote_endpoint(ec);
  address_ = ec ? std::string("?") : remote.address().to_string();
  limit_key_ = ec ? address_ : address_key(remote.address());
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  last_received_ = last_sent_ = steady_seconds();
}

void Conn::start() { read_more(); }

void Conn::read_more() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(read_buf_),
                          [self](const std::error_code& ec, size_t n) { self->on_read(ec, n); });
}

void Conn::on_read(const std::error_code& ec, size_t n) {
  if (finished_) return;
  if (ec) {
    close_now(ec == asio::error::eof ? "closed by peer" : ec.message().c_str());
    return;
  }
  last_received_ = steady_seconds();
  if (closing_) {  // saying goodbye: input is read and thrown away until the socket closes
    read_more();
    return;
  }
  inbuf_.append(read_buf_, n);
  size_t start = 0;
  for (;;) {
    size_t lf = inbuf_.find('\n', start);
    if (lf == std::string::npos) break;
    if (lf - start > proto::MAX_LINE_BYTES) break;
    proto::Fields fields = proto::decode_line(std::string_view(inbuf_).substr(start, lf - start));
    start = lf + 1;
    handler_.on_line(*this, fields);
    if (closing_) return;  // the handler ended the session; later lines are not looked at
  }
  inbuf_.erase(0, start);
  size_t line_end = inbuf_.find('\n');
  if ((line_end == std::string::npos ? inbuf_.size() : line_end) > proto::MAX_LINE_BYTES) {
    inbuf_.clear();
    handler_.on_oversize(*this);
    if (closing_) return;
  }
  read_more();
}

void Conn::send_line(const std::string& line) {
  if (closing_) return;
  if (pending_.size() + inflight_.size() + line.size() > max_output_) {
    log_warn("#%llu %s: output queue passed %zu bytes, dropping", (unsigned long long)serial_,
             address_.c_str(), max_output_);
    close_now("output queue full");
    return;
  }
  pending_ += line;
  handler_.on_queued(*this, line);
  last_sent_ = steady_seconds();
  if (!writing_) write_more();
}

void Conn::offer_line(const std::string& line) {
  if (queued_bytes() + line.size() > max_output_ / 2) return;
  send_line(line);
}

void Conn::write_more() {
  if (pending_.empty()) {
    if (closing_) finish();
    return;
  }
  writing_ = true;
  inflight_.swap(pending_);
  pending_.clear();
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(inflight_), [self](const std::error_code& ec, size_t n) {
    self->writing_ = false;
    self->inflight_.clear();
    if (self->finished_) return;  // the handler may be gone
    self->handler_.on_written(*self, n);
    if (ec) {
      self->pending_.clear();
      self->close_now(ec.message().c_str());
      return;
    }
    self->write_more();
  });
}

void Conn::close_after_flush(double grace) {
  if (closing_) return;
  closing_ = true;
  auto self = shared_from_this();
  grace_timer_.expires_after(std::chrono::milliseconds(int(grace * 1000)));
  grace_timer_.async_wait([self](const std::error_code& ec) {
    if (!ec) self->finish();
  });
  if (!writing_) write_more();
}

void Conn::close_now(const char* reason) {
  if (finished_) return;
  log_debug("#%llu %s: closing (%s)", (unsigned long long)serial_, address_.c_str(), reason);
  closing_ = true;
  pending_.clear();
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
