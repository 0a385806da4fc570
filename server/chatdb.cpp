/*
 * Reports a failed or empty nick lookup to the asker, passing success through.
 */
#include "chatdb.h"

bool chat_found(const ChatUser& asker, const std::string& nick, Found f) {
  if (f == Found::FAILED) chat_db_failed(asker);
  if (f == Found::NO) chat_reply(asker, "Жителя с ником " + chat_quoted(nick) + " нет.");
  return f == Found::YES;
}
