// Who is online, as the chat sees it: one ChatUser per signed-on connection, kept up to
// date by the World's hooks (signed on, signed in or out, joined a room, gone) and found by
// connection serial or account. Also the lines a chat command sends to one user: every
// reply is a system line (CHAT "sys") that only its user receives.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conn.h"
#include "store.h"

class Room;

struct ChatUser {
  uint64_t serial = 0;   // the connection's; never reused, unlike user ids
  int user_id = 0;
  LineSink* sink = nullptr;
  int64_t account = 0;   // 0: a guest
  std::string nick;      // the resident's, as registered; empty for a guest
  int sex = 1;           // 1 male, 2 female: the verbs of notices about them
  const Room* room = nullptr;  // nullptr: no room joined yet
  bool in_hall = false;
  // Loaded when a resident signs in, changed by the commands:
  bool moderator = false;
  int64_t muted_until = 0;              // Unix seconds; past: not muted
  std::unordered_set<int64_t> ignoring;  // accounts whose lines never reach this user
  bool mail_due = false;                 // waiting messages go out at the next JOIN
  // Who wrote to this user privately last, for /r: an account, or a guest's connection.
  int64_t last_writer_account = 0;
  uint64_t last_writer_serial = 0;
};

// The residents and guests signed on at the other nodes of a cluster, as the chat reaches
// them (see ClusterChat): a resident there is a ChatUser whose lines and changes go to
// their node.
class ChatElsewhere {
 public:
  virtual ~ChatElsewhere() = default;
  virtual ChatUser* resident(int64_t account) = 0;  // null: not signed on elsewhere
  virtual bool signed_on(int64_t account) const = 0;  // as resident(), with nothing made for it
  // The operator just changed the moderator flag of resident(account): their node is told
  // whatever their session record, which may be a second old, said of it.
  virtual void moderator_changed(int64_t account) = 0;
  virtual void hall(std::vector<std::string>* nicks, size_t* guests) const = 0;  // who is in the hall there
};

class ChatRoster {
 public:
  ChatUser& add(uint64_t serial, int user_id, LineSink* sink);
  void remove(uint64_t serial);
  void set_account(ChatUser& u, const Account& a);  // signed in (replaces any other account)
  void clear_account(ChatUser& u);                  // signed out: a guest again
  void set_moderator(ChatUser& u, bool moderator);  // the operator's change, here or elsewhere
  ChatUser* by_serial(uint64_t serial);
  ChatUser* by_account(int64_t account);  // here, or else on another node
  ChatUser* here(int64_t account);        // on this node only
  void set_elsewhere(ChatElsewhere* e) { elsewhere_ = e; }
  ChatElsewhere* elsewhere() const { return elsewhere_; }
  const std::unordered_map<uint64_t, ChatUser>& users() const { return users_; }

 private:
  std::unordered_map<uint64_t, ChatUser> users_;  // nodes: addresses hold until removed
  std::unordered_map<int64_t, uint64_t> by_account_;
  ChatElsewhere* elsewhere_ = nullptr;
};

// "Гость" for a guest, else the nick.
std::string chat_name(const ChatUser& u);
// A system line to u under "Система", or under another name (a private line's sender).
void chat_reply(const ChatUser& u, const std::string& text);
void chat_notice(const ChatUser& u, const std::string& name, const std::string& text);
// "он"/"она" forms of a verb by sex: chat_verb(u, "добавил", "добавила").
const char* chat_verb(int sex, const char* male, const char* female);
void chat_db_failed(const ChatUser& u);  // the database did not answer: "try later"
std::string chat_quoted(const std::string& nick);  // «nick», cut to what a nick may hold
// head + items joined by ", " and a full stop, cut before max_chars characters with
// "и ещё N" for the items left out: one line of the client's chat log.
std::string chat_list(const std::string& head, const std::vector<std::string>& items, size_t max_chars = 150);
