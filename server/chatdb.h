// The chat's way to the database, off the event loop: each job runs on the store's worker
// and its answer comes back to the loop. A job is one user's: it waits for that user's
// earlier ones and the user's later lines wait for it (the World's Ask keeps a session's
// order), and the answer finds the user again by serial, dropped when they have left.
// A job decides from the database and from a copy of what it needs of the user taken when
// it was asked; the answer then updates the user and says what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "roster.h"
#include "store.h"
#include "store_worker.h"

class ChatDb {
 public:
  using Then = std::function<void()>;         // what to do on the loop once a job has run
  using Job = std::function<Then(Store&)>;
  using Ask = std::function<void(uint64_t serial, Job job)>;  // runs job in that session's turn
  ChatDb(StoreWorker& worker, ChatRoster& roster, Ask ask)
      : worker_(worker), roster_(roster), ask_(std::move(ask)) {}

  template <class R>
  void ask(const ChatUser& u, std::function<R(Store&)> job, std::function<void(ChatUser&, R)> done) {
    uint64_t serial = u.serial;
    ChatRoster& roster = roster_;
    ask_(serial, [serial, &roster, job = std::move(job), done = std::move(done)](Store& st) -> Then {
      auto answer = std::make_shared<R>(job(st));
      return [serial, &roster, done, answer] {
        if (ChatUser* u = roster.by_serial(serial)) done(*u, std::move(*answer));
      };
    });
  }
  // The operator's commands, which belong to no session.
  template <class R>
  void ask_any(std::function<R(Store&)> job, std::function<void(R)> done) {
    worker_.ask<R>(std::move(job), std::move(done));
  }
  void tell(std::function<void(Store&)> job) { worker_.tell(std::move(job)); }  // no answer

 private:
  StoreWorker& worker_;
  ChatRoster& roster_;
  Ask ask_;
};

// A typed nick a job looked up (as the sign-in does, ignoring case): on NO or FAILED the
// asker is told why and false comes back.
bool chat_found(const ChatUser& asker, const std::string& nick, Found f);
