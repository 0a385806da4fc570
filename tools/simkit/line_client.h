// One simulated client's connection to the world server: lines out through a queue that
// is written one batch at a time, lines in cut at LF. Lives in a shared_ptr; every call
// and callback runs on the thread that runs its io_context.
#pragma once

#include <asio.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "protocol.h"

namespace simkit {

// Before opening many connections: the descriptor limit raised to its hard maximum, and
// SIGPIPE ignored (a peer that hung up is an error code, not the end of the process).
void prepare_process();

class LineClient : public std::enable_shared_from_this<LineClient> {
 public:
  explicit LineClient(asio::io_context& io) : socket_(io) {}
  virtual ~LineClient() = default;

  // From `source` (an address on lo standing for another machine; unspecified: any) to
  // `to`. on_connected or on_dropped follows.
  void connect(const asio::ip::tcp::endpoint& to, const asio::ip::address& source = {});
  void send(const std::string& line);  // dropped once the connection is gone
  void close();                        // at once; on_dropped is not called after it
  void close_after_flush();            // hang up once the queue is written
  bool open() const { return !dead_; }

 protected:
  virtual void on_connected() {}
  // Every complete line, without its LF; the default decodes it for on_line.
  virtual void on_raw_line(std::string_view raw) { on_line(proto::decode_line(raw)); }
  virtual void on_line(const proto::Fields&) {}
  virtual void on_bytes(size_t) {}  // each read
  // Once, when the connect fails or the connection ends by itself (EOF, a socket error).
  virtual void on_dropped(const std::error_code&) {}

 private:
  void read();
  void flush();
  void drop(const std::error_code& ec);

  asio::ip::tcp::socket socket_;
  bool dead_ = true, writing_ = false, hang_up_ = false;
  std::string in_, out_, inflight_;
  char buf_[16384];
};

}  // namespace simkit
