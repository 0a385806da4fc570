#include "social.h"

#include <algorithm>
#include <ctime>

#include "ratelimit.h"

static const char* TEXT_PRIVATE = "(лично) ";
static const char* TEXT_TO = "» ";  // before the recipient's name on the sender's echo
static const char* TEXT_NO_WRITER = "Вам ещё никто не писал лично.";
static const char* TEXT_WRITER_LEFT = "Гость, который вам писал, уже ушёл.";
static const char* TEXT_SELF_MSG = "Писать самому себе не нужно.";
static const char* TEXT_SELF_IGNORE = "Себя игнорировать нельзя.";
static const char* TEXT_SELF_FRIEND = "Себя в друзья не добавить.";
static const char* TEXT_NO_IGNORES = "Ваш список игнора пуст. /игнор НИК — добавить.";
static const char* TEXT_NO_FRIENDS = "У вас пока нет друзей. /друг НИК — добавить.";

static std::string local_time(int64_t unix_seconds, const char* format) {
  std::time_t t = std::time_t(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// "сегодня в 14:05", or the date for an earlier day.
static std::string seen_text(int64_t unix_seconds) {
  if (unix_seconds <= 0) return "давно";
  int64_t now = int64_t(std::time(nullptr));
  if (local_time(unix_seconds, "%Y%m%d") == local_time(now, "%Y%m%d")) return local_time(unix_seconds, "сегодня в %H:%M");
  return local_time(unix_seconds, "%d.%m.%Y");
}

// ---- presence ----

void Social::signed_in(ChatUser& u) {
  for (const PeerRow& r : store_.ignores(u.account)) u.ignoring.insert(r.id);
  // Someone who drops and reconnects within a minute has not come back to their friends.
  auto was = gone_at_.find(u.account);
  bool back_soon = was != gone_at_.end() && steady_seconds() - was->second < NOTICE_GRACE;
  if (was != gone_at_.end()) gone_at_.erase(was);
  if (!back_soon) {
    for (int64_t follower : store_.followers(u.account)) {
      ChatUser* f = roster_.by_account(follower);
      if (f && !u.ignoring.count(follower)) chat_reply(*f, u.nick + " в сети");
    }
  }
  if (u.room) deliver_mail(u);
  else u.mail_due = true;
}

void Social::joined(ChatUser& u) {
  if (u.mail_due) deliver_mail(u);
}

void Social::gone(const ChatUser& u) {
  if (!u.account) return;
  store_.record_seen(u.account);
  gone_at_[u.account] = steady_seconds();
}

void Social::housekeeping() {
  store_.expire_mail(MAIL_DAYS);
  double now = steady_seconds();
  for (auto it = gone_at_.begin(); it != gone_at_.end();)
    it = now - it->second >= NOTICE_GRACE ? gone_at_.erase(it) : std::next(it);
}

// ---- private lines ----

void Social::msg(ChatUser& u, const std::string& nick, const std::string& text) {
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  if (a.id == u.account) return chat_reply(u, TEXT_SELF_MSG);
  if (ChatUser* to = roster_.by_account(a.id)) return send_private(u, *to, text);
  leave_mail(u, a, text);
}

void Social::reply(ChatUser& u, const std::string& text) {
  if (u.last_writer_account) {
    if (ChatUser* to = roster_.by_account(u.last_writer_account)) return send_private(u, *to, text);
    Account a;
    Found f = store_.account_by_id(u.last_writer_account, &a);
    if (f == Found::FAILED) return chat_db_failed(u);
    if (f == Found::YES) return leave_mail(u, a, text);
  } else if (u.last_writer_serial) {
    ChatUser* to = roster_.by_serial(u.last_writer_serial);
    return to ? send_private(u, *to, text) : chat_reply(u, TEXT_WRITER_LEFT);
  }
  chat_reply(u, TEXT_NO_WRITER);
}

void Social::send_private(ChatUser& from, ChatUser& to, const std::string& text) {
  if (!from.account || !to.ignoring.count(from.account)) {
    chat_notice(to, chat_name(from), TEXT_PRIVATE + text);
    to.last_writer_account = from.account;
    to.last_writer_serial = from.account ? 0 : from.serial;
  }
  chat_notice(from, TEXT_TO + chat_name(to), TEXT_PRIVATE + text);
}

void Social::leave_mail(ChatUser& from, const Account& to, const std::string& text) {
  std::string who = chat_quoted(to.nick);
  // Their mailbox is for residents: a guest could otherwise fill anyone's with no name.
  if (!from.account) return chat_reply(from, who + " сейчас не в сети. Гости не могут оставлять сообщения.");
  int kept = ignores(to.id, from.account) ? 1 : store_.add_mail(from.account, to.id, text, MAIL_MAX_WAITING);
  if (kept < 0) return chat_db_failed(from);
  if (kept == 0)
    return chat_reply(from, who + " не в сети, и " + std::to_string(MAIL_MAX_WAITING) +
                                " сообщений уже ждут: больше не поместится.");
  chat_notice(from, TEXT_TO + to.nick, TEXT_PRIVATE + text);
  chat_reply(from, who + " не в сети: сообщение сохранено и придёт при входе.");
}

bool Social::ignores(int64_t account, int64_t other) {
  std::vector<PeerRow> list = store_.ignores(account);
  return std::any_of(list.begin(), list.end(), [&](const PeerRow& r) { return r.id == other; });
}

void Social::deliver_mail(ChatUser& u) {
  u.mail_due = false;
  std::vector<MailRow> mail = store_.mail_for(u.account, MAIL_DAYS);
  if (mail.empty()) return;
  size_t shown = 0;
  for (const MailRow& m : mail) shown += !u.ignoring.count(m.sender);
  if (shown) chat_reply(u, "Пока вас не было, вам написали (" + std::to_string(shown) + "):");
  for (const MailRow& m : mail) {
    if (u.ignoring.count(m.sender)) continue;
    chat_notice(u, m.sender_nick, "(лично, " + local_time(m.sent, "%d.%m %H:%M") + ") " + m.text);
    u.last_writer_account = m.sender;
    u.last_writer_serial = 0;
  }
  // Sent once: a failure to forget them is logged, and they come again next time.
  store_.delete_mail(u.account, mail.back().id);
}

// ---- ignore and friends ----

void Social::ignore(ChatUser& u, const std::string& nick) {
  if (nick.empty()) {
    std::vector<std::string> names;
    for (const PeerRow& r : store_.ignores(u.account)) names.push_back(r.nick);
    return chat_reply(u, names.empty() ? TEXT_NO_IGNORES : chat_list("Вы игнорируете: ", names));
  }
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  std::string who = chat_quoted(a.nick);
  if (a.id == u.account) return chat_reply(u, TEXT_SELF_IGNORE);
  if (u.ignoring.count(a.id)) return chat_reply(u, who + " уже в вашем игноре.");
  if (u.ignoring.size() >= LIST_MAX)
    return chat_reply(u, "В игноре уже " + std::to_string(LIST_MAX) + " жителей: больше не поместится.");
  if (!store_.add_ignore(u.account, a.id)) return chat_db_failed(u);
  u.ignoring.insert(a.id);
  chat_reply(u, "Теперь вы не видите " + who + ": ни строк, ни действий, ни личных сообщений.");
}

void Social::unignore(ChatUser& u, const std::string& nick) {
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  std::string who = chat_quoted(a.nick);
  Found f = store_.remove_ignore(u.account, a.id);
  if (f == Found::FAILED) return chat_db_failed(u);
  u.ignoring.erase(a.id);
  if (f == Found::NO) return chat_reply(u, who + " нет в вашем игноре.");
  chat_reply(u, who + " снова " + chat_verb(a.sex, "виден", "видна") + " вам.");
}

void Social::befriend(ChatUser& u, const std::string& nick) {
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  std::string who = chat_quoted(a.nick);
  if (a.id == u.account) return chat_reply(u, TEXT_SELF_FRIEND);
  std::vector<PeerRow> list = store_.friends(u.account);
  if (std::any_of(list.begin(), list.end(), [&](const PeerRow& r) { return r.id == a.id; }))
    return chat_reply(u, who + " уже у вас в друзьях.");
  if (list.size() >= LIST_MAX)
    return chat_reply(u, "В друзьях уже " + std::to_string(LIST_MAX) + " жителей: больше не поместится.");
  if (!store_.add_friend(u.account, a.id)) return chat_db_failed(u);
  chat_reply(u, who + " теперь у вас в друзьях: вы узнаете, когда " + chat_verb(a.sex, "он", "она") + " войдёт.");
  ChatUser* them = roster_.by_account(a.id);
  if (them && !them->ignoring.count(u.account))
    chat_reply(*them, u.nick + " " + chat_verb(u.sex, "добавил", "добавила") + " вас в друзья.");
}

void Social::unfriend(ChatUser& u, const std::string& nick) {
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  std::string who = chat_quoted(a.nick);
  Found f = store_.remove_friend(u.account, a.id);
  if (f == Found::FAILED) return chat_db_failed(u);
  chat_reply(u, who + (f == Found::YES ? " больше не в ваших друзьях." : " нет в ваших друзьях."));
}

void Social::friends(ChatUser& u) {
  std::vector<PeerRow> list = store_.friends(u.account);
  if (list.empty()) return chat_reply(u, TEXT_NO_FRIENDS);
  std::vector<std::string> online, offline;
  for (const PeerRow& r : list) {
    const ChatUser* f = roster_.by_account(r.id);
    // One who ignores you is not shown to you as online.
    if (f && !f->ignoring.count(u.account))
      online.push_back(r.nick + (f->in_hall ? " (в зале)" : f->room ? " (дома)" : " (в сети)"));
    else
      offline.push_back(r.nick + " — " + seen_text(r.last_seen));
  }
  if (!online.empty()) chat_reply(u, chat_list("Друзья в сети: ", online));
  if (!offline.empty()) chat_reply(u, chat_list(online.empty() ? "Друзей в сети нет. Были: " : "Были: ", offline));
}
