/*
 * Keeps one record per connection in users_, keyed by serial, and an index from account to serial,
 * so that a resident can be found by either. Signing in and out rewrites the record in place and
 * keeps the index in step with it. Lookups by account try this node first and then the other
 * nodes, if any are set. The free functions build the system lines and send them to a user's sink.
 */
#include "roster.h"

#include "chat.h"
#include "protocol.h"

static const char* TEXT_GUEST = "Гость";
static const char* TEXT_DB_FAILED = "Сервер не смог обратиться к базе. Попробуйте ещё раз чуть позже.";

ChatUser& ChatRoster::add(uint64_t serial, int user_id, LineSink* sink) {
  // A serial added twice starts afresh: the old record goes first, and its account index entry
  // with it.
  remove(serial);
  ChatUser& u = users_[serial];
  u.serial = serial;
  u.user_id = user_id;
  u.sink = sink;
  return u;
}

void ChatRoster::remove(uint64_t serial) {
  auto it = users_.find(serial);
  if (it == users_.end()) return;
  clear_account(it->second);
  users_.erase(it);
}

void ChatRoster::set_account(ChatUser& u, const Account& a) {
  clear_account(u);
  u.account = a.id;
  u.nick = a.nick;
  u.sex = a.sex;
  by_account_[a.id] = u.serial;
}

void ChatRoster::clear_account(ChatUser& u) {
  if (u.account) {
    auto it = by_account_.find(u.account);
    // The index names the connection that signed in last. If account 7 is on serial 10 and then on
    // serial 12, the entry says 12, and clearing serial 10 must leave it there.
    if (it != by_account_.end() && it->second == u.serial) by_account_.erase(it);
  }
  uint64_t serial = u.serial;
  int user_id = u.user_id;
  LineSink* sink = u.sink;
  const Room* room = u.room;
  bool in_hall = u.in_hall;
  u = ChatUser();  // a guest keeps nothing of the resident's lists
  u.serial = serial;
  u.user_id = user_id;
  u.sink = sink;
  u.room = room;
  u.in_hall = in_hall;
}

void ChatRoster::set_moderator(ChatUser& u, bool moderator) {
  u.moderator = moderator;
  // A user that is not this node's own record for the account came from elsewhere_, so the change
  // has to be passed on.
  if (elsewhere_ && here(u.account) != &u) elsewhere_->moderator_changed(u.account);
}

ChatUser* ChatRoster::by_serial(uint64_t serial) {
  auto it = users_.find(serial);
  return it == users_.end() ? nullptr : &it->second;
}

ChatUser* ChatRoster::by_account(int64_t account) {
  ChatUser* u = here(account);
  return u || !elsewhere_ ? u : elsewhere_->resident(account);
}

ChatUser* ChatRoster::here(int64_t account) {
  auto it = by_account_.find(account);
  return it == by_account_.end() ? nullptr : by_serial(it->second);
}

std::string chat_name(const ChatUser& u) { return u.account ? u.nick : TEXT_GUEST; }

void chat_reply(const ChatUser& u, const std::string& text) { u.sink->send_line(chat_system_line(text)); }

void chat_notice(const ChatUser& u, const std::string& name, const std::string& text) {
  u.sink->send_line(proto::Line("CHAT").add(0).add(name).add(text).add("sys").str());
}

const char* chat_verb(int sex, const char* male, const char* female) { return sex == 2 ? female : male; }

std::string chat_quoted(const std::string& nick) { return "«" + proto::utf8_truncate(nick, 16) + "»"; }

void chat_db_failed(const ChatUser& u) { chat_reply(u, TEXT_DB_FAILED); }

std::string chat_list(const std::string& head, const std::vector<std::string>& items, size_t max_chars) {
  std::string out = head;
  size_t shown = 0;
  for (const std::string& item : items) {
    std::string next = out + (shown ? ", " : "") + item;
    // Room is left for the full stop, and before the last item for " и ещё 9999".
    size_t tail = shown + 1 == items.size() ? 1 : 13;
    // Stops at the first item that does not fit, even if a later one is shorter, so the count
    // below covers the whole rest.
    if (proto::utf8_length(next) + tail > max_chars) break;
    out = next;
    shown++;
  }
  if (shown < items.size()) out += " и ещё " + std::to_string(items.size() - shown);
  return out + ".";
}
