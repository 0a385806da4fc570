// Sections: the request and response texts; one connection; the listener.
#include "webhost.h"

#include <algorithm>

#include "accept.h"
#include "addrkey.h"
#include "log.h"

static const size_t SEND_CHUNK = 65536;   // bytes offered per write
static const double LINGER_SECONDS = 2;   // after the answer: waiting for the peer to hang up

// ---- the request and response texts ----

size_t http_head_end(std::string_view d) {
  // Looks at line feeds only, so both line endings work. In "GET / HTTP/1.0\r\n\r\n" the first LF
  // is at 15 and CR LF follows, giving 18, the length of the whole head.
  for (size_t i = 0; i < d.size(); i++) {
    if (d[i] != '\n') continue;
    if (i + 1 < d.size() && d[i + 1] == '\n') return i + 2;
    if (i + 2 < d.size() && d[i + 1] == '\r' && d[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

static bool is_token_char(unsigned char c) {
  static const char* extra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::string_view(extra).find(char(c)) != std::string_view::npos);
}

// Reads the first line only; header fields are not looked at. out is written after every check has
// passed, so a false result leaves it untouched.
bool http_parse_request_line(std::string_view head, HttpRequest* out) {
  size_t lf = head.find('\n');
  std::string_view line = head.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t a = line.find(' ');
  // Without a first space b becomes npos too, so one test covers both missing spaces. A third
  // space is also refused.
  size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) return false;
  std::string_view method = line.substr(0, a), target = line.substr(a + 1, b - a - 1), version = line.substr(b + 1);
  if (method.empty() || target.empty()) return false;
  for (unsigned char c : method)
    if (!is_token_char(c)) return false;
  // The unsigned type matters: as negative chars, bytes from 0x80 up would fail this test, whereas
  // here they pass and are simply looked up.
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return false;
  if (version.size() != 8 || version.compare(0, 7, "HTTP/1.") != 0 || version[7] < '0' || version[7] > '9')
    return false;
  out->method = std::string(method);
  out->target = std::string(target);
  out->version = std::string(version);
  return true;
}

// The method is judged before the path, so a POST to an unknown path gets 405, not 404. On success
// body shares the published bytes without copying them; otherwise it is left alone.
int http_route(const HttpRequest& req, const WebHost::Files& files, std::shared_ptr<const std::string>* body) {
  if (req.method != "GET" && req.method != "HEAD") return 405;
  // Only the exact announced paths: the target is a key into memory, never a file name,
  // so "..", "%2e%2e", "//" and the like simply are not there.
  auto it = files.find(req.target);
  if (it == files.end()) return 404;
  *body = it->second;
  return 200;
}

static const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

std::string http_response_head(int status, size_t content_length) {
  std::string h = "HTTP/1.0 " + std::to_string(status) + " " + reason_of(status) + "\r\nServer: vintra-server\r\n";
  if (status == 200) {
    // The name is a hash of the content: it never changes under the same path.
    h += "Content-Type: application/octet-stream\r\nCache-Control: public, max-age=31536000, immutable\r\n";
  } else {
    h += "Content-Type: text/plain; charset=utf-8\r\n";
  }
  if (status == 405) h += "Allow: GET, HEAD\r\n";
  // For HEAD the caller passes the size of the body it leaves out, so the length is the one GET
  // would report.
  h += "Content-Length: " + std::to_string(content_length) + "\r\nConnection: close\r\n\r\n";
  return h;
}

// ---- one connection ----

struct WebHost::Conn : std::enable_shared_from_this<WebHost::Conn> {
  // Kept alive by its pending handlers, each of which holds a shared_ptr to it; the host has only
  // a weak one. It must therefore be created through make_shared, and is destroyed when the last
  // handler has gone.
  Conn(WebHost& h, asio::ip::tcp::socket s, std::string address, std::string key, uint64_t serial)
      : host(&h), socket(std::move(s)), timer(socket.get_executor()), address(std::move(address)),
        key(std::move(key)), serial(serial), files(h.files_), limits(h.limits_) {}

  WebHost* host;  // null once the host stopped
  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  std::string address, key;  // key: what the per-address cap counts
  uint64_t serial;
  std::shared_ptr<const Files> files;  // what was published when the connection came
  WebLimits limits;
  std::string in, head;
  std::shared_ptr<const std::string> body;
  size_t head_sent = 0, body_sent = 0;
  char buf[4096];
  bool closed = false;

  // Sets the one deadline of the connection. A new expiry cancels the wait before it, whose
  // handler then gets an error and returns. why is kept as a bare pointer, so it must be a string
  // literal or live as long.
  void arm(double seconds, const char* why) {
    auto self = shared_from_this();
    timer.expires_after(std::chrono::milliseconds(int64_t(seconds * 1000)));
    timer.async_wait([self, why](const std::error_code& ec) {
      if (ec) return;
      log_debug("web #%llu %s: %s, closing", (unsigned long long)self->serial, self->address.c_str(), why);
      self->close();
    });
  }

  void start() {
    // Armed once, not per read: a peer that sends one byte at a time gains no extra time.
    arm(limits.request_timeout, "no complete request in time");
    read_more();
  }

  void read_more() {
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(buf), [self](const std::error_code& ec, size_t n) {
      // close() may have run while this completion was queued; nothing may start on the socket
      // after that.
      if (self->closed) return;
      if (ec) return self->close();
      self->in.append(self->buf, n);
      self->on_data();
    });
  }

  // Runs after each read and searches the collected input again from the start, which stays cheap
  // because the input is capped. It ends in another read or in exactly one answer.
  void on_data() {
    size_t end = http_head_end(in);
    // While the head is incomplete everything received counts; once complete only the head does. A
    // head of 8000 bytes with extra data behind it thus passes a limit of 8192.
    if (end == std::string_view::npos ? in.size() > limits.max_request_bytes : end > limits.max_request_bytes) {
      log_info("web #%llu %s: request head over %zu bytes, refused", (unsigned long long)serial, address.c_str(),
               limits.max_request_bytes);
      return answer(431, nullptr, false);
    }
    if (end == std::string_view::npos) return read_more();
    HttpRequest req;
    if (!http_parse_request_line(std::string_view(in).substr(0, end), &req)) {
      log_debug("web #%llu %s: malformed request", (unsigned long long)serial, address.c_str());
      return answer(400, nullptr, false);
    }
    std::shared_ptr<const std::string> found;
    int status = http_route(req, *files, &found);
    log_debug("web #%llu %s: %s %s -> %d", (unsigned long long)serial, address.c_str(),
              log_field(req.method, 16).c_str(), log_field(req.target, 100).c_str(), status);
    // Counted when the answer is decided, before any of it is sent, and for HEAD too.
    if (status == 200 && host) host->served_++;
    answer(status, found, req.method == "HEAD");
  }

  // A null content selects the short text for the status. The length is taken from content before
  // it is moved into body; for HEAD body stays null, and write_more() then sends the head alone.
  void answer(int status, std::shared_ptr<const std::string> content, bool head_only) {
    static const std::string texts[] = {"400 Bad Request\n", "404 Not Found\n", "405 Method Not Allowed\n",
                                        "431 Request Header Fields Too Large\n"};
    if (!content) {
      int i = status == 400 ? 0 : status == 404 ? 1 : status == 405 ? 2 : 3;
      content = std::shared_ptr<const std::string>(std::shared_ptr<void>(), &texts[i]);  // static, not owned
    }
    head = http_response_head(status, content->size());
    if (!head_only) body = std::move(content);
    write_more();
  }

  // Offers what is left of the head and then of the body, up to SEND_CHUNK bytes together, and
  // calls itself again after each partial write. The buffers point into head and body, which must
  // not change while a write is pending; self keeps them alive.
  void write_more() {
    std::vector<asio::const_buffer> parts;
    size_t room = SEND_CHUNK;
    if (head_sent < head.size()) {
      size_t n = std::min(room, head.size() - head_sent);
      parts.push_back(asio::buffer(head.data() + head_sent, n));
      room -= n;
    }
    if (body && room > 0 && body_sent < body->size())
      parts.push_back(asio::buffer(body->data() + body_sent, std::min(room, body->size() - body_sent)));
    if (parts.empty()) return linger();
    // Each write ends as soon as the reader took anything, so the timeout measures time
    // without progress: a slow reader that keeps reading gets the whole picture.
    arm(limits.send_timeout, "the reader took nothing in time");
    auto self = shared_from_this();
    socket.async_write_some(parts, [self](const std::error_code& ec, size_t n) {
      if (self->closed) return;
      if (ec) return self->close();
      // Bytes taken count for the head first. With a head of 200 and 1000 bytes taken, head_sent
      // becomes 200 and body_sent 800, where the next write begins.
      size_t to_head = std::min(n, self->head.size() - self->head_sent);
      self->head_sent += to_head;
      self->body_sent += n - to_head;
      self->write_more();
    });
  }

  // The answer is out: our side is shut, and what the peer still sends is read and
  // dropped until it hangs up, so that unread input does not reset the connection
  // before the peer has read the answer.
  void linger() {
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Not renewed by drain(), so a peer that goes on sending is still cut off after this time.
    arm(LINGER_SECONDS, "linger over");
    drain();
  }

  // Can reuse buf, because read_more() is not called again once an answer has begun.
  void drain() {
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(buf), [self](const std::error_code& ec, size_t) {
      if (self->closed) return;
      if (ec) return self->close();
      self->drain();
    });
  }

  // May be called repeatedly, from a handler, the timer or the host. Cancelling the timer and
  // closing the socket makes the pending handlers finish, and they release their hold on the
  // object. host is cleared last, so that nothing later reaches a host that may be gone.
  void close() {
    if (closed) return;
    closed = true;
    std::error_code ignored;
    timer.cancel();
    socket.close(ignored);
    if (host) host->forget(this);
    host = nullptr;
  }
};

// ---- the listener ----

WebHost::WebHost(asio::io_context& loop, WebLimits limits)
    : loop_(loop), limits_(limits), acceptor_(loop), files_(std::make_shared<const Files>()) {}

WebHost::~WebHost() { stop(); }

bool WebHost::start(const std::string& bind, int port, std::string* error) {
  std::error_code ec;
  asio::ip::address address = asio::ip::make_address(bind, ec);
  if (ec) {
    *error = "bad bind address " + bind;
    return false;
  }
  asio::ip::tcp::endpoint endpoint(address, (unsigned short)port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so ec still holds the first failure when the
  // message is built.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + bind + ":" + std::to_string(port) + ": " + ec.message();
    std::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  // Read back from the socket, since with port 0 the system picks the number.
  port_ = acceptor_.local_endpoint(ec).port();
  running_ = true;
  accept_next();
  return true;
}

void WebHost::stop() {
  if (!running_) return;
  running_ = false;
  std::error_code ignored;
  acceptor_.close(ignored);
  // A copy, because close() calls forget(), which erases from conns_ and would upset the loop.
  auto all = conns_;
  for (auto& [raw, weak] : all)
    if (auto c = weak.lock()) c->close();
  conns_.clear();
  per_address_.clear();
  open_ = 0;
}

// Replaces the whole map at once. Open connections hold the former one, which is freed when the
// last of them ends.
void WebHost::publish(Files files) { files_ = std::make_shared<const Files>(std::move(files)); }

void WebHost::forget(Conn* c) {
  // The counters go down only if the entry was still there, so a connection is never subtracted
  // twice.
  if (!conns_.erase(c)) return;
  open_--;
  auto p = per_address_.find(c->key);
  if (p != per_address_.end() && --p->second <= 0) per_address_.erase(p);
}

void WebHost::accept_next() {
  std::weak_ptr<int> alive = alive_;  // the handlers may run after the host is gone
  acceptor_.async_accept([this, alive](const std::error_code& ec, asio::ip::tcp::socket socket) {
    // alive is tested before running_, which is a member and must not be read once the host is
    // destroyed.
    if (ec == asio::error::operation_aborted || alive.expired() || !running_) return;
    if (ec) {
      log_warn("web: accept: %s", ec.message().c_str());
      // The pause keeps a lasting error, such as too few file descriptors, from turning into a
      // busy loop. The handler holds the timer, which would otherwise be destroyed and cancelled
      // on return.
      auto retry = std::make_shared<asio::steady_timer>(loop_, std::chrono::milliseconds(200));
      retry->async_wait([this, alive, retry](const std::error_code& e) {
        if (!e && !alive.expired() && running_) accept_next();
      });
      return;
    }
    admit(std::move(socket));
    accept_waiting(acceptor_, loop_, [this](asio::ip::tcp::socket next) { admit(std::move(next)); });
    accept_next();
  });
}

void WebHost::admit(asio::ip::tcp::socket socket) {
  std::error_code e;
  auto remote = socket.remote_endpoint(e);
  // The peer may have left already; all such connections share the key "?" and count against one
  // cap.
  std::string address = e ? std::string("?") : remote.address().to_string();
  std::string key = e ? address : address_key(remote.address());
  // Creates a zero entry for a new address. A refusal removes it again, or refused addresses would
  // pile up in the map.
  int& from_here = per_address_[key];
  if (int(open_) >= limits_.max_connections || from_here >= limits_.max_connections_per_address) {
    log_debug("web %s: refused, too many connections", address.c_str());
    if (from_here == 0) per_address_.erase(key);
    socket.close(e);
    return;
  }
  from_here++;
  open_++;
  auto c = std::make_shared<Conn>(*this, std::move(socket), address, key, ++serial_);
  // Registered before start(), because forget() lowers the counters only for connections it finds
  // here. The weak pointer leaves the lifetime to the handlers.
  conns_[c.get()] = c;
  c->start();
}
