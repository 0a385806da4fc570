// Moderators and what they may do from the chat: mute a resident for some minutes (kept
// with the account, so a reconnect does not lift it), lift a mute, disconnect (BYE "kick")
// and ban (the operator's ban: sign-ins refused, BYE "ban"). Anyone may report a resident;
// the operator reads the reports and the moderation log (who did what to whom, when) with
// `vintra-server admin reports` and `admin modlog`, and makes moderators with `admin mod`.
// A moderator's command never reaches another moderator, nor the moderator themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chatdb.h"
#include "roster.h"

constexpr int MUTE_MAX_MINUTES = 7 * 24 * 60;
constexpr size_t ADMIN_LIST_ROWS = 500;  // the newest reports and log rows the operator sees

class Moderation {
 public:
  // Ends the online session of an account with BYE reason and text (the World's).
  using Disconnect = std::function<void(int64_t account, const char* reason, const std::string& text)>;
  Moderation(ChatDb& db, ChatRoster& roster, Disconnect disconnect)
      : db_(db), roster_(roster), disconnect_(std::move(disconnect)) {}

  void signed_in(ChatUser& u);  // the moderator flag and a mute still running
  int minutes_muted(const ChatUser& u) const;  // rounded up; 0: free to talk
  std::string muted_text(const ChatUser& u) const;  // the CHATERR for a muted user's line

  // The commands, nick as typed. mute: false when the minutes are not 1..MUTE_MAX_MINUTES.
  bool mute(ChatUser& mod, const std::string& nick, const std::string& minutes, const std::string& reason);
  void unmute(ChatUser& mod, const std::string& nick);
  void kick(ChatUser& mod, const std::string& nick);
  void ban(ChatUser& mod, const std::string& nick, const std::string& reason);
  void report(ChatUser& u, const std::string& nick, const std::string& reason);
  // The operator's "admin mod NICK" / "admin unmod NICK": a resident who is online is told.
  void set_moderator(const std::string& nick, bool moderator, std::function<void(std::vector<std::string>)> reply);

  // A resident a moderator's command names, as its job found them.
  struct Target {
    Found found = Found::NO;
    Account account;
    Found moderator = Found::NO;  // whether the target is a moderator
    Found done = Found::NO;       // the command's write: YES done, NO nothing to do, FAILED refused
  };

 private:
  // The asker's part of finding a target: false (the moderator told why) unless they may act on it.
  bool target_ok(ChatUser& mod, const std::string& nick, const Target& t);
  ChatDb& db_;
  ChatRoster& roster_;
  Disconnect disconnect_;
};

// The operator's "mod NICK" / "unmod NICK" on the database: the reply lines (the last "OK"
// or "ERR ..."), and the account whose flag changed (0: none).
struct ModeratorChange {
  std::vector<std::string> lines;
  int64_t account = 0;
};
ModeratorChange moderation_set_moderator(Store& store, const std::string& nick, bool moderator);
