// The chat commands against the real server, with scripted clients in the hall: the
// replies each kind of user gets, private lines and the messages kept for the offline,
// ignore and friends lists, moderators, the rate limit, the word filter, and a database
// of the previous schema upgraded with every account intact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server_harness.h"

namespace {

struct Person {
  std::unique_ptr<TestClient> c;
  int id = 0;
  std::string token;
};

bool is_sys(const Fields& f) { return f[0] == "CHAT" && f.size() == 5 && f[1] == "0" && f[4] == "sys"; }

// Every CHAT and CHATERR a client gets until the server answers a PING sent now: lines the
// server sends because of what it read before that PING arrive first.
std::vector<Fields> chats_until_pong(TestClient& c) {
  static int serial = 0;
  std::string tag = "q" + std::to_string(++serial);
  c.send({"PING", tag});
  std::vector<Fields> out;
  Fields f;
  while (c.read(&f, 5)) {
    if (f[0] == "PONG" && f.size() > 1 && f[1] == tag) return out;
    if (f[0] == "CHAT" || f[0] == "CHATERR") out.push_back(f);
  }
  ADD_FAILURE() << "no PONG";
  return out;
}

std::vector<Fields> ask(Person& p, const std::string& text) {
  p.c->send({"SAY", text});
  return chats_until_pong(*p.c);
}

// The texts of a list of CHAT lines, one per line, for messages and searching.
std::string texts(const std::vector<Fields>& lines) {
  std::string out;
  for (const Fields& f : lines) out += (f[0] == "CHATERR" ? "ERR " + f[1] : f[2] + ": " + f[3]) + "\n";
  return out;
}

bool has(const std::vector<Fields>& lines, const std::string& part) {
  return texts(lines).find(part) != std::string::npos;
}

size_t characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

class Chat : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start(config())) << server.log(); }
  // Tokens that never run out (the fixture's are old), and chat limits no test meets
  // unless it means to.
  virtual std::string config() { return "[accounts]\ntoken_days = 36500\n" + chat_limits(); }
  virtual std::string chat_limits() { return "[chat]\nburst = 1000\nrefill_seconds = 0.01\n"; }

  Person guest() {
    Person p;
    p.c = std::make_unique<TestClient>(server.port());
    EXPECT_TRUE(p.c->greet_guest());
    EXPECT_TRUE(p.c->join_airport(&p.id));
    chats_until_pong(*p.c);
    return p;
  }
  Person resident(const std::string& nick, int sex = 1) {
    Person p;
    p.c = std::make_unique<TestClient>(server.port());
    EXPECT_TRUE(p.c->greet_guest());
    p.c->send({"REG", nick, "secret1", std::to_string(sex), "1985", "Тула", std::to_string(sex) + ".0.0.0.0.0"});
    Fields f;
    EXPECT_TRUE(p.c->expect("OK", &f)) << nick;
    if (f.size() == 11) p.token = f[10];
    EXPECT_TRUE(p.c->join_airport(&p.id));
    chats_until_pong(*p.c);
    return p;
  }
  // Signs in again with the token; `lines` gets the chat that came with it.
  Person back(const std::string& token, std::vector<Fields>* lines = nullptr) {
    Person p;
    p.token = token;
    p.c = std::make_unique<TestClient>(server.port());
    p.c->hello();
    p.c->send({"TOKEN", token});
    EXPECT_TRUE(p.c->expect("OK"));
    EXPECT_TRUE(p.c->join_airport(&p.id));
    std::vector<Fields> got;
    for (const Fields& f : p.c->seen())
      if (f[0] == "CHAT") got.push_back(f);
    for (const Fields& f : chats_until_pong(*p.c)) got.push_back(f);
    if (lines) *lines = got;
    return p;
  }
  ServerProcess server;
};

// One table: who types what, and the first words of the reply's system lines. None of it
// ever reaches the watcher, a guest standing in the hall.
TEST_F(Chat, CommandsAndTheirRepliesForGuestResidentAndModerator) {
  Person g = guest(), r = resident("Ryzhik"), m = resident("Strazh"), watcher = guest();
  std::string out;
  ASSERT_EQ(server.admin({"mod", "strazh"}, &out), 0) << out;
  EXPECT_NE(out.find("Strazh is a moderator now"), std::string::npos) << out;
  std::vector<Fields> told = chats_until_pong(*m.c);
  EXPECT_TRUE(has(told, "назначил вас модератором")) << texts(told);

  struct Row {
    Person* who;
    const char* typed;
    const char* reply;  // part of the first reply line
  } rows[] = {
      {&g, "/help", "/кто (/who) — кто в зале"},
      {&g, "/ПОМОЩЬ", "/кто (/who) — кто в зале"},
      {&g, "/who", "В зале 4: жителей 2, гостей 2, прохожих 0."},
      {&g, "/кто", "В зале 4"},
      {&g, "/friend Ryzhik", "только для жителей"},
      {&g, "/игнор Ryzhik", "только для жителей"},
      {&g, "/друзья", "только для жителей"},
      {&g, "/mute Ryzhik 5", "только для модераторов"},
      {&g, "/nosuch", "Неизвестная команда. /help — список команд."},
      {&g, "/", "Неизвестная команда. /help — список команд."},
      {&g, "/msg", "Как писать: /лс НИК ТЕКСТ"},
      {&g, "/лс Ryzhik", "Как писать: /лс НИК ТЕКСТ"},
      {&g, "/msg Nobody привет", "Жителя с ником «Nobody» нет."},
      {&g, "/r привет", "Вам ещё никто не писал лично."},
      {&g, "/report Ryzhik", "Как писать: /жалоба НИК ПРИЧИНА"},
      {&g, "/жалоба ryzhik ругается", "Жалоба на «Ryzhik» принята."},
      {&g, "/me", "Как писать: /я ТЕКСТ"},
      {&r, "/HELP", "/кто (/who)"},
      {&r, "/who extra", "Как писать: /кто"},
      {&r, "/друзья", "У вас пока нет друзей."},
      {&r, "/ignore", "Ваш список игнора пуст."},
      {&r, "/friend ryzhik", "Себя в друзья не добавить."},
      {&r, "/ignore RYZHIK", "Себя игнорировать нельзя."},
      {&r, "/msg RYZHIK hi", "Писать самому себе не нужно."},
      {&r, "/unfriend Strazh", "«Strazh» нет в ваших друзьях."},
      {&r, "/неигнор Strazh", "«Strazh» нет в вашем игноре."},
      {&r, "/report Ryzhik сам", "На себя жаловаться не нужно."},
      {&r, "/kick Strazh", "только для модераторов"},
      {&r, "/мут Strazh 5", "только для модераторов"},
      {&m, "/mute Ryzhik", "Как писать: /мут НИК МИНУТЫ [ПРИЧИНА]"},
      {&m, "/mute Ryzhik 0", "Как писать: /мут НИК МИНУТЫ"},
      {&m, "/mute Ryzhik 10081", "Как писать: /мут НИК МИНУТЫ"},
      {&m, "/mute Ryzhik пять", "Как писать: /мут НИК МИНУТЫ"},
      {&m, "/mute Strazh 5", "Это вы сами."},
      {&m, "/выгнать Nobody", "Жителя с ником «Nobody» нет."},
      {&m, "/размут Ryzhik", "«Ryzhik» и так может писать."},
      {&m, "/kick", "Как писать: /выгнать НИК"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    std::vector<Fields> got = ask(*row.who, row.typed);
    ASSERT_FALSE(got.empty());
    for (const Fields& f : got) ASSERT_TRUE(is_sys(f)) << texts({f});
    EXPECT_EQ(got[0][2], "Система");
    EXPECT_NE(got[0][3].find(row.reply), std::string::npos) << texts(got);
  }
  // /help: a few lines that fit the client's seven, each with what the user may use.
  std::vector<Fields> help_guest = ask(g, "/help"), help_resident = ask(r, "/help"), help_mod = ask(m, "/help");
  EXPECT_TRUE(has(help_guest, "для жителей с паспортом"));
  EXPECT_FALSE(has(help_guest, "/друг"));
  EXPECT_TRUE(has(help_resident, "/друг (/friend) НИК") && has(help_resident, "/игнор (/ignore) НИК"));
  EXPECT_FALSE(has(help_resident, "/мут"));
  EXPECT_TRUE(has(help_mod, "Модератору: /мут (/mute) НИК МИНУТЫ [ПРИЧИНА]"));
  EXPECT_LE(help_mod.size(), 7u);
  for (const Fields& f : help_mod) EXPECT_LE(characters(f[3]), 163u) << f[3];  // what the client keeps
  // /who lists the residents by nick after the counts.
  std::vector<Fields> who = ask(g, "/who");
  ASSERT_EQ(who.size(), 2u);
  EXPECT_EQ(who[1][3], "Жители: Ryzhik, Strazh.");

  for (const Fields& f : chats_until_pong(*watcher.c)) ADD_FAILURE() << "the watcher got " << texts({f});
  // The report is the operator's to read.
  ASSERT_EQ(server.admin({"reports"}, &out), 0) << out;
  EXPECT_NE(out.find("(guest) on Ryzhik: ругается"), std::string::npos) << out;
}

TEST_F(Chat, PrivateLineReachesOnlyItsRecipient) {
  Person anna = resident("Anna", 2), boris = resident("Boris"), third = resident("Tretiy"), g = guest();
  std::vector<Fields> sent = ask(anna, "/лс boris Привет, Борис!");
  ASSERT_EQ(sent.size(), 1u) << texts(sent);
  EXPECT_TRUE(is_sys(sent[0]));
  EXPECT_EQ(sent[0][2], "» Boris");
  EXPECT_EQ(sent[0][3], "(лично) Привет, Борис!");
  std::vector<Fields> got = chats_until_pong(*boris.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_TRUE(is_sys(got[0]));
  EXPECT_EQ(got[0][2], "Anna");
  EXPECT_EQ(got[0][3], "(лично) Привет, Борис!");

  // /r answers the last one who wrote; a guest may write to a resident and be answered.
  sent = ask(boris, "/о Привет, Анна");
  EXPECT_EQ(sent[0][2], "» Anna");
  got = chats_until_pong(*anna.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_EQ(got[0][2], "Boris");
  EXPECT_EQ(got[0][3], "(лично) Привет, Анна");
  ask(g, "/msg Anna можно спросить?");
  got = chats_until_pong(*anna.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_EQ(got[0][2], "Гость");
  sent = ask(anna, "/r конечно");
  EXPECT_EQ(sent[0][2], "» Гость");
  got = chats_until_pong(*g.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_EQ(got[0][2], "Anna");
  EXPECT_EQ(got[0][3], "(лично) конечно");

  for (const Fields& f : chats_until_pong(*third.c)) ADD_FAILURE() << "the third got " << texts({f});
  g.c->close();
  ASSERT_TRUE(anna.c->expect("LEAVE"));  // the server has seen the guest go
  EXPECT_TRUE(has(ask(anna, "/r ты здесь?"), "Гость, который вам писал, уже ушёл."));
}

TEST_F(Chat, OfflineMessageDeliveredOnceAtTheNextSignIn) {
  Person anna = resident("Anna", 2), g = guest();
  std::string token = resident("Boris").token;
  ASSERT_TRUE(anna.c->expect("LEAVE"));
  std::vector<Fields> sent = ask(anna, "/msg Boris первое");
  EXPECT_EQ(sent[0][2], "» Boris");
  EXPECT_TRUE(has(sent, "«Boris» не в сети: сообщение сохранено и придёт при входе."));
  ask(anna, "/msg boris второе");
  EXPECT_TRUE(has(ask(g, "/msg Boris от гостя"), "Гости не могут оставлять сообщения"));

  std::vector<Fields> lines;
  Person boris = back(token, &lines);
  ASSERT_EQ(lines.size(), 3u) << texts(lines);
  EXPECT_EQ(lines[0][3], "Пока вас не было, вам написали (2):");
  for (int i = 1; i <= 2; i++) {
    EXPECT_TRUE(is_sys(lines[i]));
    EXPECT_EQ(lines[i][2], "Anna");
    // "(лично, 19.12 03:42) первое": the time it was sent
    const std::string head = "(лично, ";
    ASSERT_GT(lines[i][3].size(), head.size() + 12);
    EXPECT_EQ(lines[i][3].compare(0, head.size(), head), 0) << lines[i][3];
  }
  EXPECT_NE(lines[1][3].find(") первое"), std::string::npos);
  EXPECT_NE(lines[2][3].find(") второе"), std::string::npos);
  EXPECT_EQ(ask(boris, "/r спасибо")[0][2], "» Anna");  // /r knows who wrote while away
  boris.c->close();
  back(token, &lines);
  EXPECT_TRUE(lines.empty()) << texts(lines);
}

TEST_F(Chat, IgnoreBlocksLinesAndPrivateMessagesAndSurvivesARestart) {
  Person anna = resident("Anna", 2), pest = resident("Pest"), other = resident("Drugoy");
  EXPECT_TRUE(has(ask(anna, "/игнор pest"), "Теперь вы не видите «Pest»"));
  EXPECT_TRUE(has(ask(anna, "/ignore Pest"), "«Pest» уже в вашем игноре."));
  auto check_blocked = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(ask(pest, "надоедаю")[0][3], "надоедаю");  // the sender sees his own line
    EXPECT_EQ(ask(pest, "/me машет")[0][3], "*машет*");
    std::vector<Fields> echo = ask(pest, "/msg Anna ответь!");  // the same echo as for anyone
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0][2], "» Anna");
    std::vector<Fields> seen = chats_until_pong(*other.c);
    EXPECT_EQ(seen.size(), 2u) << texts(seen);  // the line and the action, not the private one
    for (const Fields& f : chats_until_pong(*anna.c)) ADD_FAILURE() << "Anna got " << texts({f});
  };
  check_blocked("online");

  // Kept for her while she is away: nothing from him waits for her.
  std::string token = anna.token;
  anna.c->close();
  ASSERT_TRUE(pest.c->expect("LEAVE"));
  EXPECT_TRUE(has(ask(pest, "/msg Anna пока тебя нет"), "сообщение сохранено"));
  ASSERT_EQ(server.stop(), 0);
  ASSERT_TRUE(server.restart()) << server.log();
  std::vector<Fields> lines;
  anna = back(token, &lines);
  EXPECT_TRUE(lines.empty()) << texts(lines);
  pest = back(pest.token);
  other = back(other.token);
  check_blocked("after a restart");
  EXPECT_EQ(ask(anna, "/ignore")[0][3], "Вы игнорируете: Pest.");

  EXPECT_TRUE(has(ask(anna, "/unignore PEST"), "«Pest» снова виден вам."));
  ask(pest, "снова тут");
  std::vector<Fields> got = chats_until_pong(*anna.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_EQ(got[0][3], "снова тут");
  EXPECT_EQ(got[0][1], std::to_string(pest.id));
}

TEST_F(Chat, FriendsSignInNoticeAndWhereTheyAre) {
  Person anna = resident("Anna", 2);
  std::string token = resident("Boris").token;
  ASSERT_TRUE(anna.c->expect("LEAVE"));
  EXPECT_TRUE(has(ask(anna, "/друг boris"), "«Boris» теперь у вас в друзьях: вы узнаете, когда он войдёт."));
  EXPECT_TRUE(has(ask(anna, "/friend Boris"), "«Boris» уже у вас в друзьях."));
  EXPECT_TRUE(has(ask(anna, "/friends"), "Друзей в сети нет. Были: Boris — сегодня в "));

  // Boris left a moment ago, which a reconnect would not announce: after a restart the
  // server has seen no one leave, and the friends list is still there.
  ASSERT_EQ(server.stop(), 0);
  ASSERT_TRUE(server.restart()) << server.log();
  anna = back(anna.token);
  Person boris = back(token);
  std::vector<Fields> got = chats_until_pong(*anna.c);
  ASSERT_EQ(got.size(), 1u) << texts(got);
  EXPECT_TRUE(is_sys(got[0]));
  EXPECT_EQ(got[0][3], "Boris в сети");
  EXPECT_EQ(ask(anna, "/друзья")[0][3], "Друзья в сети: Boris (в зале).");
  boris.c->send({"JOIN", "home"});
  ASSERT_TRUE(boris.c->expect("JOINED"));
  EXPECT_EQ(ask(anna, "/друзья")[0][3], "Друзья в сети: Boris (дома).");
  // Following needs no consent, and Boris hears of it.
  EXPECT_TRUE(has(ask(boris, "/friend Anna"), "«Anna» теперь у вас в друзьях: вы узнаете, когда она войдёт."));
  EXPECT_EQ(chats_until_pong(*anna.c)[0][3], "Boris добавил вас в друзья.");
  // A reconnect within a minute is not a new arrival.
  boris.c->close();
  boris = back(token);
  EXPECT_TRUE(chats_until_pong(*anna.c).empty());
  EXPECT_TRUE(has(ask(anna, "/unfriend Boris"), "«Boris» больше не в ваших друзьях."));
}

TEST_F(Chat, MuteKickAndBanFromTheChat) {
  Person mod = resident("Strazh"), mod2 = resident("Strazh2"), pest = resident("Pest"), other = guest();
  ASSERT_EQ(server.admin({"mod", "Strazh"}), 0);
  ASSERT_EQ(server.admin({"mod", "Strazh2"}), 0);
  EXPECT_TRUE(has(ask(mod, "/mute Strazh2 5"), "Модератора может остановить только администратор."));
  EXPECT_TRUE(has(ask(mod, "/мут pest 5 флуд"), "«Pest» не может писать в чат 5 мин."));
  std::vector<Fields> told = chats_until_pong(*pest.c);
  EXPECT_TRUE(has(told, "Модератор Strazh запретил вам писать в чат на 5 мин. Причина: флуд")) << texts(told);
  for (const char* line : {"эй", "/me топает", "/msg Strazh за что?"}) {
    SCOPED_TRACE(line);
    std::vector<Fields> got = ask(pest, line);
    ASSERT_EQ(got.size(), 1u) << texts(got);
    EXPECT_EQ(got[0][0], "CHATERR");
    EXPECT_EQ(got[0][1], "Вам запрещено писать в чат ещё 5 мин.");
  }
  EXPECT_FALSE(ask(pest, "/who").empty());  // commands that say nothing to others still work
  // A reconnect does not lift it.
  pest.c->close();
  pest = back(pest.token);
  EXPECT_EQ(ask(pest, "эй")[0][0], "CHATERR");
  for (const Fields& f : chats_until_pong(*other.c)) ADD_FAILURE() << "the hall got " << texts({f});

  EXPECT_TRUE(has(ask(mod, "/unmute Pest"), "«Pest» снова может писать."));
  EXPECT_TRUE(has(chats_until_pong(*pest.c), "снова можно писать"));
  EXPECT_EQ(ask(pest, "спасибо")[0][3], "спасибо");

  EXPECT_TRUE(has(ask(mod, "/выгнать Pest"), "«Pest» отключён."));
  Fields bye;
  ASSERT_TRUE(pest.c->expect("BYE", &bye));
  EXPECT_EQ(bye[1], "kick");
  EXPECT_EQ(bye[2], "Вас отключил модератор.");
  EXPECT_TRUE(has(ask(mod, "/kick Pest"), "«Pest» сейчас не в сети."));

  pest = back(pest.token);
  EXPECT_TRUE(has(ask(mod, "/бан Pest за спам"), "Паспорт «Pest» аннулирован."));
  ASSERT_TRUE(pest.c->expect("BYE", &bye));
  EXPECT_EQ(bye[1], "ban");
  TestClient again(server.port());
  again.hello();
  again.send({"TOKEN", pest.token});
  Fields err;
  ASSERT_TRUE(again.expect("ERR", &err));
  EXPECT_EQ(err[1], "AUTH");

  std::string log;
  ASSERT_EQ(server.admin({"modlog"}, &log), 0) << log;
  for (const char* entry : {"operator mod Strazh", "Strazh mute Pest: 5 min: флуд", "Strazh unmute Pest",
                            "Strazh kick Pest", "Strazh ban Pest: за спам"})
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
  // With no server running the CLI works on the database itself.
  ASSERT_EQ(server.stop(), 0);
  std::string out;
  EXPECT_EQ(server.admin({"unmod", "strazh2"}, &out), 0) << out;
  EXPECT_NE(out.find("Strazh2 is no longer a moderator"), std::string::npos) << out;
  EXPECT_EQ(server.admin({"mod", "Nobody"}, &out), 1);
  ASSERT_EQ(server.admin({"modlog"}, &log), 0) << log;
  EXPECT_NE(log.find("operator unmod Strazh2"), std::string::npos) << log;
}

class ChatLimits : public Chat {
 protected:
  std::string chat_limits() override { return ""; }  // the defaults: a burst of 5, one more every 2 s
};

TEST_F(ChatLimits, CommandsCountAgainstTheRateLimitAndAreNeverEchoed) {
  Person a = resident("Anna", 2), b = guest();
  for (int i = 0; i < 12; i++) a.c->send({"SAY", "/who"});
  std::vector<Fields> got = chats_until_pong(*a.c);
  int answers = 0, refused = 0;
  for (const Fields& f : got) {
    answers += f[0] == "CHAT" && f[3].compare(0, 11, "В зале") == 0;
    refused += f[0] == "CHATERR";
  }
  EXPECT_GE(answers, 5);  // the burst, and perhaps one refilled meanwhile
  EXPECT_LE(answers, 6);
  EXPECT_EQ(answers + refused, 12);
  for (const Fields& f : chats_until_pong(*b.c)) ADD_FAILURE() << "b got " << texts({f});
}

TEST_F(Chat, DoubleSlashIsAnOrdinaryLine) {
  Person a = resident("Anna", 2), b = guest();
  std::vector<Fields> got = ask(a, "//who is here");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][1], std::to_string(a.id));
  EXPECT_EQ(got[0][3], "/who is here");
  EXPECT_EQ(got[0][4], "");
  got = chats_until_pong(*b.c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][3], "/who is here");
}

class ChatFilter : public Chat {
 protected:
  std::string config() override {
    std::string path = "/tmp/vintra-chat-filter-" + std::to_string(::getpid()) + ".txt";
    std::ofstream(path) << "# words for the hall\nхам\nдурак*\nbalbes\nчёрт\n";
    return Chat::config() + "filter_file = " + path + "\n";
  }
  void TearDown() override { std::remove(("/tmp/vintra-chat-filter-" + std::to_string(::getpid()) + ".txt").c_str()); }
};

TEST_F(ChatFilter, WordsMaskedInLinesActionsAndPrivateMessages) {
  Person a = resident("Anna", 2), b = resident("Boris");
  struct Row {
    const char *typed, *shown;
  } rows[] = {
      {"ты хам", "ты ***"},
      {"ты ХАМ!", "ты ***!"},
      {"ты XAM", "ты ***"},        // Latin X, A, M
      {"хамство", "хамство"},      // a whole word only
      {"Дураками не родятся", "******** не родятся"},  // a word it begins
      {"BALBES, balbеs", "******, ******"},           // the second with a Cyrillic е
      {"черт побери", "**** побери"},  // ё and е are one letter
      {"хороший день", "хороший день"},
  };
  for (const Row& r : rows) {
    std::vector<Fields> got = ask(a, r.typed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][3], r.shown) << r.typed;
  }
  EXPECT_EQ(ask(a, "/me хам")[0][3], "*****");
  chats_until_pong(*b.c);
  ask(a, "/msg Boris сам дурак");
  EXPECT_EQ(chats_until_pong(*b.c)[0][3], "(лично) сам *****");
}

TEST(ChatFilterFile, ABadFileStopsTheStart) {
  std::string path = "/tmp/vintra-chat-badfilter-" + std::to_string(::getpid()) + ".txt";
  std::ofstream(path) << "хам\nдва слова\n";
  ServerProcess server;
  EXPECT_FALSE(server.start("[chat]\nfilter_file = " + path + "\n"));
  EXPECT_NE(server.log().find(path + ":2: one word a line"), std::string::npos) << server.log();
  std::remove(path.c_str());
}

// fixtures/schema2.db was written by the last server of the previous schema (see
// make_schema2_db.sh): this server upgrades it in place and everyone can sign in as before.
TEST_F(Chat, DatabaseOfThePreviousSchemaUpgraded) {
  ASSERT_EQ(server.stop(), 0);
  std::string db = server.data_dir() + "/world.db";
  std::string copy = "rm -f '" + db + "-wal' '" + db + "-shm' && cp '" FIXTURES_DIR "/schema2.db' '" + db + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_TRUE(server.restart()) << server.log();
  EXPECT_NE(server.log().find("database: schema 2 -> 3"), std::string::npos) << server.log();
  std::string out;
  ASSERT_EQ(server.admin({"residents"}, &out), 0);
  for (const char* row : {"100001          1 no", "100002          2 no", "100003          1 yes", "100004          1 no"})
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  for (const char* nick : {"Старожил", "Katya", "Бородач", "Vasya_99"}) EXPECT_NE(out.find(nick), std::string::npos);

  Person katya = back("pAU-g2sSoBpgfLY2pdfXsxptytyamxmc");
  EXPECT_EQ(katya.c->seen()[0][0], "OK");
  EXPECT_EQ(katya.c->seen()[0][3], "Katya");
  EXPECT_EQ(katya.c->seen()[0][9], "3");  // her third visit
  TestClient old(server.port());
  ASSERT_TRUE(old.greet_guest());
  old.send({"LOGIN", "старожил", "oldpass1"});
  Fields f;
  ASSERT_TRUE(old.expect("OK", &f));
  EXPECT_EQ(f[8], "100001");
  TestClient banned(server.port());
  banned.hello();
  banned.send({"TOKEN", "euzFJMB5dakRKDNqdLtUCP3_9x-_4luO"});
  ASSERT_TRUE(banned.expect("ERR", &f));
  EXPECT_EQ(f[1], "AUTH");
  // The new tables work beside the old rows.
  EXPECT_TRUE(has(ask(katya, "/friend Vasya_99"), "«Vasya_99» теперь у вас в друзьях"));
  EXPECT_TRUE(has(ask(katya, "/msg старожил привет"), "» Старожил: (лично) привет"));
}
