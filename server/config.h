// Server settings: the embedded default, an INI-style config file, and the command line
// (which wins over the file). The file is UTF-8: "[section]" headers, "key = value" lines,
// "#" or ";" comment lines. See config_default_text() for every key.
//
// Advertisements: every "[ad]" section adds one (the section may repeat). Keys: id
// (1..2147483647, unique; ADSEEN is counted per id), file (a VTA1 file; relative paths start
// at the config file's folder), slots ("air_screen 1, air_lightbox 1-4"), seconds (its turn on
// a slot shared with other ads), title (for the operator's listing). "[ads] demo" decides
// where the built-in demo pictures go (auto: only when no [ad] is given).
#pragma once

#include <string>
#include <vector>

// One slot of the hall's advertising surfaces, as the client registers them.
struct AdSlotRef {
  std::string name;  // e.g. "air_screen"
  int number = 0;    // from 1
  bool operator==(const AdSlotRef& o) const { return number == o.number && name == o.name; }
  bool operator<(const AdSlotRef& o) const { return name != o.name ? name < o.name : number < o.number; }
};

// One [ad] section.
struct AdConfig {
  long long id = 0;
  std::string file;              // as resolved: absolute, or relative to the working folder
  std::vector<AdSlotRef> slots;
  int seconds = 0;               // 0: [ads] rotate_seconds
  std::string title;
  std::string where;             // "file:line" of the section header, for messages
};

struct Config {
  // [server]
  std::string bind = "127.0.0.1";
  int port = 2001;
  int http_port = 80;               // web host for advertisement pictures (served by the ad host)
  std::string data_dir;             // empty: the default folder of its own (config_default_data_dir)
  std::string name = "Vintra City";
  int max_connections = 4000;
  int max_connections_per_address = 16;
  int max_output_kb = 256;          // a client whose unsent output passes this is dropped
  int idle_timeout_seconds = 90;    // nothing received for this long: dropped (clients ping every 15 s)
  std::string motd = "Добро пожаловать в аэропорт Vintra City!";  // CHAT "sys" on joining the hall; empty: none
  std::string log_level = "info";

  // [accounts]
  unsigned long long pwhash_ops = 2;         // Argon2id passes
  unsigned long long pwhash_mem_kb = 65536;  // Argon2id memory, KiB
  int hash_threads = 2;
  std::vector<std::string> reserved = {
      "admin", "administrator", "moderator", "root", "system", "sysop", "server", "support",
      "officer", "guest", "Система", "Офицер", "Админ", "Администратор", "Модератор", "Гость",
      "Сервер", "Вы"};
  int token_days = 90;              // a token unused this long stops working
  int auth_burst = 10;              // LOGIN and REG per address: burst ...
  double auth_refill_seconds = 6;   // ... and one more every this many seconds
  int login_fail_burst = 5;         // wrong passwords per nick: burst ...
  double login_fail_refill_seconds = 60;
  int greet_burst = 30;             // TOKEN and GUEST greetings per address: burst ...
  double greet_refill_seconds = 2;
  int new_guest_burst = 10;         // new guest ids kept per address: burst ...
  double new_guest_refill_seconds = 360;

  // [chat]
  int chat_burst = 5;               // SAY lines: burst ...
  double chat_refill_seconds = 2;   // ... and one more every this many seconds
  int chat_max_length = 150;
  std::string chat_filter_file;     // UTF-8, one word a line (see wordfilter.h); empty: none

  // [world]
  int clock_rate = 6;               // in-world seconds per real second
  int clock_offset = 0;             // seconds added to the wall clock before scaling
  int clock_interval_seconds = 300; // CLOCK to everyone this often
  std::string season = "auto";      // auto (from the date), winter, spring, summer, autumn
  std::string weather = "auto";     // auto (the model), or a fixed kind: clear, cloudy, rain, snow, sleet
  unsigned weather_seed = 0;        // 0: a random seed

  // [residents]
  int residents = 4;                // ambient figures in the hall; 0 allowed
  std::string phrases_file;         // UTF-8, one phrase a line; empty: the built-in list

  // [update]
  int min_build = 1;                // below: mandatory notice and BYE "old_version"
  int latest_build = 20;            // below: optional notice
  std::string update_version;       // up to 15 characters
  std::string update_link;          // up to 95 characters
  std::string update_text;          // up to 199 characters

  // [ads]
  std::string ads_demo = "auto";    // auto: the demo pictures when no [ad] is configured;
                                    // on: also on every slot no [ad] names; off: never
  int ads_rotate_seconds = 60;      // showing time on a shared slot when an [ad] gives none
  std::vector<AdConfig> ads;        // the [ad] sections in file order

  // [web] the web host on http_port
  int web_max_connections = 64;
  int web_max_connections_per_address = 8;
  int web_request_timeout_seconds = 10;  // the request head must arrive within this
  int web_send_timeout_seconds = 30;     // a reader that takes nothing for this long is dropped
  int web_max_request_bytes = 8192;      // a longer request head is refused (431)

  // [metrics] Prometheus's text format over HTTP, on a listener of its own
  std::string metrics_bind = "127.0.0.1";
  int metrics_port = 0;                  // 0: off; never the game's or the web host's port

  // [store] where the accounts live
  std::string store_url;                 // empty: SQLite in the data folder; postgresql://...: PostgreSQL

  // [cluster] several nodes sharing one hall through NATS
  std::string cluster_nats_url;          // empty: a single node; nats://host:port[,nats://...]
  std::string cluster_node;              // this node's name, unique in the cluster (needed with nats_url)
};

enum class Command { Run, Admin, PrintConfig, Help, Version };

struct CommandLine {
  Command command = Command::Run;
  std::string config_file;
  std::vector<std::string> admin_args;  // after "admin"
};

// Reads argv into cfg (options override what the file set). Returns false with a message.
bool config_parse_args(int argc, char** argv, Config& cfg, CommandLine& cl, std::string* error);
bool config_load_file(const std::string& path, Config& cfg, std::string* error);
bool config_validate(Config& cfg, std::string* error);  // ranges; trims the update texts; the [ad] rules
// "air_screen 1, air_lightbox 1-4" -> the slots; false with a message.
bool config_parse_slots(const std::string& text, std::vector<AdSlotRef>* out, std::string* error);
std::string config_default_data_dir();
std::string config_default_text();  // the embedded default as a commented config file
const char* config_usage();
