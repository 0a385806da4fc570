// Sections: the command table; hooks; lines and dispatch; the commands.
#include "chatcmd.h"

#include <algorithm>

#include "chat.h"
#include "protocol.h"

static const char* TEXT_UNKNOWN = "Неизвестная команда. /help — список команд.";
static const char* TEXT_RESIDENTS_ONLY = "Эта команда только для жителей с паспортом.";
static const char* TEXT_MODERATORS_ONLY = "Эта команда только для модераторов.";
static const char* TEXT_HELP_GUEST = "Друзья, игнор и сообщения тем, кто не в сети, — для жителей с паспортом.";
static const char* TEXT_HELP_SLASH = "//текст — строка, начинающаяся с «/»";
static const char* TEXT_HELP_MODERATOR = "Модератору: ";

// ---- the command table ----

using C = ChatCommands;
// name, alias, words min..max, text, who may, speaks, handler, help line, help entry, usage
const ChatCommands::Command ChatCommands::COMMANDS[] = {
    {"who", "кто", 0, 0, C::NO_TEXT, C::ANYONE, false, &C::on_who, 0,
     "/кто (/who) — кто в зале", "Как писать: /кто"},
    {"me", "я", 0, 0, C::TEXT, C::ANYONE, true, &C::on_me, 0,
     "/я (/me) ТЕКСТ — действие", "Как писать: /я ТЕКСТ, например /я машет рукой"},
    {"msg", "лс", 1, 1, C::TEXT, C::ANYONE, true, &C::on_msg, 0,
     "/лс (/msg) НИК ТЕКСТ — лично", "Как писать: /лс НИК ТЕКСТ"},
    {"r", "о", 0, 0, C::TEXT, C::ANYONE, true, &C::on_reply, 0,
     "/о (/r) ТЕКСТ — ответить", "Как писать: /о ТЕКСТ — ответ тому, кто написал вам последним"},
    {"report", "жалоба", 1, 1, C::TEXT, C::ANYONE, false, &C::on_report, 1,
     "/жалоба (/report) НИК ПРИЧИНА — пожаловаться", "Как писать: /жалоба НИК ПРИЧИНА"},
    {"help", "помощь", 0, 0, C::NO_TEXT, C::ANYONE, false, &C::on_help, 1,
     "/помощь (/help) — этот список", "Как писать: /помощь"},
    {"friend", "друг", 1, 1, C::NO_TEXT, C::RESIDENTS, false, &C::on_friend, 2,
     "/друг (/friend) НИК — в друзья", "Как писать: /друг НИК"},
    {"unfriend", "раздружить", 1, 1, C::NO_TEXT, C::RESIDENTS, false, &C::on_unfriend, 2,
     "/раздружить (/unfriend) НИК", "Как писать: /раздружить НИК"},
    {"friends", "друзья", 0, 0, C::NO_TEXT, C::RESIDENTS, false, &C::on_friends, 2,
     "/друзья (/friends) — где они", "Как писать: /друзья"},
    {"ignore", "игнор", 0, 1, C::NO_TEXT, C::RESIDENTS, false, &C::on_ignore, 3,
     "/игнор (/ignore) НИК — не видеть его строк, без ника — список", "Как писать: /игнор НИК или /игнор"},
    {"unignore", "неигнор", 1, 1, C::NO_TEXT, C::RESIDENTS, false, &C::on_unignore, 3,
     "/неигнор (/unignore) НИК", "Как писать: /неигнор НИК"},
    {"mute", "мут", 2, 2, C::OPTIONAL_TEXT, C::MODERATORS, false, &C::on_mute, 4,
     "/мут (/mute) НИК МИНУТЫ [ПРИЧИНА]", "Как писать: /мут НИК МИНУТЫ [ПРИЧИНА], минут от 1 до 10080"},
    {"unmute", "размут", 1, 1, C::NO_TEXT, C::MODERATORS, false, &C::on_unmute, 4,
     "/размут (/unmute) НИК", "Как писать: /размут НИК"},
    {"kick", "выгнать", 1, 1, C::NO_TEXT, C::MODERATORS, false, &C::on_kick, 4,
     "/выгнать (/kick) НИК", "Как писать: /выгнать НИК"},
    {"ban", "бан", 1, 1, C::OPTIONAL_TEXT, C::MODERATORS, false, &C::on_ban, 4,
     "/бан (/ban) НИК [ПРИЧИНА]", "Как писать: /бан НИК [ПРИЧИНА]"},
};
// One more than the highest help_group in the table; a command in a group past this would be left
// out of /help.
static const int HELP_GROUPS = 5;

// The levels do not nest: a moderator passes RESIDENTS only through having an account as well.
static bool may_use(const ChatUser& u, ChatCommands::Access a) {
  return a == ChatCommands::ANYONE || (a == ChatCommands::RESIDENTS && u.account) ||
         (a == ChatCommands::MODERATORS && u.moderator);
}

// ---- hooks ----

ChatCommands::ChatCommands(StoreWorker& worker, ChatDb::Ask ask, std::function<size_t()> ambient,
                           Moderation::Disconnect disconnect)
    : ambient_(std::move(ambient)), db_(worker, roster_, std::move(ask)), social_(db_, roster_),
      moderation_(db_, roster_, std::move(disconnect)) {}

// An empty path counts as success and loads nothing.
bool ChatCommands::load_filter(const std::string& path, std::string* error) {
  return path.empty() || filter_.load(path, error);
}

// Has to come first for a connection: the hooks that take a serial look it up and do nothing when
// the roster lacks it.
void ChatCommands::signed_on(uint64_t serial, int user_id, LineSink* sink) { roster_.add(serial, user_id, sink); }

void ChatCommands::signed_in(uint64_t serial, const Account& a) {
  ChatUser* u = roster_.by_serial(serial);
  if (!u) return;
  // The account goes onto the record first, since moderation_ and social_ are then handed that
  // same record.
  roster_.set_account(*u, a);
  moderation_.signed_in(*u);
  social_.signed_in(*u);
}

void ChatCommands::signed_out(uint64_t serial) {
  ChatUser* u = roster_.by_serial(serial);
  if (!u || !u->account) return;
  // Called while the record still carries the account, before the next line clears it. The user
  // stays in the roster; gone is what removes it.
  social_.gone(*u);
  roster_.clear_account(*u);
}

void ChatCommands::joined(uint64_t serial, const Room* room, bool hall) {
  ChatUser* u = roster_.by_serial(serial);
  if (!u) return;
  u->room = room;
  u->in_hall = hall;
  if (u->account) social_.joined(*u);
}

void ChatCommands::gone(uint64_t serial) {
  ChatUser* u = roster_.by_serial(serial);
  if (!u) return;
  // Runs for guests too, and before remove, because u points into the roster.
  social_.gone(*u);
  roster_.remove(serial);
}

void ChatCommands::gone_elsewhere(int64_t account) { social_.gone_elsewhere(account); }

void ChatCommands::housekeeping() { social_.housekeeping(); }

void ChatCommands::set_moderator(const std::string& nick, bool moderator,
                                 std::function<void(std::vector<std::string>)> reply) {
  moderation_.set_moderator(nick, moderator, std::move(reply));
}

// ---- lines and dispatch ----

std::optional<std::string> ChatCommands::said(uint64_t serial, const std::string& text) {
  // spoken_ carries the result out of to_room, which runs directly or through a command such as
  // /me. Clearing it first keeps an earlier line's text from being returned for one that was not
  // said to the room.
  spoken_.reset();
  ChatUser* u = roster_.by_serial(serial);
  if (!u || !u->room) return spoken_;
  // One slash makes a command, two make speech: "/me машет" is passed on as "me машет", while
  // "//привет" is said as "/привет". The mute is checked here for plain speech only; command does
  // it for its speaking rows.
  if (text[0] == '/' && text.compare(0, 2, "//") != 0) command(*u, text.substr(1));
  else if (moderation_.minutes_muted(*u)) u->sink->send_line(chat_error_line(moderation_.muted_text(*u)));
  else to_room(*u, filter_.apply(text[0] == '/' ? text.substr(1) : text));
  return spoken_;
}

void ChatCommands::to_room(const ChatUser& from, const std::string& text) {
  std::string line = chat_line(from.user_id, from.nick, text);
  // The sender is among the receivers. Only a sender with an account can be held back by an ignore
  // list, so a guest's line goes to everyone in the room.
  for (const auto& [serial, u] : roster_.users())
    if (u.room == from.room && !(from.account && u.ignoring.count(from.account))) u.sink->offer_line(line);
  spoken_ = text;
}

// "msg Петя привет всем" with two words at most -> words {"Петя"}, text "привет всем".
static ChatCommands::Args split_args(const std::string& rest, int max_words) {
  // Whatever follows the last word taken becomes the text, inner spaces kept, so a surplus word
  // lands there and command can refuse it. With max_words 0 the whole rest is text.
  ChatCommands::Args a;
  size_t at = 0;
  for (int i = 0; i < max_words; i++) {
    at = rest.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    size_t end = std::min(rest.find(' ', at), rest.size());
    a.words.push_back(rest.substr(at, end - at));
    at = end;
  }
  at = rest.find_first_not_of(' ', std::min(at, rest.size()));
  if (at != std::string::npos) a.text = rest.substr(at);
  return a;
}

void ChatCommands::command(ChatUser& u, const std::string& line) {
  size_t space = line.find(' ');
  // Folded like a nick, so the names and aliases in the table must be written in folded form to
  // match.
  std::string word = proto::fold_nick(line.substr(0, space));
  const Command* c = nullptr;
  for (const Command& row : COMMANDS)
    if (word == row.name || word == row.alias) c = &row;
  if (!c) return chat_reply(u, TEXT_UNKNOWN);
  // Access comes before the arguments, so someone not entitled is told that rather than the usage.
  if (!may_use(u, c->access)) return chat_reply(u, c->access == RESIDENTS ? TEXT_RESIDENTS_ONLY : TEXT_MODERATORS_ONLY);
  Args a = split_args(space == std::string::npos ? "" : line.substr(space), c->max_words);
  // "/друг Петя Вася" leaves "Вася" as text on a NO_TEXT row, and "/мут Петя" has one word of two:
  // neither fits. Handlers rely on this when they index a.words without a check.
  bool fits = int(a.words.size()) >= c->min_words && (c->text != NO_TEXT || a.text.empty()) &&
              (c->text != TEXT || !a.text.empty());
  // said lets commands past its mute check, so rows that speak are held to it here, and their text
  // is filtered before the handler sees it. A row with speaks false gets neither.
  if (fits && c->speaks) {
    if (moderation_.minutes_muted(u)) return u.sink->send_line(chat_error_line(moderation_.muted_text(u)));
    a.text = filter_.apply(a.text);
  }
  // A handler's false also brings up the usage line; on_mute is the one that can return it.
  if (!fits || !(this->*c->run)(u, a)) chat_reply(u, c->usage);
}

// ---- the commands ----

bool ChatCommands::on_help(ChatUser& u, const Args&) {
  // One reply per group, entries in table order, limited to what this user may run. A guest gets
  // groups 0 and 1, a resident 0 to 3 as well; group 4 takes a moderator.
  for (int g = 0; g < HELP_GROUPS; g++) {
    std::string line;
    for (const Command& c : COMMANDS)
      if (c.help_group == g && may_use(u, c.access)) line += (line.empty() ? "" : "; ") + std::string(c.help);
    if (line.empty()) continue;
    // Group 1 has entries open to anyone, so this hint reaches every user.
    if (g == 1) line += std::string("; ") + TEXT_HELP_SLASH;
    if (g == 4) line = TEXT_HELP_MODERATOR + line;
    chat_reply(u, line + ".");
  }
  if (!u.account) chat_reply(u, TEXT_HELP_GUEST);
  return true;
}

bool ChatCommands::on_who(ChatUser& u, const Args&) {
  // The folded nick is first in the pair so that sorting goes by it; the nick itself is what gets
  // printed.
  std::vector<std::pair<std::string, std::string>> residents;  // nick key, nick
  size_t guests = 0;
  for (const auto& [serial, x] : roster_.users()) {
    if (!x.in_hall) continue;
    if (x.account) residents.emplace_back(proto::fold_nick(x.nick), x.nick);
    else guests++;
  }
  if (ChatElsewhere* e = roster_.elsewhere()) {
    std::vector<std::string> nicks;
    e->hall(&nicks, &guests);
    for (const std::string& n : nicks) residents.emplace_back(proto::fold_nick(n), n);
  }
  std::sort(residents.begin(), residents.end());
  // Read once, so the total and its part agree: 3 residents, 2 guests and 10 from ambient_ give
  // 15.
  size_t ambient = ambient_();
  chat_reply(u, "В зале " + std::to_string(residents.size() + guests + ambient) + ": жителей " +
                    std::to_string(residents.size()) + ", гостей " + std::to_string(guests) + ", прохожих " +
                    std::to_string(ambient) + ".");
  std::vector<std::string> names;
  for (const auto& r : residents) names.push_back(r.second);
  if (!names.empty()) chat_reply(u, chat_list("Жители: ", names));
  return true;
}

bool ChatCommands::on_me(ChatUser& u, const Args& a) {
  // "/я машет рукой" goes out as "*машет рукой*" by the same path as plain speech, so ignore lists
  // apply and said returns the starred text.
  to_room(u, "*" + a.text + "*");
  return true;
}

bool ChatCommands::on_msg(ChatUser& u, const Args& a) {
  social_.msg(u, a.words[0], a.text);
  return true;
}

bool ChatCommands::on_reply(ChatUser& u, const Args& a) {
  social_.reply(u, a.text);
  return true;
}

bool ChatCommands::on_ignore(ChatUser& u, const Args& a) {
  // The nick is optional here; an empty string stands for none given.
  social_.ignore(u, a.words.empty() ? "" : a.words[0]);
  return true;
}

bool ChatCommands::on_unignore(ChatUser& u, const Args& a) {
  social_.unignore(u, a.words[0]);
  return true;
}

bool ChatCommands::on_friend(ChatUser& u, const Args& a) {
  social_.befriend(u, a.words[0]);
  return true;
}

bool ChatCommands::on_unfriend(ChatUser& u, const Args& a) {
  social_.unfriend(u, a.words[0]);
  return true;
}

bool ChatCommands::on_friends(ChatUser& u, const Args&) {
  social_.friends(u);
  return true;
}

bool ChatCommands::on_report(ChatUser& u, const Args& a) {
  moderation_.report(u, a.words[0], a.text);
  return true;
}

// The minutes are passed on as typed; when mute refuses, its false makes command show the usage
// with the allowed range.
bool ChatCommands::on_mute(ChatUser& u, const Args& a) { return moderation_.mute(u, a.words[0], a.words[1], a.text); }

bool ChatCommands::on_unmute(ChatUser& u, const Args& a) {
  moderation_.unmute(u, a.words[0]);
  return true;
}

bool ChatCommands::on_kick(ChatUser& u, const Args& a) {
  moderation_.kick(u, a.words[0]);
  return true;
}

bool ChatCommands::on_ban(ChatUser& u, const Args& a) {
  // The reason may be empty, as the row's text is optional.
  moderation_.ban(u, a.words[0], a.text);
  return true;
}
