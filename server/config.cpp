#include "config.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "cluster.h"
#include "db.h"
#include "protocol.h"

static std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

static bool to_int(const std::string& v, long long lo, long long hi, long long* out) {
  return proto::parse_int(v, lo, hi, out);
}

static bool to_double(const std::string& v, double lo, double hi, double* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (*end != '\0' || !(d >= lo && d <= hi)) return false;
  *out = d;
  return true;
}

static std::vector<std::string> split_list(const std::string& v) {
  std::vector<std::string> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// One setter per key; "section.key" names them.
using Setter = bool (*)(Config&, const std::string&);
#define INT_KEY(name, field, lo, hi) \
  {name, [](Config& c, const std::string& v) { long long n; if (!to_int(v, lo, hi, &n)) return false; c.field = decltype(c.field)(n); return true; }}
#define DBL_KEY(name, field, lo, hi) \
  {name, [](Config& c, const std::string& v) { return to_double(v, lo, hi, &c.field); }}
#define STR_KEY(name, field) \
  {name, [](Config& c, const std::string& v) { c.field = v; return true; }}

static const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      STR_KEY("server.bind", bind),
      INT_KEY("server.port", port, 0, 65535),
      INT_KEY("server.http_port", http_port, 0, 65535),
      STR_KEY("server.data_dir", data_dir),
      STR_KEY("server.name", name),
      INT_KEY("server.max_connections", max_connections, 1, 1000000),
      INT_KEY("server.max_connections_per_address", max_connections_per_address, 1, 1000000),
      INT_KEY("server.max_output_kb", max_output_kb, 16, 65536),
      INT_KEY("server.idle_timeout_seconds", idle_timeout_seconds, 20, 86400),
      STR_KEY("server.motd", motd),
      STR_KEY("server.log_level", log_level),
      INT_KEY("accounts.pwhash_ops", pwhash_ops, 1, 100),
      INT_KEY("accounts.pwhash_mem_kb", pwhash_mem_kb, 8, 4194304),
      INT_KEY("accounts.hash_threads", hash_threads, 1, 64),
      {"accounts.reserved", [](Config& c, const std::string& v) { c.reserved = split_list(v); return true; }},
      INT_KEY("accounts.token_days", token_days, 1, 36500),
      INT_KEY("accounts.auth_burst", auth_burst, 1, 1000000),
      DBL_KEY("accounts.auth_refill_seconds", auth_refill_seconds, 0.001, 86400),
      INT_KEY("accounts.login_fail_burst", login_fail_burst, 1, 1000000),
      DBL_KEY("accounts.login_fail_refill_seconds", login_fail_refill_seconds, 0.001, 86400),
      INT_KEY("accounts.greet_burst", greet_burst, 1, 1000000),
      DBL_KEY("accounts.greet_refill_seconds", greet_refill_seconds, 0.001, 86400),
      INT_KEY("accounts.new_guest_burst", new_guest_burst, 1, 1000000),
      DBL_KEY("accounts.new_guest_refill_seconds", new_guest_refill_seconds, 0.001, 86400),
      INT_KEY("chat.burst", chat_burst, 1, 1000),
      DBL_KEY("chat.refill_seconds", chat_refill_seconds, 0.01, 3600),
      INT_KEY("chat.max_length", chat_max_length, 1, 150),
      STR_KEY("chat.filter_file", chat_filter_file),
      INT_KEY("world.clock_rate", clock_rate, 0, 86400),
      INT_KEY("world.clock_offset", clock_offset, -86400 * 366, 86400 * 366),
      INT_KEY("world.clock_interval_seconds", clock_interval_seconds, 10, 86400),
      STR_KEY("world.season", season),
      STR_KEY("world.weather", weather),
      INT_KEY("world.weather_seed", weather_seed, 0, 4294967295LL),
      INT_KEY("residents.count", residents, 0, 200),
      STR_KEY("residents.phrases_file", phrases_file),
      INT_KEY("update.min_build", min_build, 0, 1000000000),
      INT_KEY("update.latest_build", latest_build, 0, 1000000000),
      STR_KEY("update.version", update_version),
      STR_KEY("update.link", update_link),
      STR_KEY("update.text", update_text),
      STR_KEY("ads.demo", ads_demo),
      INT_KEY("ads.rotate_seconds", ads_rotate_seconds, 1, 86400),
      INT_KEY("web.max_connections", web_max_connections, 1, 100000),
      INT_KEY("web.max_connections_per_address", web_max_connections_per_address, 1, 100000),
      INT_KEY("web.request_timeout_seconds", web_request_timeout_seconds, 1, 3600),
      INT_KEY("web.send_timeout_seconds", web_send_timeout_seconds, 1, 3600),
      INT_KEY("web.max_request_bytes", web_max_request_bytes, 256, 1048576),
      STR_KEY("metrics.bind", metrics_bind),
      INT_KEY("metrics.port", metrics_port, 0, 65535),
      STR_KEY("store.url", store_url),
      STR_KEY("cluster.nats_url", cluster_nats_url),
      STR_KEY("cluster.node", cluster_node),
  };
  return table;
}

static std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool config_parse_slots(const std::string& text, std::vector<AdSlotRef>* out, std::string* error) {
  std::vector<AdSlotRef> slots;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = trim(item);
    size_t space = item.find_first_of(" \t");
    std::string name = item.substr(0, space), numbers = space == std::string::npos ? "" : trim(item.substr(space));
    bool name_ok = !name.empty() && name.size() <= 15;
    for (char c : name) name_ok = name_ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!name_ok) {
      *error = "bad slot name \"" + name + "\" (up to 15 of a-z, 0-9 and _)";
      return false;
    }
    size_t dash = numbers.find('-');
    long long lo, hi;
    if (!to_int(numbers.substr(0, dash), 1, 1000000, &lo) ||
        !to_int(dash == std::string::npos ? numbers : numbers.substr(dash + 1), lo, lo + 63, &hi)) {
      *error = "bad slot number in \"" + item + "\" (a number from 1, or a range such as 1-4)";
      return false;
    }
    for (long long n = lo; n <= hi; n++) {
      AdSlotRef r{name, int(n)};
      for (const AdSlotRef& seen : slots)
        if (seen == r) {
          *error = "slot " + name + " " + std::to_string(n) + " is named twice";
          return false;
        }
      slots.push_back(r);
    }
  }
  if (slots.empty()) {
    *error = "no slots";
    return false;
  }
  *out = std::move(slots);
  return true;
}

// A key of an [ad] section; false with the reason.
static bool set_ad_key(AdConfig& ad, const std::string& key, const std::string& value, const std::string& folder,
                       std::string* error) {
  if (key == "id") {
    if (!to_int(value, 1, 2147483647, &ad.id)) {
      *error = "id must be a number from 1 to 2147483647";
      return false;
    }
  } else if (key == "file") {
    if (value.empty()) {
      *error = "file is empty";
      return false;
    }
    ad.file = value[0] == '/' ? value : folder + "/" + value;  // relative to the config file
  } else if (key == "slots") {
    return config_parse_slots(value, &ad.slots, error);
  } else if (key == "seconds") {
    long long n;
    if (!to_int(value, 0, 86400, &n)) {
      *error = "seconds must be a number from 0 to 86400";
      return false;
    }
    ad.seconds = int(n);
  } else if (key == "title") {
    ad.title = proto::utf8_truncate(value, 60);
  } else {
    *error = "unknown key ad." + key;
    return false;
  }
  return true;
}

bool config_load_file(const std::string& path, Config& cfg, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read config file " + path;
    return false;
  }
  std::string section, line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    std::string where = path + ":" + std::to_string(number) + ": ";
    if (t[0] == '[') {
      if (t.back() != ']') {
        *error = where + "bad section header";
        return false;
      }
      section = trim(t.substr(1, t.size() - 2));
      if (section == "ad") {  // every [ad] header starts another advertisement
        cfg.ads.emplace_back();
        cfg.ads.back().where = path + ":" + std::to_string(number);
      }
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *error = where + "expected key = value";
      return false;
    }
    std::string key = section + "." + trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    if (section == "ad") {
      std::string why;
      if (!set_ad_key(cfg.ads.back(), trim(t.substr(0, eq)), value, folder_of(path), &why)) {
        *error = where + why;
        return false;
      }
      continue;
    }
    auto it = setters().find(key);
    if (it == setters().end()) {
      *error = where + "unknown key " + key;
      return false;
    }
    if (!it->second(cfg, value)) {
      *error = where + "bad value for " + key;
      return false;
    }
    if (key == "server.data_dir" && !value.empty() && value[0] != '/')
      cfg.data_dir = folder_of(path) + "/" + value;  // relative to the config file
    if (key == "chat.filter_file" && !value.empty() && value[0] != '/')
      cfg.chat_filter_file = folder_of(path) + "/" + value;
  }
  return true;
}

bool config_parse_args(int argc, char** argv, Config& cfg, CommandLine& cl, std::string* error) {
  // The file is read first so that options given on the line win wherever they stand.
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--config") == 0) {
      cl.config_file = argv[i + 1];
      if (!config_load_file(cl.config_file, cfg, error)) return false;
      break;
    }
  }
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    auto port_value = [&](int* out) {
      std::string v;
      long long n;
      if (!value(&v)) return false;
      if (!proto::parse_int(v, 0, 65535, &n)) {
        *error = "bad port for " + a + ": " + v;
        return false;
      }
      *out = int(n);
      return true;
    };
    std::string ignored;
    if (a == "--config") {
      if (!value(&ignored)) return false;
    } else if (a == "--bind") {
      if (!value(&cfg.bind)) return false;
    } else if (a == "--port") {
      if (!port_value(&cfg.port)) return false;
    } else if (a == "--http-port") {
      if (!port_value(&cfg.http_port)) return false;
    } else if (a == "--data-dir") {
      if (!value(&cfg.data_dir)) return false;
    } else if (a == "--print-config") {
      cl.command = Command::PrintConfig;
    } else if (a == "--help" || a == "-h") {
      cl.command = Command::Help;
    } else if (a == "--version") {
      cl.command = Command::Version;
    } else if (a == "admin") {
      cl.command = Command::Admin;
      cl.admin_args.assign(argv + i + 1, argv + argc);
      break;
    } else {
      *error = "unknown argument " + a;
      return false;
    }
  }
  return true;
}

// Each address of nats_url is nats://host:port; a node needs its name once it joins one.
static bool config_cluster_ok(const Config& cfg, std::string* error) {
  if (cfg.cluster_nats_url.empty()) return true;
  for (const std::string& url : split_list(cfg.cluster_nats_url)) {
    if (url.compare(0, 7, "nats://") != 0 || url.size() == 7) {
      *error = "cluster.nats_url: " + url + " is not nats://host:port";
      return false;
    }
  }
  if (!cluster_node_name_ok(cfg.cluster_node)) {
    *error = "cluster.node must name this node: 1 to 32 of A-Z, a-z, 0-9, '.', '_' and '-'";
    return false;
  }
  return true;
}

bool config_validate(Config& cfg, std::string* error) {
  if (cfg.bind.empty()) {
    *error = "bind address is empty";
    return false;
  }
  if (cfg.season != "auto" && cfg.season != "winter" && cfg.season != "spring" &&
      cfg.season != "summer" && cfg.season != "autumn") {
    *error = "world.season must be auto, winter, spring, summer or autumn";
    return false;
  }
  if (cfg.weather != "auto" && cfg.weather != "clear" && cfg.weather != "cloudy" &&
      cfg.weather != "rain" && cfg.weather != "snow" && cfg.weather != "sleet") {
    *error = "world.weather must be auto, clear, cloudy, rain, snow or sleet";
    return false;
  }
  if (cfg.log_level != "debug" && cfg.log_level != "info" && cfg.log_level != "warn" &&
      cfg.log_level != "error") {
    *error = "server.log_level must be debug, info, warn or error";
    return false;
  }
  // Scrapers and browsers would otherwise meet on one port, each getting the other's answers.
  if (cfg.metrics_port != 0 && (cfg.metrics_port == cfg.http_port || cfg.metrics_port == cfg.port)) {
    *error = "metrics.port " + std::to_string(cfg.metrics_port) + " is taken by the game or the web host";
    return false;
  }
  if (cfg.ads_demo != "auto" && cfg.ads_demo != "on" && cfg.ads_demo != "off") {
    *error = "ads.demo must be auto, on or off";
    return false;
  }
  for (size_t i = 0; i < cfg.ads.size(); i++) {
    const AdConfig& a = cfg.ads[i];
    std::string where = a.where + ": [ad] ";
    if (a.id == 0 || a.file.empty() || a.slots.empty()) {
      *error = where + "needs id, file and slots";
      return false;
    }
    for (size_t j = 0; j < i; j++) {
      if (cfg.ads[j].id == a.id) {
        *error = where + "id " + std::to_string(a.id) + " is used twice";
        return false;
      }
    }
  }
  if (!db_url_ok(cfg.store_url)) {
    *error = "store.url must be empty (SQLite in the data folder) or postgresql://...";
    return false;
  }
  if (!config_cluster_ok(cfg, error)) return false;
  if (cfg.latest_build < cfg.min_build) cfg.latest_build = cfg.min_build;
  // The client keeps these many characters of an update notice.
  cfg.update_version = proto::utf8_truncate(cfg.update_version, 15);
  cfg.update_link = proto::utf8_truncate(cfg.update_link, 95);
  cfg.update_text = proto::utf8_truncate(cfg.update_text, 199);
  cfg.motd = proto::utf8_truncate(cfg.motd, 150);
  cfg.name = proto::utf8_truncate(cfg.name, 40);
  if (cfg.data_dir.empty()) cfg.data_dir = config_default_data_dir();
  return true;
}

std::string config_default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/vintra-server";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/vintra-server";
  return "vintra-server-data";
}

std::string config_default_text() {
  Config c;
  std::string reserved;
  for (const std::string& r : c.reserved) reserved += (reserved.empty() ? "" : ", ") + r;
  std::ostringstream o;
  o << "# vintra-server configuration (UTF-8). Every key is optional; shown are the defaults.\n"
    << "# Command-line options (--bind, --port, --http-port, --data-dir) override this file.\n\n"
    << "[server]\n"
    << "bind = " << c.bind << "\n"
    << "port = " << c.port << "\n"
    << "# web host for advertisement pictures\n"
    << "http_port = " << c.http_port << "\n"
    << "# empty: " << config_default_data_dir() << "; relative paths start at this file's folder\n"
    << "data_dir =\n"
    << "name = " << c.name << "\n"
    << "max_connections = " << c.max_connections << "\n"
    << "max_connections_per_address = " << c.max_connections_per_address << "\n"
    << "# a client whose unsent output passes this many KiB is dropped\n"
    << "max_output_kb = " << c.max_output_kb << "\n"
    << "idle_timeout_seconds = " << c.idle_timeout_seconds << "\n"
    << "# system notice for everyone entering the hall; empty: none\n"
    << "motd = " << c.motd << "\n"
    << "# debug, info, warn or error\n"
    << "log_level = " << c.log_level << "\n\n"
    << "[accounts]\n"
    << "# Argon2id cost: passes and memory in KiB\n"
    << "pwhash_ops = " << c.pwhash_ops << "\n"
    << "pwhash_mem_kb = " << c.pwhash_mem_kb << "\n"
    << "hash_threads = " << c.hash_threads << "\n"
    << "# nicks nobody may register (compared ignoring case), comma-separated\n"
    << "reserved = " << reserved << "\n"
    << "token_days = " << c.token_days << "\n"
    << "# sign-in attempts (LOGIN and REG) per address: a burst, then one per refill interval\n"
    << "auth_burst = " << c.auth_burst << "\n"
    << "auth_refill_seconds = " << c.auth_refill_seconds << "\n"
    << "# wrong passwords per nick: a burst, then one per refill interval\n"
    << "login_fail_burst = " << c.login_fail_burst << "\n"
    << "login_fail_refill_seconds = " << c.login_fail_refill_seconds << "\n"
    << "# greetings (TOKEN or GUEST) per address: a burst, then one per refill interval\n"
    << "greet_burst = " << c.greet_burst << "\n"
    << "greet_refill_seconds = " << c.greet_refill_seconds << "\n"
    << "# new guest ids kept per address (past them a guest is not stored): a burst, then one per interval\n"
    << "new_guest_burst = " << c.new_guest_burst << "\n"
    << "new_guest_refill_seconds = " << c.new_guest_refill_seconds << "\n\n"
    << "[chat]\n"
    << "# chat lines per user: a burst, then one per refill interval\n"
    << "burst = " << c.chat_burst << "\n"
    << "refill_seconds = " << c.chat_refill_seconds << "\n"
    << "max_length = " << c.chat_max_length << "\n"
    << "# words masked with asterisks: UTF-8, one a line, a trailing * for every word it begins;\n"
    << "# case, e/yo and Latin letters that look Cyrillic are ignored. Relative to this file's folder\n"
    << "filter_file =\n\n"
    << "[world]\n"
    << "# time of day = (unix time + clock_offset) * clock_rate, modulo one day\n"
    << "clock_rate = " << c.clock_rate << "\n"
    << "clock_offset = " << c.clock_offset << "\n"
    << "clock_interval_seconds = " << c.clock_interval_seconds << "\n"
    << "# auto, winter, spring, summer or autumn\n"
    << "season = " << c.season << "\n"
    << "# auto, or one fixed kind: clear, cloudy, rain, snow, sleet\n"
    << "weather = " << c.weather << "\n"
    << "# 0: random\n"
    << "weather_seed = " << c.weather_seed << "\n\n"
    << "[residents]\n"
    << "# ambient figures who walk the hall, queue and chat; 0 for none\n"
    << "count = " << c.residents << "\n"
    << "# UTF-8, one phrase a line; empty: the built-in phrases\n"
    << "phrases_file =\n\n"
    << "[update]\n"
    << "# client builds below min_build must update (BYE old_version); below latest_build may\n"
    << "min_build = " << c.min_build << "\n"
    << "latest_build = " << c.latest_build << "\n"
    << "version =\n"
    << "link =\n"
    << "text =\n\n"
    << "[ads]\n"
    << "# the built-in demo pictures: auto (only when no [ad] is given), on (also on every slot\n"
    << "# no [ad] names) or off\n"
    << "demo = " << c.ads_demo << "\n"
    << "# showing time on a slot shared by several ads, when an [ad] gives no seconds\n"
    << "rotate_seconds = " << c.ads_rotate_seconds << "\n\n"
    << "# One [ad] section per advertisement (repeat the section for more). Slots: air_screen 1-3,\n"
    << "# air_lightbox 1-4, air_banner 1, air_cart 1-3. id: 1..2147483647, unique; views are counted\n"
    << "# per id. file: VTA1 (tools/vtapack), relative to this file's folder. seconds: its turn on a\n"
    << "# slot shared with other ads. Comments go on lines of their own.\n"
    << "# [ad]\n"
    << "# id = 1001\n"
    << "# file = pictures/modem.vta\n"
    << "# slots = air_screen 1, air_lightbox 1-4\n"
    << "# seconds = 30\n"
    << "# title = Modems for everyone\n\n"
    << "[web]\n"
    << "# the web host for the pictures, on [server] http_port\n"
    << "max_connections = " << c.web_max_connections << "\n"
    << "max_connections_per_address = " << c.web_max_connections_per_address << "\n"
    << "# the request head must arrive within this many seconds and bytes\n"
    << "request_timeout_seconds = " << c.web_request_timeout_seconds << "\n"
    << "max_request_bytes = " << c.web_max_request_bytes << "\n"
    << "# a reader that takes nothing for this long is dropped\n"
    << "send_timeout_seconds = " << c.web_send_timeout_seconds << "\n\n"
    << "[metrics]\n"
    << "# Prometheus's text format at /metrics; port 0: off. Never the game's or the web host's port.\n"
    << "bind = " << c.metrics_bind << "\n"
    << "port = " << c.metrics_port << "\n\n"
    << "[store]\n"
    << "# empty: SQLite (world.db in the data folder). postgresql://user:password@host:port/database:\n"
    << "# PostgreSQL (libpq's connection URI), the store the nodes of a cluster share\n"
    << "url =\n\n"
    << "[cluster]\n"
    << "# several servers sharing one hall, chat and operator commands through NATS; empty: a single\n"
    << "# node. One or more nats://host:port, comma-separated\n"
    << "nats_url =\n"
    << "# this node's name, unique in the cluster (A-Z a-z 0-9 . _ -); needed with nats_url\n"
    << "node =\n";
  return o.str();
}

const char* config_usage() {
  return "usage: vintra-server [--config FILE] [--bind ADDR] [--port N] [--http-port N] [--data-dir DIR]\n"
         "       vintra-server [--config FILE] [--data-dir DIR] admin COMMAND  (list, residents, ads, ban NICK,\n"
         "                     unban NICK, kick NICK, say TEXT; see vintra-server admin help)\n"
         "       vintra-server --print-config | --help | --version\n";
}
