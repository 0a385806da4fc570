/*
 * Carries operator commands to a running server over a local socket, and builds the reports they
 * ask for. On the server side AdminServer accepts connections, checks the peer's user id and gives
 * each one to an AdminSession, which reads one line, passes it to the handler, writes the reply
 * and closes. On the client side admin_cli connects to the same path and, when that fails, runs
 * some commands directly on the database. Changes then take the data folder lock first, reports do
 * not. print_reply turns the last reply line into the exit code.
 */
#include "admin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "ads.h"
#include "config.h"
#include "log.h"
#include "moderation.h"
#include "protocol.h"
#include "store.h"

std::string admin_socket_path(const std::string& data_dir) { return data_dir + "/admin.sock"; }

// ---- reports ----

static std::string date_text(int64_t unix_seconds) {
  // Without this a zero would print as a date around 1970.
  if (unix_seconds <= 0) return "-";
  std::time_t t = std::time_t(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::vector<std::string> admin_residents_report(Store& store) {
  std::vector<std::string> out;
  char row[320];
  // The nick goes last: its width in bytes says nothing about its width on screen.
  std::snprintf(row, sizeof row, "%-9s %7s %-6s %-16s %-16s %s", "passport", "visits", "banned", "created",
                "last seen", "nick");
  out.push_back(row);
  std::vector<ResidentRow> list = store.residents();
  for (const ResidentRow& r : list) {
    std::snprintf(row, sizeof row, "%-9lld %7lld %-6s %-16s %-16s %s", (long long)r.passport, (long long)r.visits,
                  r.banned ? "yes" : "no", date_text(r.created).c_str(), date_text(r.last_seen).c_str(),
                  r.nick.c_str());
    out.push_back(row);
  }
  out.push_back(std::to_string(list.size()) + (list.size() == 1 ? " resident" : " residents"));
  out.push_back("OK");
  return out;
}

// Groups the counts by ad, prints the configured ads with their slots, then the ads known only
// from their counts. With now null the second part covers every counted ad.
std::vector<std::string> admin_ads_report(const std::vector<AdSeenRow>& rows, const AdsNow* now) {
  std::map<int64_t, std::vector<const AdSeenRow*>> by_ad;
  for (const AdSeenRow& r : rows) by_ad[r.ad_id].push_back(&r);
  auto total = [&](int64_t id) {
    int64_t n = 0;
    // Indexing adds an empty entry for an ad without views; the loop over by_ad below skips it,
    // because the ad is in listed by then.
    for (const AdSeenRow* r : by_ad[id]) n += r->seen;
    return n;
  };
  std::vector<std::string> out;
  char row[512];
  // Prints the configured slots in their own order, then slots that have counts but are not
  // configured, so their views stay visible. With slots a 1 and a 2 and counts for a 2 and b 1,
  // the rows are a 1 with 0 views, a 2 and b 1. Null slots leave only the counted ones.
  auto slot_rows = [&](int64_t id, const std::vector<AdSlotRef>* slots, const std::vector<AdSlotRef>* showing) {
    std::map<AdSlotRef, const AdSeenRow*> counted;
    for (const AdSeenRow* r : by_ad[id]) counted[AdSlotRef{r->slot, r->number}] = r;
    std::vector<AdSlotRef> all = slots ? *slots : std::vector<AdSlotRef>();
    for (auto& [slot, r] : counted)
      if (std::find(all.begin(), all.end(), slot) == all.end()) all.push_back(slot);
    for (const AdSlotRef& slot : all) {
      auto c = counted.find(slot);
      bool on = showing && std::find(showing->begin(), showing->end(), slot) != showing->end();
      std::string name = slot.name + " " + std::to_string(slot.number);
      // The temporary from date_text lives to the end of this statement, long enough for snprintf
      // to read it.
      std::snprintf(row, sizeof row, "    %-16s %8lld  %-7s last seen %s", name.c_str(),
                    c == counted.end() ? 0LL : (long long)c->second->seen, on ? "showing" : "",
                    c == counted.end() ? "-" : date_text(c->second->last_seen).c_str());
      out.push_back(row);
    }
  };
  std::snprintf(row, sizeof row, "%-10s %8s  %-8s %-16s %s", "ad", "views", "bytes", "key", "title (source)");
  out.push_back(row);
  std::vector<int64_t> listed;
  if (now) {
    for (const Ad* a : now->ads) {
      std::snprintf(row, sizeof row, "%-10u %8lld  %-8zu %-16s %s (%s)", a->id, (long long)total(a->id),
                    a->picture.size(), a->picture.key.c_str(), a->title.empty() ? "-" : a->title.c_str(),
                    a->source.c_str());
      out.push_back(row);
      auto showing = now->showing.find(a->id);
      slot_rows(a->id, &a->slots, showing == now->showing.end() ? nullptr : &showing->second);
      listed.push_back(a->id);
    }
  }
  bool header = false;
  for (auto& [id, list] : by_ad) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    // The heading comes once, before the first unlisted ad, and not at all without now, when the
    // configuration is unknown here.
    if (now && !header) out.push_back("no longer configured:");
    header = true;
    std::snprintf(row, sizeof row, "%-10lld %8lld", (long long)id, (long long)total(id));
    out.push_back(row);
    slot_rows(id, nullptr, nullptr);
  }
  int64_t all = 0;
  // Summed from the rows themselves, so configured and unconfigured ads both count.
  for (const AdSeenRow& r : rows) all += r.seen;
  out.push_back(std::to_string(all) + " views counted in all");
  out.push_back("OK");
  return out;
}

// Two nicks a row: their widths in bytes say nothing of their widths on screen, so the
// rows are sentences rather than columns.
std::vector<std::string> admin_reports_report(Store& store) {
  std::vector<std::string> out;
  for (const ReportRow& r : store.reports(ADMIN_LIST_ROWS))
    out.push_back(date_text(r.created) + "  " + r.reporter + " on " + r.target + ": " + r.reason);
  // out holds only report rows at this point, so its size is their count; the OK line must come
  // after. A full ADMIN_LIST_ROWS says "newest", since older reports may have been left out.
  out.push_back(std::to_string(out.size()) + (out.size() == ADMIN_LIST_ROWS ? " newest reports" : " reports"));
  out.push_back("OK");
  return out;
}

std::vector<std::string> admin_modlog_report(Store& store) {
  std::vector<std::string> out;
  for (const ModLogRow& r : store.modlog(ADMIN_LIST_ROWS))
    out.push_back(date_text(r.created) + "  " + r.actor + " " + r.action + " " + r.target +
                  (r.detail.empty() ? "" : ": " + r.detail));
  out.push_back(std::to_string(out.size()) + (out.size() == ADMIN_LIST_ROWS ? " newest entries" : " entries"));
  out.push_back("OK");
  return out;
}

// ---- the data folder lock ----

bool DataDirLock::acquire(const std::string& data_dir, std::string* error) {
  std::string path = data_dir + "/server.lock";
  // O_CLOEXEC matters for the lock: a program started by the server would otherwise inherit the
  // descriptor and keep the folder locked after the server ends.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    *error = "cannot open " + path;
    return false;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting for the other process to end.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    // Otherwise the destructor would close this number again, by then perhaps another open file.
    fd_ = -1;
    *error = "another vintra-server is using " + data_dir;
    return false;
  }
  return true;
}

// The file stays in place: deleting it could let one process hold the old file and another lock a
// new one under the same name.
DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// ---- the socket server ----

namespace {

using local = asio::local::stream_protocol;

// The kernel supplies the credentials the peer had when it connected. Root is admitted besides the
// server's own user, and a failed query counts as a refusal.
bool peer_is_owner(local::socket& s) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(s.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid() || cred.uid == 0;
}

// One connection, kept alive by the shared pointers in its pending handlers and freed with the
// last of them. handler refers to AdminServer's own handler_, so the server object must still
// exist when a request is read.
struct AdminSession : std::enable_shared_from_this<AdminSession> {
  AdminSession(local::socket s, AdminServer::Handler& h) : socket(std::move(s)), timer(socket.get_executor()), handler(h) {}
  local::socket socket;
  asio::steady_timer timer;
  AdminServer::Handler& handler;
  std::string in, out;

  void start() {
    auto self = shared_from_this();
    // Started once and never extended: the 5 seconds cover reading the request, the handler's work
    // and writing the reply together.
    timer.expires_after(std::chrono::seconds(5));
    timer.async_wait([self](const std::error_code& ec) {
      // A cancelled wait arrives with an error and leaves the socket alone. A real expiry closes
      // it, which ends a pending read or write with an error.
      if (!ec) {
        std::error_code ignored;
        self->socket.close(ignored);
      }
    });
    // The buffer may not grow past 4096 bytes; a request with no newline by then ends in an error
    // and gets no reply.
    asio::async_read_until(socket, asio::dynamic_buffer(in, 4096), '\n',
                           [self](const std::error_code& ec, size_t n) { self->on_request(ec, n); });
  }

  void on_request(const std::error_code& ec, size_t n) {
    // The timer still holds the session after a failed read and closes the socket when its time is
    // up.
    if (ec) return;
    // n counts the newline, so n - 1 drops it: "list" and its newline give n = 5 and a view of 4
    // characters. Bytes after the newline are ignored.
    proto::Fields args = proto::decode_line(std::string_view(in).substr(0, n - 1));
    auto self = shared_from_this();
    // The reply callback owns self, so the session survives a handler that answers later.
    handler(args, [self](std::vector<std::string> reply) { self->answer(reply); });
  }

  void answer(const std::vector<std::string>& reply) {
    // The text is gathered in a member because async_write still reads it after answer has
    // returned.
    for (const std::string& line : reply) out += line + "\n";
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(out), [self](const std::error_code&, size_t) {
      std::error_code ignored;
      // Cancelling ends the timer's hold on the session; closing then tells the client the reply
      // is complete, as it reads to the end of the stream.
      self->timer.cancel();
      self->socket.close(ignored);
    });
  }
};

}  // namespace

AdminServer::AdminServer(asio::io_context& loop, std::string socket_path, Handler handler)
    : loop_(loop), path_(std::move(socket_path)), handler_(std::move(handler)) {}

AdminServer::~AdminServer() { stop(); }

bool AdminServer::start(std::string* error) {
  // sun_path must also hold the closing NUL: with Linux's 108 bytes, a path of 107 characters is
  // the longest accepted.
  if (path_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    *error = "admin socket path too long: " + path_;
    return false;
  }
  ::unlink(path_.c_str());  // a leftover of a killed server; the data folder lock is ours
  std::error_code ec;
  acceptor_ = std::make_unique<local::acceptor>(loop_);
  // bind creates the socket file under this mask, so other users have no access even before chmod
  // runs. The mask belongs to the whole process and is therefore restored right after bind.
  mode_t old_mask = ::umask(0077);
  acceptor_->open(local(), ec);
  if (!ec) acceptor_->bind(local::endpoint(path_), ec);
  ::umask(old_mask);
  if (!ec) ::chmod(path_.c_str(), 0600);
  if (!ec) acceptor_->listen(8, ec);
  // Open, bind and listen each run only while ec is clear, so the message tells of the first that
  // failed.
  if (ec) {
    *error = "admin socket " + path_ + ": " + ec.message();
    acceptor_.reset();
    return false;
  }
  accept_next();
  return true;
}

void AdminServer::stop() {
  // Makes a second call harmless, as when stop is called before the destructor calls it again.
  if (!acceptor_) return;
  std::error_code ignored;
  acceptor_->close(ignored);
  acceptor_.reset();
  ::unlink(path_.c_str());
}

void AdminServer::accept_next() {
  acceptor_->async_accept([this](const std::error_code& ec, local::socket s) {
    // The aborted test comes first and reads no member, which matters when the destructor closed
    // the acceptor. The empty acceptor_ catches an accept that had already succeeded when stop was
    // called.
    if (ec == asio::error::operation_aborted || !acceptor_) return;
    if (!ec) {
      if (peer_is_owner(s)) {
        std::make_shared<AdminSession>(std::move(s), handler_)->start();
      } else {
        log_warn("admin: refused a peer with another user id");
      }
    }
    // Neither a failed accept nor a refused peer ends the service; a refused socket closes when
    // this handler returns.
    accept_next();
  });
}

// ---- the command-line client ----

static int print_reply(const std::string& text) {
  // Failure is the default, so a reply cut off before its OK line gives exit code 1.
  int code = 1;
  size_t start = 0;
  std::vector<std::string> lines;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // The last line may lack its newline, as in text from joined_reply.
    if (lf == std::string::npos) lf = text.size();
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    // Only the last line is read as a status. The lines "a" and "OK" print a and return 0; "ERR
    // no" alone prints no to stderr and returns 1; an OK further up is printed as text.
    bool last = i + 1 == lines.size();
    if (last && lines[i] == "OK") code = 0;
    else if (last && lines[i].compare(0, 4, "ERR ") == 0) std::cerr << lines[i].substr(4) << "\n";
    else std::cout << lines[i] << "\n";
  }
  return code;
}

// The server's database, for the commands that work without a running server; a missing
// SQLite file is reported, never created (a PostgreSQL database is the operator's to make).
static bool open_existing_store(const Config& cfg, Store& store) {
  std::string db = cfg.data_dir + "/world.db", error;
  if (cfg.store_url.empty() && ::access(db.c_str(), F_OK) != 0) {
    std::cerr << "no database in " << cfg.data_dir << "\n";
    return false;
  }
  if (!store.open_url(cfg.store_url, db, &error)) {
    std::cerr << error << "\n";
    return false;
  }
  return true;
}

// The database for a change while no server runs; false (said why) when a server holds it.
static bool open_unheld_store(const Config& cfg, DataDirLock& lock, Store& store) {
  std::string error;
  // Callers come here after connecting to the socket failed, so a held lock points to a server
  // that runs but does not answer.
  if (!lock.acquire(cfg.data_dir, &error)) {
    std::cerr << "the server holds " << cfg.data_dir << " but its admin socket does not answer\n";
    return false;
  }
  return open_existing_store(cfg, store);
}

static int offline_ban(const Config& cfg, const std::string& nick, bool banned) {
  // Declared before store and so destroyed after it: the database is closed before another process
  // can lock the folder.
  DataDirLock lock;
  Store store;
  if (!open_unheld_store(cfg, lock, store)) return 1;
  Found done = store.set_banned(proto::fold_nick(nick), banned);
  if (done != Found::YES) {
    // NO is an unknown nick; what remains besides YES is a database error, kept apart so that it
    // is not taken for a misspelt nick.
    if (done == Found::NO) std::cerr << "no resident with the nick " << nick << "\n";
    else std::cerr << "database: " << store.last_error() << "; nothing changed\n";
    return 1;
  }
  std::cout << (banned ? "banned " : "unbanned ") << nick << " (no server running)\n";
  return 0;
}

static std::string joined_reply(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // lines must not be empty, since pop_back on an empty string is undefined; the reports in this
  // file end with at least an OK line.
  text.pop_back();
  return text;
}

static int offline_mod(const Config& cfg, const std::string& nick, bool moderator) {
  DataDirLock lock;
  Store store;
  if (!open_unheld_store(cfg, lock, store)) return 1;
  return print_reply(joined_reply(moderation_set_moderator(store, nick, moderator).lines));
}

// The reports read the database whether or not a server runs: SQLite in WAL mode lets a
// reader in beside the server.
static int offline_report(const Config& cfg, const std::string& cmd) {
  Store store;
  if (!open_existing_store(cfg, store)) return 1;
  // admin_cli passes only these four commands, so the last branch means ads. Null stands for the
  // slots being shown, which only a running server knows.
  std::vector<std::string> lines = cmd == "residents" ? admin_residents_report(store)
                                   : cmd == "reports" ? admin_reports_report(store)
                                   : cmd == "modlog"  ? admin_modlog_report(store)
                                                      : admin_ads_report(store.ad_seen(), nullptr);
  if (cmd == "ads") std::cout << "no server running: the counts alone\n";
  return print_reply(joined_reply(lines));
}

// Done by the CLI itself beside a running server (or none): the backup reads the database
// as a second connection, the server's loop never waits for it, and the file is written
// by the operator's own user where the operator names it.
static int backup(const Config& cfg, const std::string& dest) {
  std::string db = cfg.data_dir + "/world.db", error;
  if (!cfg.store_url.empty()) {
    std::cerr << "the database is PostgreSQL ([store] url): back it up with pg_dump\n";
    return 1;
  }
  if (::access(db.c_str(), F_OK) != 0) {
    std::cerr << "no database in " << cfg.data_dir << "\n";
    return 1;
  }
  int64_t pages = 0, bytes = 0;
  if (!Store::backup(db, dest, &pages, &bytes, &error)) {
    std::cerr << "backup failed: " << error << "; " << dest << " not written\n";
    return 1;
  }
  std::cout << "backed up " << db << " to " << dest << ": " << pages << " pages, " << bytes
            << " bytes, integrity check ok\n";
  return 0;
}

static const char* ADMIN_USAGE =
    "usage: vintra-server [--config FILE] [--data-dir DIR] admin COMMAND\n"
    "  list          who is online (connections and ambient residents)\n"
    "  residents     every registered resident: passport, visits, banned, created, last seen, nick\n"
    "  ads           the advertisements, the slots showing them and the views counted\n"
    "  reload        read the config file again and take its advertisements\n"
    "  ban NICK      refuse the resident's sign-ins; disconnects them when online\n"
    "  unban NICK\n"
    "  kick NICK     disconnect an online resident\n"
    "  say TEXT      a system notice to everyone in the hall\n"
    "  mod NICK      make a resident a moderator (chat commands /mute, /kick, /ban)\n"
    "  unmod NICK\n"
    "  reports       the residents' reports from the chat, newest last\n"
    "  modlog        what moderators and the operator did to whom, and when\n"
    "  backup FILE   a consistent copy of the database, taken while the server runs\n"
    "residents, ads, ban, unban, mod, unmod, reports, modlog and backup also work while no\n"
    "server runs.\n";

// Returns 0 for success and for help, 1 when a command fails and 2 for wrong usage, which prints
// the usage text to stderr instead of stdout.
int admin_cli(const Config& cfg, const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "help" || args[0] == "--help")) {
    std::cout << ADMIN_USAGE;
    return 0;
  }
  if (args.empty()) {
    std::cerr << ADMIN_USAGE;
    return 2;
  }
  const std::string& cmd = args[0];
  // These take exactly one argument, so a text with spaces must be quoted in the shell: say hello
  // all arrives as four words short of nothing but three arguments, and gives the usage text.
  bool takes_arg = cmd == "ban" || cmd == "unban" || cmd == "kick" || cmd == "say" || cmd == "backup" ||
                   cmd == "mod" || cmd == "unmod";
  bool bare = cmd == "list" || cmd == "residents" || cmd == "ads" || cmd == "reload" || cmd == "reports" ||
              cmd == "modlog";
  if (!(bare || takes_arg) || (takes_arg && args.size() != 2) || (bare && args.size() != 1)) {
    std::cerr << ADMIN_USAGE;
    return 2;
  }
  if (cmd == "backup") return backup(cfg, args[1]);
  asio::io_context io;
  local::socket s(io);
  std::error_code ec;
  s.connect(local::endpoint(admin_socket_path(cfg.data_dir)), ec);
  // A missing socket file and one left by a killed server both fail here. list, reload, kick and
  // say have no offline form and end with code 1.
  if (ec) {
    if (cmd == "ban" || cmd == "unban") return offline_ban(cfg, args[1], cmd == "ban");
    if (cmd == "mod" || cmd == "unmod") return offline_mod(cfg, args[1], cmd == "mod");
    if (cmd == "residents" || cmd == "ads" || cmd == "reports" || cmd == "modlog") return offline_report(cfg, cmd);
    std::cerr << "no vintra-server is running for " << cfg.data_dir << "\n";
    return 1;
  }
  std::string request = proto::encode_line(args);
  asio::write(s, asio::buffer(request), ec);
  std::string reply;
  char buf[4096];
  for (;;) {
    // End of stream is reported through ec too, so it is tested only after the bytes read have
    // been added.
    size_t n = s.read_some(asio::buffer(buf), ec);
    reply.append(buf, n);
    if (ec) break;
  }
  // The server closes without a word on a refused peer, an unreadable request or an expired timer.
  if (reply.empty()) {
    std::cerr << "the server gave no answer\n";
    return 1;
  }
  return print_reply(reply);
}
