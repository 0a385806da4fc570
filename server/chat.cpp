/*
 * Cleans and judges a line of chat, and builds the CHAT and CHATERR lines. The check cleans first,
 * then tests the cleaned text for emptiness, length and pace, so a line that fails an earlier test
 * never reaches the limiters. Those two limiters are the only state that changes between calls,
 * and they run on the time the caller passes in.
 */
#include "chat.h"

#include "protocol.h"

std::string chat_clean(const std::string& raw) {
  std::u32string t = proto::utf8_to_u32(raw);
  std::u32string out;
  out.reserve(t.size());
  for (char32_t c : t)
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) out.push_back(c);
  size_t a = 0, b = out.size();
  while (a < b && out[a] == U' ') a++;
  while (b > a && out[b - 1] == U' ') b--;
  return proto::u32_to_utf8(out.substr(a, b - a));
}

ChatVerdict ChatPolicy::check(const std::string& raw, const std::string& identity, const std::string& address,
                              double now) {
  ChatVerdict v;
  v.text = chat_clean(raw);
  if (v.text.empty()) {
    v.kind = ChatVerdict::EMPTY;
    return v;
  }
  // Counted in characters: "привет" is 6, not its 12 bytes.
  if (proto::utf8_length(v.text) > size_t(max_length_)) {
    v.kind = ChatVerdict::TOO_LONG;
    v.text = "Слишком длинное сообщение: не больше " + std::to_string(max_length_) + " символов.";
    return v;
  }
  // Both are asked before either is charged, so a refusal by the address costs the identity
  // nothing.
  if (!per_identity_.allowed(identity, now) || !per_address_.allowed(address, now)) {
    v.kind = ChatVerdict::FLOOD;
    v.text = "Не так быстро! Подождите пару секунд, потом пишите дальше.";
    return v;
  }
  per_identity_.take(identity, now);
  per_address_.take(address, now);
  return v;
}

void ChatPolicy::prune(double now) {
  per_identity_.prune(now);
  per_address_.prune(now);
}

std::string chat_line(int sender_id, const std::string& nick, const std::string& text) {
  return proto::Line("CHAT").add(sender_id).add(nick).add(text).add("").str();
}

std::string chat_system_line(const std::string& text) {
  return proto::Line("CHAT").add(0).add(SYSTEM_NAME).add(text).add("sys").str();
}

std::string chat_error_line(const std::string& text) { return proto::Line("CHATERR").add(text).str(); }
