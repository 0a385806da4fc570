// What the nodes of one world tell each other over NATS, as one text message each: the
// kind, the sender's node name, its incarnation (a random number drawn at start, so a
// restarted node is told apart from its former self) and a sequence number (1, 2, ... per
// incarnation, over every message it publishes, so a receiver sees when it missed one),
// then the fields of the kind. Fields are separated by TAB and escaped as on the line
// protocol (backslash, TAB, LF, CR); there is no field cap, only the message size.
//
//   HB slot started_ms                  heartbeat, every second: the node's id slot, its start
//   AK target                           "tell me everything" (a node name, or "*" for all)
//   RB / RE                             brackets around a full roster answering an AK
//   FI id role nick look x z h flags    a figure of the sender's in the hall (new or changed)
//   GO id                               that figure left the hall
//   MV "id x z h flags"...              one tick's movements of the sender's figures
//   SE id role account nick place address since moderator ignoring
//                                       a signed-on session (new or changed); for a resident
//                                       the moderator flag (0/1) and the accounts they ignore
//                                       ("id id ...", at most CLUSTER_MAX_IGNORING)
//   SG id                               that session ended
//   CH id nick text                     a chat line said in the hall (nick empty for a guest)
//   NO text                             a system notice to the hall
//   PR account writer muted moderator [command fields...]
//                                       the chat's news for one resident: writer (an account,
//                                       0 none) wrote the line privately, so the resident's node
//                                       drops it if it ignores them and makes them the one /r
//                                       answers; muted: a mute until then (unix seconds, 0 lifted,
//                                       -1 unchanged); moderator: the flag (0/1, -1 unchanged);
//                                       then a CHAT or CHATERR line for them, or none
//   EN account reason text              end that account's sessions: other_login, ban or kick,
//                                       with the BYE text (empty: the node's own)
//
// Decoding checks every field (names, numbers and their ranges, UTF-8, appearance texts):
// a message from a broken or foreign publisher is refused whole, never half applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t CLUSTER_MAX_MESSAGE = 1000000;  // NATS's default payload limit is 1 MiB
constexpr size_t CLUSTER_MAX_MOVES = 4000;       // entries of one MV message
constexpr int CLUSTER_SLOTS = 127;               // id slots 1..127 (see cluster_id_range)
constexpr size_t CLUSTER_MAX_IGNORING = 200;     // accounts in one session's ignore list

enum class ClusterKind {
  HEARTBEAT, ASK, ROSTER_BEGIN, ROSTER_END, FIGURE, FIGURE_GONE, MOVES,
  SESSION, SESSION_GONE, CHAT, NOTICE, PRIVATE, END_SESSION,
};

// A figure's place and look as the hall carries it: wire units (hundredths).
struct ClusterMove {
  int id = 0, x = 0, z = 0, heading = 0, flags = 0;
  bool operator==(const ClusterMove& o) const {
    return id == o.id && x == o.x && z == o.z && heading == o.heading && flags == o.flags;
  }
};

struct ClusterMsg {
  ClusterKind kind = ClusterKind::HEARTBEAT;
  std::string node;          // the sender, 1..32 of A-Z a-z 0-9 . _ -
  uint64_t incarnation = 0;
  uint64_t seq = 0;          // from 1

  int slot = 0;              // HB
  int64_t started_ms = 0;    // HB: unix milliseconds
  std::string target;        // AK: a node name or "*"
  ClusterMove fig;           // FI, GO, SE, SG, CH: fig.id (FI: the whole place)
  char role = 'g';           // FI, SE: 'u' resident, 'g' guest, 'a' ambient resident
  std::string nick;          // FI, SE, CH
  std::string look;          // FI: appearance text
  std::vector<ClusterMove> moves;  // MV
  int64_t account = 0;       // SE (0 for a guest), PR, EN
  std::string place;         // SE: "airport", "home" or "-" (not joined)
  std::string address;       // SE: the client's address
  int64_t since = 0;         // SE: unix seconds signed on
  bool moderator = false;    // SE
  std::vector<int64_t> ignoring;  // SE: accounts, sorted
  std::string text;          // CH, NO; EN: the reason
  std::string bye;           // EN: the BYE text, may be empty
  int64_t writer = 0;        // PR: 0 or the account that wrote the line privately
  int64_t muted = -1;        // PR: -1 unchanged, 0 lifted, else unix seconds
  int mod_flag = -1;         // PR: -1 unchanged, 0 or 1
  std::vector<std::string> line;  // PR: the protocol line's fields, command first; may be empty
};

std::string cluster_encode(const ClusterMsg& m);
bool cluster_decode(std::string_view payload, ClusterMsg* out);  // false: malformed, *out unusable

bool cluster_node_name_ok(std::string_view name);
// The user ids of a slot: slot << 24 | 1 .. slot << 24 | 0xFFFFFF, so every node's ids fit
// the client's signed 32-bit field and never meet another slot's.
void cluster_id_range(int slot, int32_t* first, int32_t* last);
// The slot a node name asks for first: spread by a hash, so names keep their slot across
// restarts; a slot some live node holds already is passed over (see Peers).
int cluster_preferred_slot(std::string_view name);
// How many ms a node moves its next tick, due at this unix time, towards the wall clock's
// nearest tenth of a second, at most max_ms at a time: every node then ticks at the same
// moment (see Peers::tick_shift_ms).
int cluster_tick_shift_ms(int64_t due_unix_ms, int max_ms);
