#include "log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

static std::atomic<int> g_level{LOG_INFO};
static std::mutex g_lock;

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
