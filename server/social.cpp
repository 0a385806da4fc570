/*
 * Runs the private side of the chat: lines between two users, mail for those offline, and the
 * ignore and friends lists. A command usually hands the database a job and a callback: the job
 * reads or writes through Store and fills a result struct, and the callback turns that into
 * replies. The user may have changed between the two, so callbacks that depend on the account or
 * on who is online look again. Ignore lists are loaded into the ChatUser at sign-in and changed
 * there after the database write; friends are read from the database each time. Departure times in
 * gone_at_ keep quick reconnects quiet.
 */
#include "social.h"

#include <algorithm>
#include <ctime>

#include "protocol.h"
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

// Uses the server's time zone. The longest format here, "сегодня в %H:%M", gives 23 bytes in UTF-8
// and a terminator, which fits the 40 byte buffer; a longer format must be measured in bytes, not
// letters.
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
  // Calendar days are compared, not 24 hours: someone seen at 23:50 is shown with a date at 00:10.
  if (local_time(unix_seconds, "%Y%m%d") == local_time(now, "%Y%m%d")) return local_time(unix_seconds, "сегодня в %H:%M");
  return local_time(unix_seconds, "%d.%m.%Y");
}

// ---- presence ----

namespace {

// Filled by the sign-in job and handed to its callback.
struct SignInLists {
  std::vector<PeerRow> ignores;
  std::vector<int64_t> followers;  // left empty for one back within the grace
};

struct Lookup {  // a nick found, and what the command did with the account
  Found found = Found::NO;
  Account account;
  Found done = Found::NO;  // the write: YES done, NO nothing to do, FAILED refused
  bool already = false;    // NO because the account is on the list already (else: it is full)
};

bool listed(const std::vector<PeerRow>& list, int64_t id) {
  return std::any_of(list.begin(), list.end(), [&](const PeerRow& r) { return r.id == id; });
}

// A job that finds a typed nick and, given a list's remove, takes it off the asker's list.
std::function<Lookup(Store&)> lookup_job(const std::string& nick, int64_t me = 0,
                                        Found (Store::*remove)(int64_t, int64_t) = nullptr) {
  // The nick is folded once here, and the captures are values because the returned job outlives
  // this call.
  return [key = proto::fold_nick(nick), me, remove](Store& st) {
    Lookup r;
    r.found = st.account_by_key(key, &r.account);
    // The removal runs in the same job as the lookup. Without a remove, or with no such nick, done
    // stays NO, so callers must look at found first.
    if (remove && r.found == Found::YES) r.done = (st.*remove)(me, r.account.id);
    return r;
  };
}

}  // namespace

void Social::signed_in(ChatUser& u) {
  // Someone who drops and reconnects within a minute has not come back to their friends,
  // nor has one moving over from another node, where their old session is just ending.
  auto was = gone_at_.find(u.account);
  // With a departure at second 1000, a return at 1059 is quiet and one at 1060 is announced.
  bool back_soon = (was != gone_at_.end() && steady_seconds() - was->second < NOTICE_GRACE) ||
                   (roster_.elsewhere() && roster_.elsewhere()->signed_on(u.account));
  if (was != gone_at_.end()) gone_at_.erase(was);
  int64_t account = u.account;
  db_.ask<SignInLists>(
      u,
      [account, back_soon](Store& st) {
        SignInLists r;
        r.ignores = st.ignores(account);
        if (!back_soon) r.followers = st.followers(account);
        return r;
      },
      [this, account](ChatUser& u, SignInLists r) {
        if (u.account != account) return;  // signed out meanwhile
        // The ignore list has to be in place before the loop below and before mail is delivered,
        // as both consult it. A follower whom this resident ignores is not told of the arrival.
        for (const PeerRow& p : r.ignores) u.ignoring.insert(p.id);
        for (int64_t follower : r.followers) {
          ChatUser* f = roster_.by_account(follower);
          if (f && !u.ignoring.count(follower)) chat_reply(*f, u.nick + " в сети");
        }
        // Without a room the mail waits for joined(), which looks at mail_due.
        if (u.room) deliver_mail(u);
        else u.mail_due = true;
      });
}

// deliver_mail clears the flag, so later joins do not ask the database again.
void Social::joined(ChatUser& u) {
  if (u.mail_due) deliver_mail(u);
}

void Social::gone(const ChatUser& u) {
  // Guests have no account to stamp and are not announced on return.
  if (!u.account) return;
  db_.tell([account = u.account](Store& st) { st.record_seen(account); });
  gone_at_[u.account] = steady_seconds();
}

void Social::gone_elsewhere(int64_t account) { gone_at_[account] = steady_seconds(); }

void Social::housekeeping() {
  db_.tell([](Store& st) { st.expire_mail(MAIL_DAYS); });
  double now = steady_seconds();
  for (auto it = gone_at_.begin(); it != gone_at_.end();)
    it = now - it->second >= NOTICE_GRACE ? gone_at_.erase(it) : std::next(it);
}

// ---- private lines ----

void Social::msg(ChatUser& u, const std::string& nick, const std::string& text) {
  db_.ask<Lookup>(
      u, lookup_job(nick),
      [this, nick, text](ChatUser& u, Lookup r) {
        if (!chat_found(u, nick, r.found)) return;
        // Ids are compared, not the text typed, because the lookup goes by folded nick and may
        // match another spelling of it.
        if (r.account.id == u.account) return chat_reply(u, TEXT_SELF_MSG);
        to_account(u, r.account, text);
      });
}

// The last writer is held as an account or as a guest's serial. Whoever sets one sets the other to
// 0, so at most one branch applies. An account can be answered when offline, through mail; a guest
// only while the connection lasts.
void Social::reply(ChatUser& u, const std::string& text) {
  if (u.last_writer_account) {
    if (ChatUser* to = roster_.by_account(u.last_writer_account)) return send_private(u, *to, text);
    db_.ask<Lookup>(
        u,
        [account = u.last_writer_account](Store& st) {
          Lookup r;
          r.found = st.account_by_id(account, &r.account);
          return r;
        },
        [this, text](ChatUser& u, Lookup r) {
          // No nick was typed here, so the result is judged directly instead of by chat_found. An
          // account that no longer exists is answered as if nobody had written.
          if (r.found == Found::FAILED) return chat_db_failed(u);
          if (r.found == Found::YES) return to_account(u, r.account, text);
          chat_reply(u, TEXT_NO_WRITER);
        });
    return;
  }
  if (u.last_writer_serial) {
    // Serials are not reused, so a guest who left is simply not found and the answer cannot reach
    // a stranger. A guest who has signed in since keeps the serial and still gets it.
    ChatUser* to = roster_.by_serial(u.last_writer_serial);
    return to ? send_private(u, *to, text) : chat_reply(u, TEXT_WRITER_LEFT);
  }
  chat_reply(u, TEXT_NO_WRITER);
}

void Social::to_account(ChatUser& from, const Account& to, const std::string& text) {
  // Presence is looked up at this moment, since the recipient may have come online while the
  // database was answering.
  if (ChatUser* online = roster_.by_account(to.id)) return send_private(from, *online, text);
  leave_mail(from, to, text);
}

void Social::send_private(ChatUser& from, ChatUser& to, const std::string& text) {
  // A guest's account is 0 and cannot be on an ignore list, so guests' lines pass. The last writer
  // is set only along with a delivered line; otherwise /r would answer someone whose line was not
  // shown.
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
  db_.ask<int>(
      from,
      [sender = from.account, to = to.id, text](Store& st) {
        // One who ignores the sender keeps nothing, and the sender hears it was kept.
        return listed(st.ignores(to), sender) ? 1 : st.add_mail(sender, to, text, MAIL_MAX_WAITING);
      },
      [who, nick = to.nick, text](ChatUser& from, int kept) {
        // The job's number is 1 for kept, 0 for a full mailbox and negative for a database
        // failure.
        if (kept < 0) return chat_db_failed(from);
        if (kept == 0)
          return chat_reply(from, who + " не в сети, и " + std::to_string(MAIL_MAX_WAITING) +
                                      " сообщений уже ждут: больше не поместится.");
        chat_notice(from, TEXT_TO + nick, TEXT_PRIVATE + text);
        chat_reply(from, who + " не в сети: сообщение сохранено и придёт при входе.");
      });
}

void Social::deliver_mail(ChatUser& u) {
  u.mail_due = false;
  int64_t account = u.account;
  db_.ask<std::vector<MailRow>>(
      u, [account](Store& st) { return st.mail_for(account, MAIL_DAYS); },
      [this, account](ChatUser& u, std::vector<MailRow> mail) {
        // The mail belongs to the account that asked. If the connection has signed out or changed
        // accounts meanwhile, nothing is shown or deleted and the messages wait.
        if (mail.empty() || u.account != account) return;
        size_t shown = 0;
        // Counts what will be shown, so the heading agrees with the loop below. Messages from
        // ignored senders are left out of both but are deleted with the rest.
        for (const MailRow& m : mail) shown += !u.ignoring.count(m.sender);
        if (shown) chat_reply(u, "Пока вас не было, вам написали (" + std::to_string(shown) + "):");
        for (const MailRow& m : mail) {
          if (u.ignoring.count(m.sender)) continue;
          chat_notice(u, m.sender_nick, "(лично, " + local_time(m.sent, "%d.%m %H:%M") + ") " + m.text);
          // Each shown message overwrites this, so /r answers the sender of the last one.
          u.last_writer_account = m.sender;
          u.last_writer_serial = 0;
        }
        // Sent once: a failure to forget them is logged, and they come again next time.
        db_.tell([account, last = mail.back().id](Store& st) { st.delete_mail(account, last); });
      });
}

// ---- ignore and friends ----

void Social::ignore(ChatUser& u, const std::string& nick) {
  int64_t me = u.account;
  if (nick.empty()) {
    db_.ask<std::vector<PeerRow>>(u, [me](Store& st) { return st.ignores(me); },
                                  [](ChatUser& u, std::vector<PeerRow> list) {
                                    std::vector<std::string> names;
                                    for (const PeerRow& r : list) names.push_back(r.nick);
                                    chat_reply(u, names.empty() ? TEXT_NO_IGNORES : chat_list("Вы игнорируете: ", names));
                                  });
    return;
  }
  // The job works on its own copy of the ignore set and does not touch the ChatUser.
  db_.ask<Lookup>(
      u,
      [me, key = proto::fold_nick(nick), ignoring = u.ignoring](Store& st) {
        Lookup r;
        r.found = st.account_by_key(key, &r.account);
        if (r.found != Found::YES || r.account.id == me) return r;
        r.already = ignoring.count(r.account.id) > 0;
        // With 99 entries one more is written; with 100 done stays NO and already stays false,
        // which the callback reads as a full list.
        if (!r.already && ignoring.size() < LIST_MAX) r.done = st.add_ignore(me, r.account.id) ? Found::YES : Found::FAILED;
        return r;
      },
      [nick](ChatUser& u, Lookup r) {
        if (!chat_found(u, nick, r.found)) return;
        const Account& a = r.account;
        std::string who = chat_quoted(a.nick);
        // Must come before done is examined: for one's own nick the job returns early with done at
        // NO, which would otherwise read as a full list.
        if (a.id == u.account) return chat_reply(u, TEXT_SELF_IGNORE);
        if (r.done == Found::FAILED) return chat_db_failed(u);
        if (r.already) return chat_reply(u, who + " уже в вашем игноре.");
        if (r.done == Found::NO)
          return chat_reply(u, "В игноре уже " + std::to_string(LIST_MAX) + " жителей: больше не поместится.");
        // Changed only after the database has accepted the entry, so the set in memory does not
        // promise an ignore that would be gone at the next sign-in.
        u.ignoring.insert(a.id);
        chat_reply(u, "Теперь вы не видите " + who + ": ни строк, ни действий, ни личных сообщений.");
      });
}

void Social::unignore(ChatUser& u, const std::string& nick) {
  db_.ask<Lookup>(
      u, lookup_job(nick, u.account, &Store::remove_ignore),
      [nick](ChatUser& u, Lookup r) {
        if (!chat_found(u, nick, r.found)) return;
        const Account& a = r.account;
        std::string who = chat_quoted(a.nick);
        if (r.done == Found::FAILED) return chat_db_failed(u);
        // Erased for NO as well as YES, so that memory agrees with the table. After a failure the
        // entry stays in both.
        u.ignoring.erase(a.id);
        if (r.done == Found::NO) return chat_reply(u, who + " нет в вашем игноре.");
        chat_reply(u, who + " снова " + chat_verb(a.sex, "виден", "видна") + " вам.");
      });
}

void Social::befriend(ChatUser& u, const std::string& nick) {
  db_.ask<Lookup>(
      u,
      [me = u.account, key = proto::fold_nick(nick)](Store& st) {
        Lookup r;
        r.found = st.account_by_key(key, &r.account);
        if (r.found != Found::YES || r.account.id == me) return r;
        // Friends are not held in the ChatUser, so the duplicate test and the limit of 100 use the
        // list as stored.
        std::vector<PeerRow> list = st.friends(me);
        r.already = listed(list, r.account.id);
        if (!r.already && list.size() < LIST_MAX)
          r.done = st.add_friend(me, r.account.id) ? Found::YES : Found::FAILED;
        return r;
      },
      [this, nick](ChatUser& u, Lookup r) {
        if (!chat_found(u, nick, r.found)) return;
        const Account& a = r.account;
        std::string who = chat_quoted(a.nick);
        if (a.id == u.account) return chat_reply(u, TEXT_SELF_FRIEND);
        if (r.done == Found::FAILED) return chat_db_failed(u);
        if (r.already) return chat_reply(u, who + " уже у вас в друзьях.");
        if (r.done == Found::NO)
          return chat_reply(u, "В друзьях уже " + std::to_string(LIST_MAX) + " жителей: больше не поместится.");
        chat_reply(u, who + " теперь у вас в друзьях: вы узнаете, когда " + chat_verb(a.sex, "он", "она") + " войдёт.");
        // The other side hears of it only when online and not ignoring the asker. The asker is not
        // told which it was.
        ChatUser* them = roster_.by_account(a.id);
        if (them && !them->ignoring.count(u.account))
          chat_reply(*them, u.nick + " " + chat_verb(u.sex, "добавил", "добавила") + " вас в друзья.");
      });
}

void Social::unfriend(ChatUser& u, const std::string& nick) {
  db_.ask<Lookup>(
      u, lookup_job(nick, u.account, &Store::remove_friend),
      [nick](ChatUser& u, Lookup r) {
        if (!chat_found(u, nick, r.found)) return;
        if (r.done == Found::FAILED) return chat_db_failed(u);
        chat_reply(u, chat_quoted(r.account.nick) +
                          (r.done == Found::YES ? " больше не в ваших друзьях." : " нет в ваших друзьях."));
      });
}

void Social::friends(ChatUser& u) {
  db_.ask<std::vector<PeerRow>>(u, [me = u.account](Store& st) { return st.friends(me); },
                                [this](ChatUser& u, std::vector<PeerRow> list) { show_friends(u, list); });
}

void Social::show_friends(ChatUser& u, const std::vector<PeerRow>& list) {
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
  // When nobody is online this heading says so itself, as the line above was not sent.
  if (!offline.empty()) chat_reply(u, chat_list(online.empty() ? "Друзей в сети нет. Были: " : "Были: ", offline));
}
