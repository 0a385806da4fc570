// Between residents: private lines (/msg, /r) with the messages kept for one who is
// offline, the ignore list and the friends list with its "… в сети" notices. The lists are
// one-way and kept with the account; an online resident's ignore list is also held in
// their ChatUser, as every line in the hall asks it.
//
// Private lines are system lines (CHAT "sys", the client's 0xFFB040, no bubble): the
// recipient's carries the sender's name and the text "(лично) ...", the sender's echo the
// name "» recipient" and the same text; nobody else receives anything. A line from
// someone the recipient ignores is dropped without a word to the sender, who sees the
// same echo as for any other (an ignore is never given away).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "chatdb.h"
#include "roster.h"

constexpr int MAIL_MAX_WAITING = 20;  // per recipient; the 21st is refused
constexpr int MAIL_DAYS = 7;          // a waiting message older than this is dropped
constexpr size_t LIST_MAX = 100;      // friends, and ignored residents, per account
constexpr double NOTICE_GRACE = 60;   // seconds: a resident back this soon is not announced again

class Social {
 public:
  Social(ChatDb& db, ChatRoster& roster) : db_(db), roster_(roster) {}

  // The resident's ignore list is loaded, friends who follow them hear "… в сети", and
  // their waiting messages go out now (when in a room) or at their next JOIN.
  void signed_in(ChatUser& u);
  void joined(ChatUser& u);  // delivers what is waiting
  void gone(const ChatUser& u);  // last seen now
  // Signed off at another node (or it died): back here within the grace is no arrival.
  void gone_elsewhere(int64_t account);

  // The commands; text is already cleaned and filtered, nick as typed.
  void msg(ChatUser& u, const std::string& nick, const std::string& text);
  void reply(ChatUser& u, const std::string& text);  // /r: to the last private writer
  void ignore(ChatUser& u, const std::string& nick);  // empty nick: the list
  void unignore(ChatUser& u, const std::string& nick);
  void befriend(ChatUser& u, const std::string& nick);
  void unfriend(ChatUser& u, const std::string& nick);
  void friends(ChatUser& u);

  void housekeeping();  // hourly: expired messages, forgotten departures

 private:
  void send_private(ChatUser& from, ChatUser& to, const std::string& text);
  // To an account found offline (or, for /r, found at all): online by now, the line goes
  // straight to them.
  void to_account(ChatUser& from, const Account& to, const std::string& text);
  void leave_mail(ChatUser& from, const Account& to, const std::string& text);
  void deliver_mail(ChatUser& u);
  void show_friends(ChatUser& u, const std::vector<PeerRow>& list);
  ChatDb& db_;
  ChatRoster& roster_;
  std::unordered_map<int64_t, double> gone_at_;  // account -> steady seconds it went offline
};
