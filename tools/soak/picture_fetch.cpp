/*
 * Fetches one picture over HTTP and checks its size and checksum against what was announced.
 * start() arms a deadline, connects and sends the request; read_more() then collects bytes until
 * the host closes, and check() judges the whole answer. Each outcome goes through finish(), which
 * reports the first one and shuts down the rest.
 */
#include "picture_fetch.h"

#include "ads.h"

static const int FETCH_SECONDS = 30;
static const size_t HEAD_ROOM = 4096;  // bytes of status line and headers allowed

PictureFetch::PictureFetch(asio::io_context& io, PictureWanted want, Done done)
    : socket_(io), deadline_(io), want_(std::move(want)), done_(std::move(done)) {}

void PictureFetch::start(const asio::ip::tcp::endpoint& host, const asio::ip::address& source) {
  auto self = shared_from_this();
  std::error_code ec;
  socket_.open(host.protocol(), ec);
  if (!ec) socket_.bind(asio::ip::tcp::endpoint(source, 0), ec);
  if (ec) {
    // Posted so that the callback does not run inside start().
    asio::post(socket_.get_executor(), [self, ec] { self->finish({false, false, "socket: " + ec.message()}); });
    return;
  }
  deadline_.expires_after(std::chrono::seconds(FETCH_SECONDS));
  deadline_.async_wait([self](const std::error_code& ec) {
    // Cancelling the timer also runs this handler, with an error set, and that is no timeout.
    if (!ec) self->finish({false, false, "no whole answer within 30 s"});
  });
  // An HTTP/1.0 request without keep-alive lets the end of the stream mark the end of the answer.
  // The text is a member because it must outlive the asynchronous write.
  request_ = "GET " + want_.path + " HTTP/1.0\r\nHost: " + host.address().to_string() + "\r\n\r\n";
  socket_.async_connect(host, [self](const std::error_code& ec) {
    if (ec) return self->finish({false, false, "connect: " + ec.message()});
    asio::async_write(self->socket_, asio::buffer(self->request_), [self](const std::error_code& ec, size_t) {
      if (ec) return self->finish({false, true, "request: " + ec.message()});
      self->read_more();
    });
  });
}

void PictureFetch::read_more() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(buf_), [self](const std::error_code& ec, size_t n) {
    if (!ec) {
      self->answer_.append(self->buf_, n);
      // Bounds the memory used: a picture announced with 1000 bytes may bring at most 5096,
      // headers included, before the fetch fails.
      if (self->answer_.size() <= size_t(self->want_.size) + HEAD_ROOM) return self->read_more();
      return self->finish({false, false, "more bytes than announced"});
    }
    if (ec == asio::error::eof) return self->finish(self->check());
    self->finish({false, self->answer_.empty(), "read: " + ec.message()});
  });
}

PictureResult PictureFetch::check() const {
  if (answer_.empty()) return {false, true, "closed without an answer"};
  if (answer_.compare(0, 13, "HTTP/1.0 200 ") != 0) return {false, false, "answer " + answer_.substr(0, 40)};
  size_t body = answer_.find("\r\n\r\n");
  if (body == std::string::npos) return {false, false, "no end of the headers"};
  std::string bytes = answer_.substr(body + 4);
  if ((long long)bytes.size() != want_.size)
    return {false, false, want_.path + ": " + std::to_string(bytes.size()) + " bytes, " +
                              std::to_string(want_.size) + " announced"};
  if (ad_fnv1a32(bytes) != want_.checksum) return {false, false, want_.path + ": checksum differs"};
  return {true, false, ""};
}

void PictureFetch::finish(PictureResult r) {
  if (!done_) return;
  // Moved out first because cancel() clears done_. The callback runs last, when the socket and
  // timer are already shut down.
  Done done = std::move(done_);
  done_ = nullptr;
  cancel();
  done(r);
}

void PictureFetch::cancel() {
  // With done_ empty, the handlers that the next steps abort find nothing to report, so a caller
  // that cancels gets no result.
  done_ = nullptr;
  std::error_code ignored;
  deadline_.cancel();
  socket_.close(ignored);
}
