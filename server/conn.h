// One client's TCP connection: cuts the byte stream into lines, queues output, and
// enforces the line-length and output-queue caps. It knows nothing of the commands.
// Lives in a shared_ptr; every callback runs on the event-loop thread.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "protocol.h"

// Anything a room can send lines to: a connection, or nothing for an ambient resident.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void send_line(const std::string& line) = 0;
  // A line the receiver can do without (chat): dropped rather than queued when the
  // receiver is already behind, so nobody else's talk can push it past its output cap.
  virtual void offer_line(const std::string& line) { send_line(line); }
};

class Conn;

class ConnHandler {
 public:
  virtual ~ConnHandler() = default;
  virtual void on_line(Conn& conn, proto::Fields& fields) = 0;
  // A line passed proto::MAX_LINE_BYTES: the handler says goodbye and closes.
  virtual void on_oversize(Conn& conn) = 0;
  // Called once, after the socket is closed, never from inside send_line or close.
  virtual void on_closed(Conn& conn) = 0;
  // For counting: a line taken into the output queue, and bytes the socket took.
  virtual void on_queued(Conn&, const std::string& /*line*/) {}
  virtual void on_written(Conn&, size_t /*bytes*/) {}
};

class Conn : public LineSink, public std::enable_shared_from_this<Conn> {
 public:
  Conn(asio::ip::tcp::socket socket, ConnHandler& handler, size_t max_output_bytes, uint64_t serial);
  void start();

  // Queued for writing; dropped once closing. Passing the output cap closes the connection.
  void send_line(const std::string& line) override;
  void offer_line(const std::string& line) override;  // dropped past half the output cap
  // Reads nothing more and closes when the queue is written (at most `grace` seconds).
  void close_after_flush(double grace = 3.0);
  void close_now(const char* reason);

  bool closing() const { return closing_; }
  const std::string& address() const { return address_; }  // remote IP as text
  const std::string& limit_key() const { return limit_key_; }  // what per-address limits count
  uint64_t serial() const { return serial_; }
  double last_received() const { return last_received_; }  // steady_seconds()
  double last_sent() const { return last_sent_; }
  size_t queued_bytes() const { return pending_.size() + inflight_.size(); }

 private:
  void read_more();
  void on_read(const std::error_code& ec, size_t n);
  void write_more();
  void finish();

  asio::ip::tcp::socket socket_;
  asio::steady_timer grace_timer_;
  ConnHandler& handler_;
  size_t max_output_;
  uint64_t serial_;
  std::string address_, limit_key_;
  char read_buf_[8192];
  std::string inbuf_;     // bytes after the last complete line
  std::string pending_;   // lines queued while a write is in flight
  std::string inflight_;  // the bytes of the current write
  bool writing_ = false, closing_ = false, finished_ = false;
  double last_received_ = 0, last_sent_ = 0;
};
