#include "log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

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

void log_msg(LogLevel level, const char* fmt, ...) {
  if (level < g_level.load()) return;
  static const char* names[] = {"debug", "info ", "warn ", "error"};
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::time_t now = std::time(nullptr);
  std::tm tm_now{};
  localtime_r(&now, &tm_now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_now);
  std::lock_guard<std::mutex> hold(g_lock);
  std::fprintf(stderr, "%s %s %s\n", stamp, names[level], text);
  std::fflush(stderr);
}
