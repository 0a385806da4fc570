// Chat in a room: the text rules for SAY, the flood limits, and the CHAT lines. The limits
// follow the sender's identity (guest id or account) and address, not the connection, so a
// reconnect starts with the allowance the last session left.
#pragma once

#include <string>

#include "ratelimit.h"

constexpr const char* SYSTEM_NAME = "Система";  // sender name of system notices

struct ChatVerdict {
  enum Kind { OK, EMPTY, TOO_LONG, FLOOD } kind = OK;
  std::string text;   // the cleaned text (OK), or the CHATERR text (TOO_LONG, FLOOD)
};

// One address may carry several people (a family, a club): its allowance is this many
// identities' worth.
constexpr int CHAT_ADDRESS_FACTOR = 4;

class ChatPolicy {
 public:
  ChatPolicy(int max_length, int burst, double refill_seconds)
      : max_length_(max_length), per_identity_(burst, refill_seconds),
        per_address_(burst * CHAT_ADDRESS_FACTOR, refill_seconds / CHAT_ADDRESS_FACTOR) {}
  // Control characters removed and spaces trimmed; EMPTY is dropped without a word; a
  // line that is too long or comes too fast for the identity or the address gets a
  // CHATERR (only accepted lines spend from the buckets).
  ChatVerdict check(const std::string& raw, const std::string& identity, const std::string& address, double now);
  void prune(double now);

 private:
  int max_length_;
  KeyedLimiter per_identity_, per_address_;
};

std::string chat_clean(const std::string& raw);
// CHAT sender-id nick text "" (nick empty for guests); the sender hears it too.
std::string chat_line(int sender_id, const std::string& nick, const std::string& text);
// CHAT 0 "Система" text "sys".
std::string chat_system_line(const std::string& text);
std::string chat_error_line(const std::string& text);  // CHATERR text
