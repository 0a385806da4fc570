// Operator commands. A running server listens on a Unix socket "admin.sock" in its data
// folder (mode 0600, and only peers with the server's own user id are served); the
// command-line client `vintra-server admin ...` talks to it. One request per connection:
// a protocol-framed line (command and arguments), answered by text lines and a last line
// "OK" or "ERR message". ban, unban, mod, unmod, residents, ads, reports and modlog also
// work on the database while no server runs; backup is always the CLI's own work (a second
// connection to the database).
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config.h"

struct Ad;
struct AdSeenRow;
class Store;

// flock() on "server.lock" in the data folder: one server per data folder.
class DataDirLock {
 public:
  bool acquire(const std::string& data_dir, std::string* error);
  ~DataDirLock();

 private:
  int fd_ = -1;
};

class AdminServer {
 public:
  // Runs on the event loop and calls reply (then or later, on the loop) with the reply
  // lines, the last of them "OK" or "ERR ...".
  using Reply = std::function<void(std::vector<std::string> lines)>;
  using Handler = std::function<void(const std::vector<std::string>& args, Reply reply)>;
  AdminServer(asio::io_context& loop, std::string socket_path, Handler handler);
  ~AdminServer();
  bool start(std::string* error);
  void stop();

 private:
  void accept_next();
  asio::io_context& loop_;
  std::string path_;
  Handler handler_;
  std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor_;
};

std::string admin_socket_path(const std::string& data_dir);

// Report texts shared by the running server and the offline CLI (the last line "OK").
std::vector<std::string> admin_residents_report(Store& store);
// The configured ads with their slots and counts; without `now` (no server running) the
// counts alone.
struct AdsNow {
  std::vector<const Ad*> ads;
  std::map<uint32_t, std::vector<AdSlotRef>> showing;  // ad id -> slots showing it now
};
std::vector<std::string> admin_ads_report(const std::vector<AdSeenRow>& views, const AdsNow* now);
// The newest reports from the chat's /report, and the moderation log (oldest first).
std::vector<std::string> admin_reports_report(Store& store);
std::vector<std::string> admin_modlog_report(Store& store);
// The CLI: sends args to the running server (or edits the database for ban/unban and
// mod/unmod when no server holds the data folder) and prints the answer. Returns the
// process exit code.
int admin_cli(const Config& cfg, const std::vector<std::string>& args);
