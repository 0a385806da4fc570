// One advertisement picture fetched from the web host as the client's fetcher does it
// (HTTP/1.0 GET, read to the end), and checked against what the AD line announced.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct PictureWanted {
  std::string path;
  long long size = 0;
  uint32_t checksum = 0;
};

// ok: the body had the announced size and checksum. Otherwise `why` says what was wrong;
// refused: the host closed without answering (its connection limits).
struct PictureResult {
  bool ok = false, refused = false;
  std::string why;
};

class PictureFetch : public std::enable_shared_from_this<PictureFetch> {
 public:
  using Done = std::function<void(const PictureResult&)>;
  PictureFetch(asio::io_context& io, PictureWanted want, Done done);
  // From `source` (an address on lo) to the web host; `done` is called once, unless
  // cancel() came first.
  void start(const asio::ip::tcp::endpoint& host, const asio::ip::address& source);
  void cancel();

 private:
  void read_more();
  void finish(PictureResult r);
  PictureResult check() const;

  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;
  PictureWanted want_;
  Done done_;
  std::string request_, answer_;
  char buf_[65536];
};
