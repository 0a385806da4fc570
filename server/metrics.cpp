/*
 * Gathers counts and timings in memory and hands them out as text over a small HTTP listener.
 * Events only raise numbers in maps and histograms; exposition() turns them into text when a
 * scrape asks, together with gauges fetched at that moment. accept_next() keeps one accept pending
 * and gives each connection to a Scrape, which reads the request head, answers and closes. Nothing
 * here is locked, so counting and scraping must share the event loop's thread.
 */
#include "metrics.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "log.h"

// A scrape is one request per connection, answered and closed; more than this many at
// once are closed unanswered, and a request head must arrive within the timeout.
static const int MAX_SCRAPES = 8;
static const size_t MAX_REQUEST_BYTES = 8192;
static const int REQUEST_TIMEOUT_SECONDS = 5;

// Raises only the first bucket whose bound is large enough; the summing up is left to the writer.
// With the database bounds, 0.003 s lands under 0.01, while 2 s fits no bucket and shows only in
// count and sum.
void Histogram::observe(double seconds) {
  for (size_t i = 0; i < bounds.size(); i++)
    if (seconds <= bounds[i]) {
      counts[i]++;
      break;
    }
  count++;
  sum += seconds;
}

Metrics::Metrics(asio::io_context& loop, std::function<MetricsGauges()> gauges)
    : loop_(loop), gauges_(std::move(gauges)) {}

Metrics::~Metrics() { stop(); }

void Metrics::stop() {
  // A second call, or one without a start, does nothing. Closing ends the pending accept with
  // operation_aborted, which accept_next() takes as its sign to stop.
  if (!acceptor_) return;
  std::error_code ignored;
  acceptor_->close(ignored);
  acceptor_.reset();
}

// SQLite on a local file: most statements take well under a millisecond; a write that
// waits for a lock or a sync lands in the upper buckets.
static const std::vector<double> DB_CALL_BOUNDS = {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.01, 0.05, 0.25, 1};

void Metrics::observe_db_call(const char* op, double seconds) {
  // The histogram is built only when op is first seen; later calls find the existing one. An op
  // never observed has no series in the output.
  db_calls_.try_emplace(op, DB_CALL_BOUNDS).first->second.observe(seconds);
}

void Metrics::count_sent(std::string_view line) {
  // "CMD\targ\n" counts as "CMD". With neither tab nor newline, end is npos and the whole line is
  // the key.
  size_t end = line.find_first_of("\t\n");
  sent_[std::string(line.substr(0, end))]++;
}

// ---- the text format ----

namespace {

// Escapes what would end a quoted label value early: a"b becomes a\"b, and a line break becomes a
// backslash and an n.
std::string label_value(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Nine significant digits, with an exponent where shorter: 0.00005 is written 5e-05, which the
// format accepts.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Collects the text in out. The format wants one head per metric name, followed directly by its
// samples, so a metric with several series calls head() once and sample() for each.
struct Writer {
  std::string out;
  void head(const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void sample(const std::string& name, const std::string& labels, double v) {
    out += name + (labels.empty() ? "" : "{" + labels + "}") + " " + number(v) + "\n";
  }
  void one(const char* name, const char* type, const char* help, double v) {
    head(name, type, help);
    sample(name, "", v);
  }
  // Works for maps keyed by text or by number; the key_text overloads choose the conversion. An
  // empty map leaves just the head.
  template <class Map>
  void by(const char* name, const char* help, const char* label, const Map& values) {
    head(name, "counter", help);
    for (auto& [k, v] : values) sample(name, std::string(label) + "=\"" + label_value(key_text(k)) + "\"", double(v));
  }
  void histogram(const char* name, const char* help, const Histogram& h) {
    head(name, "histogram", help);
    histogram_samples(name, "", h);
  }
  // One labelled series of a histogram; labels is "" or ends in a comma.
  void histogram_samples(const std::string& name, const std::string& labels, const Histogram& h) {
    // The format wants each bucket to include the smaller ones: counts of 2, 0 and 3 are written
    // as 2, 2 and 5. The +Inf bucket uses count, which also holds values above the last bound.
    uint64_t below = 0;
    for (size_t i = 0; i < h.bounds.size(); i++) {
      below += h.counts[i];
      sample(name + "_bucket", labels + "le=\"" + number(h.bounds[i]) + "\"", double(below));
    }
    sample(name + "_bucket", labels + "le=\"+Inf\"", double(h.count));
    // The comma is there for the "le" label that follows in the buckets. The sum and the count
    // have none, so op="read", loses its last character.
    std::string plain = labels.empty() ? "" : labels.substr(0, labels.size() - 1);
    sample(name + "_sum", plain, h.sum);
    sample(name + "_count", plain, double(h.count));
  }
  static std::string key_text(const std::string& k) { return k; }
  static std::string key_text(uint32_t k) { return std::to_string(k); }
};

size_t resident_bytes() {
  // The file counts in pages, hence the page size below. If it cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  size_t pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * size_t(sysconf(_SC_PAGESIZE));
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are added apart: 1.6 s of user and 2.5 s of system time give 3 + 1.1
  // = 4.1.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::string Metrics::exposition() const {
  // Asked once, so that the gauges in one scrape belong to the same moment.
  MetricsGauges g = gauges_();
  Writer w;
  w.one("vintra_connections", "gauge", "Open client connections, signed on or not.", double(g.connections));
  w.one("vintra_connections_accepted_total", "counter", "Client connections accepted.", double(connections_));
  w.head("vintra_online_users", "gauge", "Users in a room, by room and kind (resident, guest, ambient).");
  for (auto& [where, n] : g.online)
    w.sample("vintra_online_users", "room=\"" + label_value(where.first) + "\",kind=\"" + where.second + "\"", double(n));
  w.by("vintra_lines_received_total", "Protocol lines received, by command.", "type", received_);
  w.by("vintra_lines_sent_total", "Protocol lines queued for clients, by command.", "type", sent_);
  w.one("vintra_sent_bytes_total", "counter", "Bytes written to client connections.", double(bytes_sent_));
  w.head("vintra_sign_ins_total", "counter", "Sign-ins by method (token, password) and result.");
  for (auto& [k, n] : sign_ins_)
    w.sample("vintra_sign_ins_total", "method=\"" + k.first + "\",result=\"" + k.second + "\"", double(n));
  w.by("vintra_rate_limited_total", "Requests refused by a rate limit, by kind.", "kind", refusals_);
  w.by("vintra_ad_views_total", "Advertisement views counted (ADSEEN), by ad id.", "ad", ad_views_);
  w.histogram("vintra_tick_duration_seconds", "Time one 10 Hz world tick took.", tick_);
  w.histogram("vintra_snapshot_age_seconds", "How long after its due time each snapshot was sent.", snapshot_age_);
  w.one("vintra_snapshot_entries_sent_total", "counter", "Presence entries put into the snapshots sent to clients.",
        double(snapshot_entries_));
  w.one("vintra_password_hash_queue", "gauge", "Password requests waiting for or being hashed.",
        double(g.password_hash_queue));
  // One head for both ops, then a labelled series each; histogram() would repeat the head.
  w.head("vintra_db_call_duration_seconds", "histogram", "Time one database statement step took, by op (read, write).");
  for (auto& [op, h] : db_calls_) w.histogram_samples("vintra_db_call_duration_seconds", "op=\"" + op + "\",", h);
  w.one("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.", double(resident_bytes()));
  w.one("process_cpu_seconds_total", "counter", "User and system CPU time spent, in seconds.", cpu_seconds());
  return w.out;
}

// ---- the listener ----

namespace {

using tcp = asio::ip::tcp;

// One connection, kept alive by the shared pointers in its pending handlers and destroyed when the
// last of them goes. The shared count of open scrapes follows its lifetime, and stays valid even
// if Metrics goes first.
struct Scrape : std::enable_shared_from_this<Scrape> {
  Scrape(tcp::socket s, const Metrics& m, std::shared_ptr<int> open)
      : socket(std::move(s)), timer(socket.get_executor()), metrics(m), open(std::move(open)) {
    // this-> is needed: the parameter of the same name has been moved from and is null here.
    ++*this->open;
  }
  ~Scrape() { --*open; }
  tcp::socket socket;
  asio::steady_timer timer;
  const Metrics& metrics;
  std::shared_ptr<int> open;
  std::string in, out;

  void start() {
    auto self = shared_from_this();
    // Set once, so reading the request and writing the answer share the same time. On expiry the
    // socket is closed, which ends the pending operation with an error.
    timer.expires_after(std::chrono::seconds(REQUEST_TIMEOUT_SECONDS));
    timer.async_wait([self](const std::error_code& ec) {
      std::error_code ignored;
      if (!ec) self->socket.close(ignored);
    });
    // A head that reaches MAX_REQUEST_BYTES without an empty line ends in an error rather than
    // growing further.
    asio::async_read_until(socket, asio::dynamic_buffer(in, MAX_REQUEST_BYTES), "\r\n\r\n",
                           [self](const std::error_code& ec, size_t) { self->answer(ec); });
  }

  void answer(const std::error_code& ec) {
    if (ec) return;
    std::string line = in.substr(0, in.find("\r\n"));
    // The space after the path makes it an exact match: "GET /metrics?x=1" is answered with 404,
    // and so is a POST.
    bool found = line.rfind("GET /metrics ", 0) == 0;
    std::string body = found ? metrics.exposition() : "not found\n";
    out = std::string(found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n") +
          "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body;
    auto self = shared_from_this();
    // The write goes on after this function returns, so the text lives in the member out and self
    // keeps it there.
    asio::async_write(socket, asio::buffer(out), [self](const std::error_code&, size_t) {
      std::error_code ignored;
      // The cancelled wait reports an error, so its handler leaves the socket alone and releases
      // its reference.
      self->timer.cancel();
      self->socket.close(ignored);
    });
  }
};

}  // namespace

bool Metrics::start(const std::string& bind, int port, std::string* error) {
  std::error_code ec;
  // Takes a numeric address only; no host name is looked up.
  asio::ip::address address = asio::ip::make_address(bind, ec);
  if (ec) {
    *error = "bad metrics bind address " + bind;
    return false;
  }
  tcp::endpoint endpoint(address, (unsigned short)port);
  acceptor_ = std::make_unique<tcp::acceptor>(loop_);
  acceptor_->open(endpoint.protocol(), ec);
  // Each step runs only while ec is clear, so the message names the first failure. reuse_address
  // lets a restarted server bind while old connections linger in TIME_WAIT.
  if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_->bind(endpoint, ec);
  if (!ec) acceptor_->listen(16, ec);
  if (ec) {
    *error = "cannot listen for metrics on " + bind + ":" + std::to_string(port) + ": " + ec.message();
    acceptor_.reset();
    return false;
  }
  // Logs the port the system reports, which matters when 0 was asked for.
  log_info("metrics on %s:%u", bind.c_str(), unsigned(this->port()));
  accept_next();
  return true;
}

unsigned short Metrics::port() const {
  std::error_code ec;
  return acceptor_ ? acceptor_->local_endpoint(ec).port() : 0;
}

void Metrics::accept_next() {
  acceptor_->async_accept([this](const std::error_code& ec, tcp::socket s) {
    // The aborted check comes first, because after the destructor's stop() this may no longer
    // exist and acceptor_ must not be touched. The second check covers an accept that had
    // completed just before stop().
    if (ec == asio::error::operation_aborted || !acceptor_) return;
    // Over the limit, s is simply dropped at the end of the handler, which closes it. The Scrape's
    // constructor has already raised the count when the next accept begins.
    if (!ec && *open_scrapes_ < MAX_SCRAPES) std::make_shared<Scrape>(std::move(s), *this, open_scrapes_)->start();
    accept_next();
  });
}
