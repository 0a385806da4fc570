// One client's TCP connection: cuts the byte stream into lines, queues output, and
// enforces the line-length and output-queue caps. It knows nothing of the commands.
// Lives in a shared_ptr; every callback runs on the event-loop thread.
//
// Reading waits for the socket to be readable and then reads into one buffer shared by
// every connection of the loop, so an idle connection holds no read buffer; only a
// partial line is kept. Output queued while a handler runs goes out in one write after it
// (a tick's lines to one client are one send), and the queue's memory is given back once
// it is written. A line offered (chat) while nothing waits is written at once instead.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol.h"

// Anything a room can send lines to: a connection, or nothing for an ambient resident.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void send_line(const std::string& line) = 0;
  // A line the receiver can do without (chat): dropped rather than queued when the
  // receiver is already behind, so nobody else's talk can push it past its output cap.
  virtual void offer_line(const std::string& line) { send_line(line); }
  // Several whole lines, each ending in LF, taken as one piece.
  virtual void send_lines(std::string_view lines);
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
  virtual void on_queued(Conn&, std::string_view /*line*/) {}
  virtual void on_written(Conn&, size_t /*bytes*/) {}
};

class Conn : public LineSink, public std::enable_shared_from_this<Conn> {
 public:
  Conn(asio::ip::tcp::socket socket, ConnHandler& handler, size_t max_output_bytes, uint64_t serial);
  void start();

  // Queued for writing; dropped once closing. Passing the output cap closes the connection.
  void send_line(const std::string& line) override;
  void offer_line(const std::string& line) override;  // dropped past half the output cap
  void send_lines(std::string_view lines) override;
  // Reads nothing more and closes when the queue is written (at most `grace` seconds).
  void close_after_flush(double grace = 3.0);
  void close_now(const char* reason);

  bool closing() const { return closing_; }
  const std::string& address() const { return address_; }  // remote IP as text
  const std::string& limit_key() const { return limit_key_; }  // what per-address limits count
  uint64_t serial() const { return serial_; }
  double last_received() const { return last_received_; }  // steady_seconds()
  double last_sent() const { return last_sent_; }
  size_t queued_bytes() const { return out_.size() - out_sent_; }

 private:
  void wait_readable();
  void on_readable(const std::error_code& ec);
  void take_lines(const char* data, size_t n);  // cut and hand on the complete lines
  void queue(std::string_view bytes);
  void counted(std::string_view bytes);  // each line to the handler's on_queued
  bool nothing_waits() const;            // no output queued or being written, not closing
  void write_now(std::string_view bytes);
  // Appends to the output without counting it; false when that passed the cap and closed.
  bool queue_unsent(std::string_view bytes);
  void write_more();  // writes what the socket takes now; waits for it to take the rest
  void finish();

  asio::ip::tcp::socket socket_;
  asio::steady_timer grace_timer_;
  ConnHandler& handler_;
  size_t max_output_;
  uint64_t serial_;
  std::string address_, limit_key_;
  std::string inbuf_;     // bytes after the last complete line
  std::string out_;       // queued output; out_sent_ bytes of it are written
  size_t out_sent_ = 0;
  bool write_posted_ = false;  // a write_more is due once the running handler returns
  bool writing_ = false;       // waiting for the socket to take more
  bool closing_ = false, finished_ = false;
  double last_received_ = 0, last_sent_ = 0;
};
