#include "moderation.h"

#include <ctime>

#include "log.h"
#include "protocol.h"

static const char* TEXT_SELF = "Это вы сами.";
static const char* TEXT_SELF_REPORT = "На себя жаловаться не нужно.";
static const char* TEXT_MODERATOR = "Модератора может остановить только администратор.";
static const char* TEXT_KICKED = "Вас отключил модератор.";
static const char* TEXT_BANNED = "Ваш паспорт аннулирован модератором Vintra City.";
static const char* TEXT_UNMUTED = "Модератор снял запрет: вам снова можно писать в чат.";
static const char* TEXT_MADE_MOD = "Администратор назначил вас модератором. /помощь — ваши команды.";
static const char* TEXT_UNMADE_MOD = "Администратор снял с вас обязанности модератора.";

static int64_t unix_now() { return int64_t(std::time(nullptr)); }

void Moderation::signed_in(ChatUser& u) {
  u.moderator = store_.is_moderator(u.account) == Found::YES;
  int64_t until = 0;
  u.muted_until = store_.mute_until(u.account, &until) == Found::YES ? until : 0;
}

int Moderation::minutes_muted(const ChatUser& u) const {
  int64_t left = u.muted_until - unix_now();
  return left > 0 ? int((left + 59) / 60) : 0;
}

std::string Moderation::muted_text(const ChatUser& u) const {
  return "Вам запрещено писать в чат ещё " + std::to_string(minutes_muted(u)) + " мин.";
}

bool Moderation::target(ChatUser& mod, const std::string& nick, Account* out) {
  if (!chat_find_resident(store_, mod, nick, out)) return false;
  if (out->id == mod.account) {
    chat_reply(mod, TEXT_SELF);
    return false;
  }
  Found f = store_.is_moderator(out->id);
  if (f == Found::FAILED) chat_db_failed(mod);
  if (f == Found::YES) chat_reply(mod, TEXT_MODERATOR);
  return f == Found::NO;
}

bool Moderation::mute(ChatUser& mod, const std::string& nick, const std::string& minutes, const std::string& reason) {
  long long n;
  if (!proto::parse_int(minutes, 1, MUTE_MAX_MINUTES, &n)) return false;
  Account a;
  if (!target(mod, nick, &a)) return true;
  int64_t until = unix_now() + n * 60;
  if (!store_.set_mute(a.id, until, mod.nick, reason)) {
    chat_db_failed(mod);
    return true;
  }
  std::string span = std::to_string(n) + " мин.";
  if (ChatUser* t = roster_.by_account(a.id)) {
    t->muted_until = until;
    chat_reply(*t, "Модератор " + mod.nick + " " + chat_verb(mod.sex, "запретил", "запретила") +
                       " вам писать в чат на " + span + (reason.empty() ? "" : " Причина: " + reason));
  }
  store_.log_moderation(mod.nick, "mute", a.nick, std::to_string(n) + " min" + (reason.empty() ? "" : ": " + reason));
  log_info("moderator %s muted %s for %lld min", mod.nick.c_str(), a.nick.c_str(), n);
  chat_reply(mod, chat_quoted(a.nick) + " не может писать в чат " + span);
  return true;
}

void Moderation::unmute(ChatUser& mod, const std::string& nick) {
  Account a;
  if (!target(mod, nick, &a)) return;
  Found f = store_.clear_mute(a.id);
  if (f == Found::FAILED) return chat_db_failed(mod);
  if (f == Found::NO) return chat_reply(mod, chat_quoted(a.nick) + " и так может писать.");
  if (ChatUser* t = roster_.by_account(a.id)) {
    t->muted_until = 0;
    chat_reply(*t, TEXT_UNMUTED);
  }
  store_.log_moderation(mod.nick, "unmute", a.nick, "");
  log_info("moderator %s lifted the mute of %s", mod.nick.c_str(), a.nick.c_str());
  chat_reply(mod, chat_quoted(a.nick) + " снова может писать.");
}

void Moderation::kick(ChatUser& mod, const std::string& nick) {
  Account a;
  if (!target(mod, nick, &a)) return;
  if (!roster_.by_account(a.id)) return chat_reply(mod, chat_quoted(a.nick) + " сейчас не в сети.");
  store_.log_moderation(mod.nick, "kick", a.nick, "");
  log_info("moderator %s kicked %s", mod.nick.c_str(), a.nick.c_str());
  disconnect_(a.id, "kick", TEXT_KICKED);
  chat_reply(mod, chat_quoted(a.nick) + " " + chat_verb(a.sex, "отключён", "отключена") + ".");
}

void Moderation::ban(ChatUser& mod, const std::string& nick, const std::string& reason) {
  Account a;
  if (!target(mod, nick, &a)) return;
  if (a.banned) return chat_reply(mod, "Паспорт " + chat_quoted(a.nick) + " уже аннулирован.");
  if (store_.set_banned(proto::fold_nick(a.nick), true) != Found::YES) return chat_db_failed(mod);
  store_.log_moderation(mod.nick, "ban", a.nick, reason);
  log_info("moderator %s banned %s", mod.nick.c_str(), a.nick.c_str());
  if (roster_.by_account(a.id)) disconnect_(a.id, "ban", TEXT_BANNED);
  chat_reply(mod, "Паспорт " + chat_quoted(a.nick) + " аннулирован.");
}

void Moderation::report(ChatUser& u, const std::string& nick, const std::string& reason) {
  Account a;
  if (!chat_find_resident(store_, u, nick, &a)) return;
  if (a.id == u.account) return chat_reply(u, TEXT_SELF_REPORT);
  if (!store_.add_report(u.account ? u.nick : "(guest)", a.id, reason)) return chat_db_failed(u);
  log_info("report on %s from %s", a.nick.c_str(), u.account ? u.nick.c_str() : "a guest");
  chat_reply(u, "Жалоба на " + chat_quoted(a.nick) + " принята. Спасибо!");
}

std::vector<std::string> moderation_set_moderator(Store& store, ChatRoster* roster, const std::string& nick,
                                                  bool moderator) {
  Account a;
  Found f = store.account_by_key(proto::fold_nick(nick), &a);
  if (f == Found::FAILED) return {"ERR database: " + store.last_error()};
  if (f == Found::NO) return {"ERR no resident with the nick " + nick};
  Found changed = store.set_moderator(a.id, moderator);
  if (changed == Found::FAILED) return {"ERR database: " + store.last_error() + "; nothing changed"};
  if (changed == Found::NO) return {a.nick + (moderator ? " is a moderator already" : " is not a moderator"), "OK"};
  store.log_moderation("operator", moderator ? "mod" : "unmod", a.nick, "");
  log_info("admin: %s %s", a.nick.c_str(), moderator ? "made a moderator" : "no longer a moderator");
  if (ChatUser* u = roster ? roster->by_account(a.id) : nullptr) {
    u->moderator = moderator;
    chat_reply(*u, moderator ? TEXT_MADE_MOD : TEXT_UNMADE_MOD);
  }
  return {a.nick + (moderator ? " is a moderator now" : " is no longer a moderator"), "OK"};
}
