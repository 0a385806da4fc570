/*
 * Runs one line-based TCP connection on asio; each socket handler holds a shared_ptr, so the
 * object outlives its pending operation. A successful connect starts a read loop, while send()
 * queues text that flush() writes one batch at a time. dead_ ties the paths together: it is true
 * until the connect succeeds and again after drop() or close(), and it silences sends and late
 * errors.
 */
#include "line_client.h"

#include <signal.h>
#include <sys/resource.h>

namespace simkit {

void prepare_process() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

void LineClient::connect(const asio::ip::tcp::endpoint& to, const asio::ip::address& source) {
  std::error_code ec;
  socket_.open(to.protocol(), ec);
  if (!ec && !source.is_unspecified()) socket_.bind(asio::ip::tcp::endpoint(source, 0), ec);
  if (ec) {
    // Posted, so on_dropped runs from the event loop and not inside the caller's connect().
    asio::post(socket_.get_executor(), [self = shared_from_this(), ec] { self->on_dropped(ec); });
    return;
  }
  auto self = shared_from_this();
  socket_.async_connect(to, [self](const std::error_code& ec) {
    if (ec) {
      // close() during a pending connect aborts it, and that must not reach on_dropped.
      if (ec != asio::error::operation_aborted) self->on_dropped(ec);
      return;
    }
    std::error_code ignored;
    self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    self->dead_ = false;
    self->on_connected();
    self->read();
  });
}

void LineClient::send(const std::string& line) {
  if (dead_ || hang_up_) return;
  out_ += line;
  flush();
}

void LineClient::flush() {
  if (writing_ || dead_) return;
  if (out_.empty()) {
    if (hang_up_) close();
    return;
  }
  writing_ = true;
  // The buffer being written must stay unchanged until the handler runs, so new lines gather in
  // out_ meanwhile.
  inflight_.swap(out_);
  out_.clear();
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(inflight_), [self](const std::error_code& ec, size_t) {
    self->writing_ = false;
    self->inflight_.clear();
    if (ec) return self->drop(ec);
    self->flush();
  });
}

void LineClient::read() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(buf_), [self](const std::error_code& ec, size_t n) {
    if (ec) return self->drop(ec);
    self->on_bytes(n);
    self->in_.append(self->buf_, n);
    size_t start = 0, lf;
    // A handler may call close(), hence the test before each line. "ab\ncd" delivers "ab" and
    // keeps "cd" for the next read.
    while (!self->dead_ && (lf = self->in_.find('\n', start)) != std::string::npos) {
      self->on_raw_line(std::string_view(self->in_).substr(start, lf - start));
      start = lf + 1;
    }
    if (self->dead_) return;  // a handler hung up
    self->in_.erase(0, start);
    self->read();
  });
}

void LineClient::drop(const std::error_code& ec) {
  if (dead_) return;
  dead_ = true;
  std::error_code ignored;
  socket_.close(ignored);
  on_dropped(ec);
}

void LineClient::close() {
  dead_ = true;
  std::error_code ignored;
  socket_.close(ignored);
}

void LineClient::close_after_flush() {
  hang_up_ = true;
  flush();
}

}  // namespace simkit
