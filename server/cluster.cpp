/*
 * Turns a ClusterMsg into one line of TAB-separated fields and back. The switch in cluster_encode
 * and the one in body_ok mirror each other, so a field added or moved in one has to change in the
 * other as well. Encoding checks no ranges, while decoding goes through size, split, header_ok and
 * body_ok and stops at the first failure. Movement messages take their own route in both
 * directions, moves_text and moves_ok, which do without escaping. No state is kept between calls;
 * the slot and tick helpers are plain calculations on their arguments.
 */
#include "cluster.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "protocol.h"

using proto::Fields;

// Both text limits count UTF-8 bytes, not characters, so Cyrillic text reaches them at about half
// the letters.
static const size_t MAX_TEXT_BYTES = 2047;  // a chat line, a notice, a field of a private line
static const size_t MAX_NAME_BYTES = 64;    // a nick, an appearance text, an address
static const long long MAX_POS = 1000000, MAX_HEADING = 100000;

// Two letters per kind, in the order of ClusterKind.
static const char* const KIND_CODES[] = {"HB", "AK", "RB", "RE", "FI", "GO", "MV", "SE", "SG", "CH", "NO", "PR", "EN"};
// Catches a missing code when a kind is appended, but not two codes in the wrong order: the index
// is the kind in both directions.
static_assert(sizeof KIND_CODES / sizeof KIND_CODES[0] == size_t(ClusterKind::END_SESSION) + 1, "one code per kind");

static const char* const END_REASONS[] = {"other_login", "ban", "kick"};

bool cluster_node_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// Slot 1 gives 16777217 to 33554431. Slot 127 ends at 2147483647, exactly INT32_MAX, so a slot of
// 128 would no longer fit.
void cluster_id_range(int slot, int32_t* first, int32_t* last) {
  *first = int32_t(slot) << 24 | 1;
  *last = int32_t(slot) << 24 | 0xFFFFFF;
}

int cluster_preferred_slot(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // The remainder is 0 to 126, so adding one gives a slot from 1 to 127; 0 is never returned.
  return 1 + int(h % uint32_t(CLUSTER_SLOTS));
}

int cluster_tick_shift_ms(int64_t due_unix_ms, int max_ms) {
  // The second remainder keeps the offset in 0 to 99 even for a negative time, where C++ gives a
  // negative first remainder.
  int64_t off = (due_unix_ms % 100 + 100) % 100;  // ms past the tenth of a second
  // An offset of 30 moves the tick 30 ms earlier, 70 moves it 30 ms later, and exactly 50 goes
  // later. With max_ms 5 these become -5, 5 and 5, and the rest is left to later ticks.
  int64_t shift = off < 50 ? -off : 100 - off;
  return int(std::clamp<int64_t>(shift, -max_ms, max_ms));
}

// ---- encoding ----

// Thousands of these a second: written without a format string.
static std::string move_text(const ClusterMove& m) {
  // Five ints of at most 11 characters and four spaces make 59, so the buffer cannot run out and
  // the result of to_chars needs no error check.
  char buf[64];
  char* p = buf;
  const int parts[5] = {m.id, m.x, m.z, m.heading, m.flags};
  for (int k = 0; k < 5; k++) {
    if (k) *p++ = ' ';
    p = std::to_chars(p, buf + sizeof buf, parts[k]).ptr;
  }
  return std::string(buf, size_t(p - buf));
}

// Zero-padded to 16 lower-case digits because header_ok refuses another length or capitals; the
// 17th byte holds the terminator.
static std::string hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
  return buf;
}

// Writes the ids in the order given. The list must already be strictly ascending and within
// CLUSTER_MAX_IGNORING, or ids_ok at the receiver refuses the whole session message.
static std::string ids_text(const std::vector<int64_t>& ids) {
  std::string out;
  for (int64_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

// MOVES written straight: a checked node name and numbers need no escapes.
static std::string moves_text(const ClusterMsg& m) {
  std::string out = "MV\t" + m.node + "\t" + hex64(m.incarnation) + "\t" + std::to_string(m.seq);
  out.reserve(out.size() + m.moves.size() * 24);
  for (const ClusterMove& mv : m.moves) {
    out += '\t';
    out += move_text(mv);
  }
  return out;
}

std::string cluster_encode(const ClusterMsg& m) {
  // A node name that fails the check might need escapes, so such a message falls through to the
  // general path below.
  if (m.kind == ClusterKind::MOVES && cluster_node_name_ok(m.node)) return moves_text(m);
  Fields f = {KIND_CODES[int(m.kind)], m.node, hex64(m.incarnation), std::to_string(m.seq)};
  auto add = [&f](long long v) { f.push_back(std::to_string(v)); };
  switch (m.kind) {
    case ClusterKind::HEARTBEAT: add(m.slot); add(m.started_ms); break;
    case ClusterKind::ASK: f.push_back(m.target); break;
    case ClusterKind::ROSTER_BEGIN:
    case ClusterKind::ROSTER_END: break;
    case ClusterKind::FIGURE:
      add(m.fig.id); f.push_back(std::string(1, m.role)); f.push_back(m.nick); f.push_back(m.look);
      add(m.fig.x); add(m.fig.z); add(m.fig.heading); add(m.fig.flags);
      break;
    case ClusterKind::FIGURE_GONE:
    case ClusterKind::SESSION_GONE: add(m.fig.id); break;
    case ClusterKind::MOVES:
      for (const ClusterMove& mv : m.moves) f.push_back(move_text(mv));
      break;
    case ClusterKind::SESSION:
      add(m.fig.id); f.push_back(std::string(1, m.role)); add(m.account); f.push_back(m.nick); f.push_back(m.place);
      f.push_back(m.address); add(m.since); add(m.moderator);
      f.push_back(ids_text(m.ignoring));
      break;
    case ClusterKind::CHAT: add(m.fig.id); f.push_back(m.nick); f.push_back(m.text); break;
    case ClusterKind::NOTICE: f.push_back(m.text); break;
    case ClusterKind::PRIVATE:
      add(m.account); add(m.writer); add(m.muted); add(m.mod_flag);
      f.insert(f.end(), m.line.begin(), m.line.end());
      break;
    case ClusterKind::END_SESSION: add(m.account); f.push_back(m.text); f.push_back(m.bye); break;
  }
  std::string out = proto::encode_line(f);
  out.pop_back();  // the LF: a message is one line already
  return out;
}

// ---- decoding ----

// Splits at TAB and undoes the escapes; an escape other than \\ \t \n \r, a raw LF or CR,
// or a lone backslash at the end is malformed.
static bool split(std::string_view s, Fields* out) {
  // Starts with one empty field, so empty input yields one field and a trailing TAB yields an
  // empty last one. Empty fields matter: a guest's nick is one.
  out->assign(1, std::string());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\t') {
      out->emplace_back();
    } else if (c == '\\') {
      // Steps onto the escaped character, so the loop does not read it again as a separator or as
      // the start of another escape.
      if (++i == s.size()) return false;
      char e = s[i];
      if (e == '\\') out->back() += '\\';
      else if (e == 't') out->back() += '\t';
      else if (e == 'n') out->back() += '\n';
      else if (e == 'r') out->back() += '\r';
      else return false;
    } else if (c == '\n' || c == '\r') {
      return false;
    } else {
      out->back() += c;
    }
  }
  return true;
}

// Valid UTF-8 without control characters, at most max_bytes.
static bool text_ok(const std::string& s, size_t max_bytes) {
  if (s.size() > max_bytes) return false;
  std::u32string u = proto::utf8_to_u32(s);
  // Bytes that do not survive the trip to code points and back unchanged are not valid UTF-8.
  if (proto::u32_to_utf8(u) != s) return false;
  for (char32_t c : u)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

static bool int_in(std::string_view s, long long lo, long long hi, int* out) {
  long long v;
  // On failure the output keeps its old value. The cast loses nothing as long as the caller's
  // bounds fit an int.
  if (!proto::parse_int(s, lo, hi, &v)) return false;
  *out = int(v);
  return true;
}

static bool int64_in(const std::string& s, long long lo, long long hi, int64_t* out) {
  long long v;
  if (!proto::parse_int(s, lo, hi, &v)) return false;
  *out = v;
  return true;
}

static bool id_ok(std::string_view s, int* out) { return int_in(s, 1, INT32_MAX, out); }

static bool role_ok(const std::string& s, char* out) {
  if (s != "u" && s != "g" && s != "a") return false;
  *out = s[0];
  return true;
}

// x, z, heading and flags from f[at] on (fields or a move's parts).
template <class Parts>
static bool position_ok(const Parts& f, size_t at, ClusterMove* m) {
  // Reads four entries without checking that they exist, so callers must have checked the count
  // first.
  return int_in(f[at], -MAX_POS, MAX_POS, &m->x) && int_in(f[at + 1], -MAX_POS, MAX_POS, &m->z) &&
         int_in(f[at + 2], -MAX_HEADING, MAX_HEADING, &m->heading) && int_in(f[at + 3], 0, INT32_MAX, &m->flags);
}

// "id x z heading flags", single spaces, nothing else; read in place, as there are
// thousands a second.
static bool move_ok(std::string_view s, ClusterMove* m) {
  std::string_view parts[5];
  size_t n = 0, start = 0;
  // Runs one step past the end so that the last part, which no space follows, is closed too.
  for (size_t i = 0; i <= s.size(); i++) {
    if (i < s.size() && s[i] != ' ') continue;
    // A sixth part is refused before it could be written past the array.
    if (n == 5) return false;
    parts[n++] = s.substr(start, i - start);
    start = i + 1;
  }
  return n == 5 && id_ok(parts[0], &m->id) && position_ok(parts, 1, m);
}

static bool header_ok(const Fields& f, ClusterMsg* m) {
  if (f.size() < 4) return false;
  int kind = -1;
  for (size_t k = 0; k < sizeof KIND_CODES / sizeof KIND_CODES[0]; k++)
    if (f[0] == KIND_CODES[k]) kind = int(k);
  // The exact length and the digit check below guarantee that strtoull reads the whole field and
  // cannot overflow.
  if (kind < 0 || !cluster_node_name_ok(f[1]) || f[2].size() != 16) return false;
  for (char c : f[2])
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  long long seq;
  if (!proto::parse_int(f[3], 1, INT64_MAX, &seq)) return false;
  m->kind = ClusterKind(kind);
  m->node = f[1];
  m->incarnation = std::strtoull(f[2].c_str(), nullptr, 16);
  m->seq = uint64_t(seq);
  return true;
}

// "id id ...": accounts, single spaces, ascending, at most CLUSTER_MAX_IGNORING; "" is none.
static bool ids_ok(const std::string& s, std::vector<int64_t>* out) {
  out->clear();
  if (s.empty()) return true;
  std::string part;
  for (size_t i = 0; i <= s.size(); i++) {
    if (i < s.size() && s[i] != ' ') {
      part += s[i];
      continue;
    }
    int64_t id;
    // Comparing with the last id refuses duplicates as well as disorder: "3 7" passes, "3 7 7" and
    // "7 3" do not.
    if (out->size() == CLUSTER_MAX_IGNORING || !int64_in(part, 1, INT64_MAX, &id) || (!out->empty() && id <= out->back()))
      return false;
    out->push_back(id);
    part.clear();
  }
  return true;
}

// The fields after the header, checked for the kind; f.size() counts the header's four.
static bool body_ok(const Fields& f, ClusterMsg* m) {
  // Relies on header_ok having passed: with fewer than four fields this subtraction would wrap to
  // a huge count.
  size_t n = f.size() - 4;
  int flag = 0;
  auto at = [&f](size_t i) -> const std::string& { return f[4 + i]; };
  switch (m->kind) {
    case ClusterKind::HEARTBEAT:
      return n == 2 && int_in(at(0), 1, CLUSTER_SLOTS, &m->slot) && int64_in(at(1), 0, INT64_MAX, &m->started_ms);
    case ClusterKind::ASK:
      m->target = n == 1 ? at(0) : "";
      return n == 1 && (m->target == "*" || cluster_node_name_ok(m->target));
    case ClusterKind::ROSTER_BEGIN:
    case ClusterKind::ROSTER_END: return n == 0;
    case ClusterKind::FIGURE:
      // The count is tested first, so the short-circuit keeps later reads inside the fields.
      // Position starts at index 8 of the whole list: four header fields, then id, role, nick and
      // look.
      if (n != 8 || !id_ok(at(0), &m->fig.id) || !role_ok(at(1), &m->role) || !text_ok(at(2), MAX_NAME_BYTES) ||
          !proto::parse_appearance(at(3), &m->look) || !position_ok(f, 8, &m->fig))
        return false;
      m->nick = at(2);
      return true;
    case ClusterKind::FIGURE_GONE:
    case ClusterKind::SESSION_GONE: return n == 1 && id_ok(at(0), &m->fig.id);
    case ClusterKind::MOVES: return false;  // read by moves_ok
    case ClusterKind::SESSION:
      // Account 0 and role 'g' must come together, so a guest with an account or a resident
      // without one is refused. An ambient figure has no session, hence no 'a' here.
      if (n != 9 || !int_in(at(7), 0, 1, &flag) || !ids_ok(at(8), &m->ignoring) || !id_ok(at(0), &m->fig.id) || !role_ok(at(1), &m->role) || m->role == 'a' ||
          !int64_in(at(2), 0, INT64_MAX, &m->account) || (m->account == 0) != (m->role == 'g') ||
          !text_ok(at(3), MAX_NAME_BYTES) || !(at(4) == "airport" || at(4) == "home" || at(4) == "-") ||
          !text_ok(at(5), MAX_NAME_BYTES) || !int64_in(at(6), 0, INT64_MAX, &m->since))
        return false;
      m->nick = at(3);
      m->place = at(4);
      m->address = at(5);
      m->moderator = flag == 1;
      return true;
    case ClusterKind::CHAT:
      if (n != 3 || !id_ok(at(0), &m->fig.id) || !text_ok(at(1), MAX_NAME_BYTES) || !text_ok(at(2), MAX_TEXT_BYTES) ||
          at(2).empty())
        return false;
      m->nick = at(1);
      m->text = at(2);
      return true;
    case ClusterKind::NOTICE:
      if (n != 1 || at(0).empty() || !text_ok(at(0), MAX_TEXT_BYTES)) return false;
      m->text = at(0);
      return true;
    case ClusterKind::PRIVATE: {
      // Exactly four fields means news without a line to show. With more, the fifth must be one of
      // the two chat commands, so no other command can reach a client this way.
      if (n < 4 || n > size_t(4 + proto::MAX_OUT_FIELDS) || !int64_in(at(0), 1, INT64_MAX, &m->account) ||
          !int64_in(at(1), 0, INT64_MAX, &m->writer) || !int64_in(at(2), -1, INT64_MAX, &m->muted) ||
          !int_in(at(3), -1, 1, &m->mod_flag) || (n > 4 && at(4) != "CHAT" && at(4) != "CHATERR"))
        return false;
      // Skips the four header fields and the four numbers; what remains is the line, its command
      // first.
      m->line.assign(f.begin() + 8, f.end());
      for (const std::string& field : m->line)
        if (!text_ok(field, MAX_TEXT_BYTES)) return false;
      return true;
    }
    case ClusterKind::END_SESSION: {
      if (n != 3 || !int64_in(at(0), 1, INT64_MAX, &m->account) || !text_ok(at(2), MAX_TEXT_BYTES)) return false;
      m->bye = at(2);
      for (const char* r : END_REASONS)
        if (at(1) == r) m->text = r;
      // The text was empty after the reset in cluster_decode, so it is still empty here when no
      // known reason matched.
      return !m->text.empty();
    }
  }
  return false;
}

// MOVES, the bulk of the traffic, read in place: none of its fields may hold an escape,
// so a backslash (or any other byte the general path would refuse) is malformed here too.
static bool moves_ok(std::string_view payload, ClusterMsg* out) {
  Fields head;
  size_t start = 0, n = 0;
  out->moves.clear();
  for (size_t i = 0; i <= payload.size(); i++) {
    if (i < payload.size() && payload[i] != '\t') continue;
    std::string_view field = payload.substr(start, i - start);
    start = i + 1;
    if (head.size() < 4) {
      head.emplace_back(field);
      // The header is checked as soon as its fourth field is complete, before any movement is
      // parsed.
      if (head.size() == 4 && !header_ok(head, out)) return false;
      continue;
    }
    // The count is tested before the entry is added, so an oversized message cannot grow the
    // vector past the limit.
    if (++n > CLUSTER_MAX_MOVES || !move_ok(field, &out->moves.emplace_back())) return false;
  }
  // A message with a header but no movements is refused, as is one that ends inside its header.
  return n > 0;
}

bool cluster_decode(std::string_view payload, ClusterMsg* out) {
  // Checked before anything is copied, which bounds the work one message can cause. The reset that
  // follows keeps fields of an earlier message from showing through when the caller reuses the
  // object.
  if (payload.size() > CLUSTER_MAX_MESSAGE) return false;
  *out = ClusterMsg();
  if (payload.substr(0, 3) == "MV\t") return moves_ok(payload, out);
  Fields f;
  return split(payload, &f) && header_ok(f, out) && body_ok(f, out);
}
