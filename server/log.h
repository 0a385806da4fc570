// One line per notable event on stderr: "2024-05-01 18:30:12 info  connect 127.0.0.1:40512 #7".
// Under systemd (stderr is the stream named by JOURNAL_STREAM) the journal's form instead:
// "<6>info  connect ..." — its priority, no timestamp of our own.
// Never pass a password or a token to these. Safe from any thread.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

enum LogLevel { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARN = 2, LOG_ERROR = 3 };

void log_set_level(LogLevel level);  // lines below it are dropped; LOG_INFO at start
void log_msg(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Text that came from outside (a client, a web request) as one safe log field: control
// bytes and backslashes escaped as \xNN, so a field can never start a line of its own or
// pass for an escape; cut after max_bytes (at a UTF-8 boundary) and marked with "...".
std::string log_field(std::string_view text, size_t max_bytes = 64);

#define log_debug(...) log_msg(LOG_DEBUG, __VA_ARGS__)
#define log_info(...) log_msg(LOG_INFO, __VA_ARGS__)
#define log_warn(...) log_msg(LOG_WARN, __VA_ARGS__)
#define log_error(...) log_msg(LOG_ERROR, __VA_ARGS__)
