// Chat in a room: the text rules for SAY, the per-user flood limit, and the CHAT lines.
#pragma once

#include <string>

#include "ratelimit.h"

constexpr const char* SYSTEM_NAME = "Система";  // sender name of system notices

struct ChatVerdict {
  enum Kind { OK, EMPTY, TOO_LONG, FLOOD } kind = OK;
  std::string text;   // the cleaned text (OK), or the CHATERR text (TOO_LONG, FLOOD)
};

class ChatPolicy {
 public:
  ChatPolicy(int max_length, int burst, double refill_seconds)
      : max_length_(max_length), burst_(burst), refill_(refill_seconds) {}
  TokenBucket new_bucket(double now) const { return TokenBucket(burst_, refill_, now); }
  // Control characters removed and spaces trimmed; EMPTY is dropped without a word; a
  // line that is too long or comes too fast gets a CHATERR (only accepted lines use the bucket).
  ChatVerdict check(const std::string& raw, TokenBucket& bucket, double now) const;

 private:
  int max_length_, burst_;
  double refill_;
};

std::string chat_clean(const std::string& raw);
// CHAT sender-id nick text "" (nick empty for guests); the sender hears it too.
std::string chat_line(int sender_id, const std::string& nick, const std::string& text);
// CHAT 0 "Система" text "sys".
std::string chat_system_line(const std::string& text);
std::string chat_error_line(const std::string& text);  // CHATERR text
