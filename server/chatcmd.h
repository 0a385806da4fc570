// Every chat line after the length and rate limits: a line for the room, or a command.
// A line that begins with "/" is a command (its word compared ignoring case, Latin or its
// Russian alias: /who or /кто); it is never echoed, and its replies are system lines to
// the sender alone. "//text" is the ordinary line "/text". See COMMANDS in chatcmd.cpp.
//
// A line for the room reaches everyone in it (the sender too, as the client shows its own
// lines only when they come back) except those who ignore the sender; a muted resident's
// line gets CHATERR with the minutes left; the word filter masks it first. /me TEXT goes
// out the same way as the sender's own CHAT line with the text "*TEXT*", so the unchanged
// client lists "Nick: *waves*" and shows "*waves*" as the figure's bubble.
//
// The World keeps it informed through the hooks below, keyed by the connection's serial.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chatdb.h"
#include "conn.h"
#include "moderation.h"
#include "roster.h"
#include "social.h"
#include "wordfilter.h"

class Room;

class ChatCommands {
 public:
  // ambient: how many ambient residents walk the hall (for /who). The database through
  // worker, each session's jobs in its turn through ask.
  ChatCommands(StoreWorker& worker, ChatDb::Ask ask, std::function<size_t()> ambient,
               Moderation::Disconnect disconnect);
  // [chat] filter_file; an empty path leaves the filter empty. False with the reason.
  bool load_filter(const std::string& path, std::string* error);

  void signed_on(uint64_t serial, int user_id, LineSink* sink);  // the greeting is done
  void signed_in(uint64_t serial, const Account& a);
  void signed_out(uint64_t serial);  // LOGOUT: a guest again
  void joined(uint64_t serial, const Room* room, bool hall);
  void gone(uint64_t serial);  // closing or closed; again is harmless
  void gone_elsewhere(int64_t account);  // a resident signed off at another node
  // A SAY's text that passed ChatPolicy: a command, or a line for the sender's room.
  // Returns the text that went to the room as the sender's line (a plain line or an
  // action), for whoever else should hear it; nothing for a command or a refusal.
  std::optional<std::string> said(uint64_t serial, const std::string& text);
  void housekeeping();  // hourly
  ChatRoster& roster() { return roster_; }
  // The operator's "admin mod NICK" and "admin unmod NICK"; reply gets the lines.
  void set_moderator(const std::string& nick, bool moderator, std::function<void(std::vector<std::string>)> reply);

  struct Args {
    std::vector<std::string> words;  // the command's leading words (a nick, minutes)
    std::string text;                // the rest of the line
  };
  enum Access { ANYONE, RESIDENTS, MODERATORS };
  enum TextArg { NO_TEXT, OPTIONAL_TEXT, TEXT };
  struct Command {
    const char* name;   // Latin
    const char* alias;  // Russian
    int min_words, max_words;
    TextArg text;
    Access access;
    bool speaks;  // others receive it: refused while muted, its text filtered
    bool (ChatCommands::*run)(ChatUser& u, const Args& a);  // false: show the usage
    int help_group;     // entries of one group share a line of /help
    const char* help;   // its entry in /help
    const char* usage;  // for wrong arguments
  };
  static const Command COMMANDS[];

 private:
  void command(ChatUser& u, const std::string& line);  // line: after the "/"
  void to_room(const ChatUser& from, const std::string& text);  // as from's CHAT line
  bool on_help(ChatUser& u, const Args& a);
  bool on_who(ChatUser& u, const Args& a);
  bool on_me(ChatUser& u, const Args& a);
  bool on_msg(ChatUser& u, const Args& a);
  bool on_reply(ChatUser& u, const Args& a);
  bool on_ignore(ChatUser& u, const Args& a);
  bool on_unignore(ChatUser& u, const Args& a);
  bool on_friend(ChatUser& u, const Args& a);
  bool on_unfriend(ChatUser& u, const Args& a);
  bool on_friends(ChatUser& u, const Args& a);
  bool on_report(ChatUser& u, const Args& a);
  bool on_mute(ChatUser& u, const Args& a);
  bool on_unmute(ChatUser& u, const Args& a);
  bool on_kick(ChatUser& u, const Args& a);
  bool on_ban(ChatUser& u, const Args& a);

  std::function<size_t()> ambient_;
  ChatRoster roster_;
  ChatDb db_;
  Social social_;
  Moderation moderation_;
  WordFilter filter_;
  std::optional<std::string> spoken_;  // what the line being handled sent to the room
};
