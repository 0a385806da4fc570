#include "log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

static std::atomic<int> g_level{LOG_INFO};
static std::mutex g_lock;

std::string log_field(std::string_view text, size_t max_bytes) {
  bool cut = text.size() > max_bytes;
  if (cut) {
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;  // not inside a character
    text = text.substr(0, end);
  }
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  if (cut) out += "...";
  return out;
}

void log_set_level(LogLevel level) { g_level = level; }

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it hands us; only when stderr
// is still that stream do we talk to the journal (a child of the service, or a shell with
// its own stderr, inherits the variable but not the stream). Checked per line: it is one
// fstat, and the admin CLI and tests may swap stderr.
static bool stderr_is_journal() {
  const char* env = std::getenv("JOURNAL_STREAM");
  if (!env || !*env) return false;
  struct stat st{};
  if (fstat(2, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(env, "%llu:%llu", &dev, &ino) != 2) return false;
  return dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

void log_msg(LogLevel level, const char* fmt, ...) {
  if (level < g_level.load()) return;
  static const char* names[] = {"debug", "info ", "warn ", "error"};
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (stderr_is_journal()) {
    // The journal stamps each line itself; the <N> prefix is its syslog priority.
    static const int priorities[] = {7, 6, 4, 3};
    std::lock_guard<std::mutex> hold(g_lock);
    std::fprintf(stderr, "<%d>%s %s\n", priorities[level], names[level], text);
    std::fflush(stderr);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm_now{};
  localtime_r(&now, &tm_now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_now);
  std::lock_guard<std::mutex> hold(g_lock);
  std::fprintf(stderr, "%s %s %s\n", stamp, names[level], text);
  std::fflush(stderr);
}
