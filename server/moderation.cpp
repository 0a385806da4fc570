/*
 * Carries out the chat's moderation commands in two steps: the first function works on the Store
 * and fills a Target, the second takes that Target and deals with the chat: replies, the roster,
 * disconnecting. The Store step decides through find_target and acting whether it may write, and
 * the reply step turns the same refusals into words through target_ok. Mute, unmute and ban write
 * their log row right after the change succeeded, in the same job. The operator's change of a
 * moderator runs on the Store alone and hands back text lines plus the account to tell.
 */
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

namespace {

// What signed_in reads in one job. The defaults stand for an ordinary user who may talk.
struct Flags {
  Found moderator = Found::NO;
  Found muted = Found::NO;
  // Unix seconds; means something only when muted is YES.
  int64_t until = 0;
};

// A job's first part: the named resident and whether they are a moderator.
Moderation::Target find_target(Store& st, const std::string& key, int64_t asker) {
  Moderation::Target t;
  t.found = st.account_by_key(key, &t.account);
  // Naming oneself skips the lookup and leaves moderator at NO, so target_ok has to test for the
  // asker before it looks at this field.
  if (t.found == Found::YES && t.account.id != asker) t.moderator = st.is_moderator(t.account.id);
  return t;
}

// The gate before the writes of mute, unmute and ban. A FAILED moderator lookup does not pass, so
// a database error cannot let a command through to someone who may be a moderator.
bool acting(const Moderation::Target& t, int64_t asker) {
  return t.found == Found::YES && t.account.id != asker && t.moderator == Found::NO;
}

}  // namespace

void Moderation::signed_in(ChatUser& u) {
  int64_t account = u.account;
  db_.ask<Flags>(
      u,
      [account](Store& st) {
        Flags f;
        f.moderator = st.is_moderator(account);
        f.muted = st.mute_until(account, &f.until);
        return f;
      },
      [account](ChatUser& u, Flags f) {
        // The answer belongs to the account that was asked about. If the user has changed account
        // meanwhile, its flags must not land on the new one.
        if (u.account != account) return;
        // Anything but YES, a failed lookup included, gives no moderator rights.
        u.moderator = f.moderator == Found::YES;
        u.muted_until = f.muted == Found::YES ? f.until : 0;
      });
}

int Moderation::minutes_muted(const ChatUser& u) const {
  int64_t left = u.muted_until - unix_now();
  // Rounded up so that 0 means the mute is really over: 61 seconds left give (61 + 59) / 60 = 2
  // minutes, 1 second gives 1.
  return left > 0 ? int((left + 59) / 60) : 0;
}

std::string Moderation::muted_text(const ChatUser& u) const {
  return "Вам запрещено писать в чат ещё " + std::to_string(minutes_muted(u)) + " мин.";
}

// A done of NO passes, because it may mean "nothing to do"; unmute and ban word that case
// themselves, and kick never sets done at all.
bool Moderation::target_ok(ChatUser& mod, const std::string& nick, const Target& t) {
  if (!chat_found(mod, nick, t.found)) return false;
  if (t.account.id == mod.account) {
    chat_reply(mod, TEXT_SELF);
    return false;
  }
  if (t.moderator == Found::FAILED || t.done == Found::FAILED) chat_db_failed(mod);
  else if (t.moderator == Found::YES) chat_reply(mod, TEXT_MODERATOR);
  // Repeats the two tests above, so a false return goes with exactly one message to the moderator.
  return t.moderator == Found::NO && t.done != Found::FAILED;
}

bool Moderation::mute(ChatUser& mod, const std::string& nick, const std::string& minutes, const std::string& reason) {
  long long n;
  // False here means nothing was queued or said; the caller has to answer. The limit of 10080
  // minutes also keeps n * 60 small.
  if (!proto::parse_int(minutes, 1, MUTE_MAX_MINUTES, &n)) return false;
  // One absolute end time, used for both the stored mute and the online user, so the two agree: 30
  // minutes are now + 1800.
  int64_t until = unix_now() + n * 60;
  std::string detail = std::to_string(n) + " min" + (reason.empty() ? "" : ": " + reason);
  db_.ask<Target>(
      mod,
      [key = proto::fold_nick(nick), asker = mod.account, by = mod.nick, until, reason, detail](Store& st) {
        Target t = find_target(st, key, asker);
        if (!acting(t, asker)) return t;
        t.done = st.set_mute(t.account.id, until, by, reason) ? Found::YES : Found::FAILED;
        if (t.done == Found::YES) st.log_moderation(by, "mute", t.account.nick, detail);
        return t;
      },
      [this, nick, until, n, reason](ChatUser& mod, Target t) {
        if (!target_ok(mod, nick, t)) return;
        const Account& a = t.account;
        std::string span = std::to_string(n) + " мин.";
        // A resident who is not in the roster gets no message; the mute is stored, and signed_in
        // loads it when they next sign in.
        if (ChatUser* target = roster_.by_account(a.id)) {
          target->muted_until = until;
          chat_reply(*target, "Модератор " + mod.nick + " " + chat_verb(mod.sex, "запретил", "запретила") +
                                  " вам писать в чат на " + span + (reason.empty() ? "" : " Причина: " + reason));
        }
        log_info("moderator %s muted %s for %lld min", mod.nick.c_str(), a.nick.c_str(), n);
        chat_reply(mod, chat_quoted(a.nick) + " не может писать в чат " + span);
      });
  return true;
}

void Moderation::unmute(ChatUser& mod, const std::string& nick) {
  db_.ask<Target>(
      mod,
      [key = proto::fold_nick(nick), asker = mod.account, by = mod.nick](Store& st) {
        Target t = find_target(st, key, asker);
        if (!acting(t, asker)) return t;
        // NO means there was no mute to lift, which the reply step tells apart from a failure.
        t.done = st.clear_mute(t.account.id);
        if (t.done == Found::YES) st.log_moderation(by, "unmute", t.account.nick, "");
        return t;
      },
      [this, nick](ChatUser& mod, Target t) {
        if (!target_ok(mod, nick, t)) return;
        const Account& a = t.account;
        if (t.done == Found::NO) return chat_reply(mod, chat_quoted(a.nick) + " и так может писать.");
        if (ChatUser* target = roster_.by_account(a.id)) {
          target->muted_until = 0;
          chat_reply(*target, TEXT_UNMUTED);
        }
        log_info("moderator %s lifted the mute of %s", mod.nick.c_str(), a.nick.c_str());
        chat_reply(mod, chat_quoted(a.nick) + " снова может писать.");
      });
}

void Moderation::kick(ChatUser& mod, const std::string& nick) {
  // The job only looks the target up. Whether there is a session to end is known to the roster, so
  // that is decided in the reply step.
  db_.ask<Target>(
      mod, [key = proto::fold_nick(nick), asker = mod.account](Store& st) { return find_target(st, key, asker); },
      [this, nick](ChatUser& mod, Target t) {
        if (!target_ok(mod, nick, t)) return;
        const Account& a = t.account;
        if (!roster_.by_account(a.id)) return chat_reply(mod, chat_quoted(a.nick) + " сейчас не в сети.");
        // Logged by a second job, since only now is it certain that somebody gets disconnected.
        // Nothing waits for its result.
        db_.tell([by = mod.nick, nick = a.nick](Store& st) { st.log_moderation(by, "kick", nick, ""); });
        log_info("moderator %s kicked %s", mod.nick.c_str(), a.nick.c_str());
        disconnect_(a.id, "kick", TEXT_KICKED);
        chat_reply(mod, chat_quoted(a.nick) + " " + chat_verb(a.sex, "отключён", "отключена") + ".");
      });
}

void Moderation::ban(ChatUser& mod, const std::string& nick, const std::string& reason) {
  db_.ask<Target>(
      mod,
      [key = proto::fold_nick(nick), asker = mod.account, by = mod.nick, reason](Store& st) {
        Target t = find_target(st, key, asker);
        // An account already banned comes back with done still NO, which becomes the "already"
        // reply below.
        if (!acting(t, asker) || t.account.banned) return t;
        // The account was found a moment ago, so a NO from this write counts as a failure too.
        t.done = st.set_banned(key, true) == Found::YES ? Found::YES : Found::FAILED;
        if (t.done == Found::YES) st.log_moderation(by, "ban", t.account.nick, reason);
        return t;
      },
      [this, nick](ChatUser& mod, Target t) {
        if (!target_ok(mod, nick, t)) return;
        const Account& a = t.account;
        if (t.done == Found::NO) return chat_reply(mod, "Паспорт " + chat_quoted(a.nick) + " уже аннулирован.");
        log_info("moderator %s banned %s", mod.nick.c_str(), a.nick.c_str());
        // The ban holds for an absent resident as well; only a session in the roster needs ending.
        if (roster_.by_account(a.id)) disconnect_(a.id, "ban", TEXT_BANNED);
        chat_reply(mod, "Паспорт " + chat_quoted(a.nick) + " аннулирован.");
      });
}

void Moderation::report(ChatUser& u, const std::string& nick, const std::string& reason) {
  db_.ask<Target>(
      u,
      [key = proto::fold_nick(nick), asker = u.account, by = u.account ? u.nick : "(guest)", reason](Store& st) {
        // find_target is not used here: a moderator may be reported too, so that flag is not
        // looked up. A report on oneself writes nothing.
        Target t;
        t.found = st.account_by_key(key, &t.account);
        if (t.found == Found::YES && t.account.id != asker)
          t.done = st.add_report(by, t.account.id, reason) ? Found::YES : Found::FAILED;
        return t;
      },
      [nick](ChatUser& u, Target t) {
        if (!chat_found(u, nick, t.found)) return;
        const Account& a = t.account;
        if (a.id == u.account) return chat_reply(u, TEXT_SELF_REPORT);
        if (t.done == Found::FAILED) return chat_db_failed(u);
        log_info("report on %s from %s", a.nick.c_str(), u.account ? u.nick.c_str() : "a guest");
        chat_reply(u, "Жалоба на " + chat_quoted(a.nick) + " принята. Спасибо!");
      });
}

void Moderation::set_moderator(const std::string& nick, bool moderator,
                               std::function<void(std::vector<std::string>)> reply) {
  db_.ask_any<ModeratorChange>(
      [nick, moderator](Store& st) { return moderation_set_moderator(st, nick, moderator); },
      [this, moderator, reply](ModeratorChange c) {
        // The account is nonzero only when the flag really changed, so a repeated command does not
        // message the resident again.
        if (ChatUser* u = c.account ? roster_.by_account(c.account) : nullptr) {
          roster_.set_moderator(*u, moderator);
          chat_reply(*u, moderator ? TEXT_MADE_MOD : TEXT_UNMADE_MOD);
        }
        reply(std::move(c.lines));
      });
}

ModeratorChange moderation_set_moderator(Store& store, const std::string& nick, bool moderator) {
  ModeratorChange c;
  Account a;
  Found f = store.account_by_key(proto::fold_nick(nick), &a);
  // This and the next early returns fill in the lines only; account stays 0 and set_moderator
  // tells nobody.
  if (f == Found::FAILED) return {{"ERR database: " + store.last_error()}};
  if (f == Found::NO) return {{"ERR no resident with the nick " + nick}};
  Found changed = store.set_moderator(a.id, moderator);
  if (changed == Found::FAILED) return {{"ERR database: " + store.last_error() + "; nothing changed"}};
  // Asking for the state that already holds is a success for the operator, but leaves no log row.
  if (changed == Found::NO) return {{a.nick + (moderator ? " is a moderator already" : " is not a moderator"), "OK"}};
  store.log_moderation("operator", moderator ? "mod" : "unmod", a.nick, "");
  log_info("admin: %s %s", a.nick.c_str(), moderator ? "made a moderator" : "no longer a moderator");
  c.lines = {a.nick + (moderator ? " is a moderator now" : " is no longer a moderator"), "OK"};
  c.account = a.id;
  return c;
}
