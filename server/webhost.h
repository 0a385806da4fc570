// The web host for the advertisement pictures: HTTP/1.0 GET (and HEAD) of exactly the
// paths the ad board announces, answered from memory with 200, Content-Length and the
// bytes; 404 for every other target, 405 for other methods, 400 for a malformed request.
// A request never becomes a file name, so no target can reach outside the pictures.
// One request per connection. Slow or idle peers are closed: the request head must
// arrive within the request timeout and fit max_request_bytes; a reader that takes
// nothing for the send timeout is dropped; connections are capped in total and per
// address. Runs on the world server's event loop.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct WebLimits {
  int max_connections = 64;
  int max_connections_per_address = 8;
  double request_timeout = 10;   // seconds for the whole request head
  double send_timeout = 30;      // seconds without progress while sending
  size_t max_request_bytes = 8192;
};

class WebHost {
 public:
  using Files = std::unordered_map<std::string, std::shared_ptr<const std::string>>;
  WebHost(asio::io_context& loop, WebLimits limits);
  ~WebHost();
  // Listens on bind:port (0: any free port; see port()). False with a message.
  bool start(const std::string& bind, int port, std::string* error);
  void stop();  // closes the listener and every connection
  void publish(Files files);  // what GET may return from now on
  unsigned short port() const { return port_; }
  bool running() const { return running_; }
  size_t open_connections() const { return open_; }
  uint64_t served() const { return served_; }  // 200 answers so far

  struct Conn;  // one connection, in webhost.cpp

 private:
  void accept_next();
  void admit(asio::ip::tcp::socket socket);  // a new connection: served, or closed over the limits
  void forget(Conn* c);  // a connection closed
  asio::io_context& loop_;
  WebLimits limits_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<const Files> files_;
  std::unordered_map<std::string, int> per_address_;
  std::unordered_map<Conn*, std::weak_ptr<Conn>> conns_;
  unsigned short port_ = 0;
  bool running_ = false;
  size_t open_ = 0;
  uint64_t served_ = 0, serial_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // expires with the host
};

// ---- the request and response texts, on their own for the tests ----

struct HttpRequest {
  std::string method, target, version;
};
// The end of the request head (after the blank line; a bare LF LF is accepted too), or
// std::string_view::npos while incomplete.
size_t http_head_end(std::string_view data);
// The request line of a complete head: "METHOD SP target SP HTTP/1.x". False: malformed.
bool http_parse_request_line(std::string_view head, HttpRequest* out);
// The status a request gets (200, 400, 404, 405) and, for 200, the body from files.
int http_route(const HttpRequest& req, const WebHost::Files& files, std::shared_ptr<const std::string>* body);
// "HTTP/1.0 <status> <reason>" with Content-Type, Content-Length and Connection: close.
std::string http_response_head(int status, size_t content_length);
