#include "clusterchat.h"

#include "protocol.h"

ClusterChat::ClusterChat(asio::io_context& loop, Peers& peers, ChatRoster& roster, const Room& hall)
    : loop_(loop), peers_(peers), roster_(roster), hall_(hall) {
  roster_.set_elsewhere(this);
}

ClusterChat::~ClusterChat() { roster_.set_elsewhere(nullptr); }

ChatUser* ClusterChat::resident(int64_t account) {
  auto it = proxies_.find(account);
  if (it != proxies_.end()) return &it->second->user;
  const PeerSession* s = peers_.remote_account(account);
  if (!s) return nullptr;
  auto p = std::make_unique<Proxy>();
  ChatUser& u = p->user;
  u.user_id = s->id;
  u.sink = p.get();
  u.account = account;
  u.nick = s->nick;
  u.in_hall = s->place == "airport";
  u.room = s->place == "-" ? nullptr : &hall_;
  u.moderator = p->moderator_was = s->moderator;
  u.muted_until = -1;  // anything else is a mute set by this handler
  u.ignoring.insert(s->ignoring.begin(), s->ignoring.end());
  proxies_[account] = std::move(p);
  if (!flush_due_) {
    flush_due_ = true;
    asio::post(loop_, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) flush();
    });
  }
  return &u;
}

void ClusterChat::moderator_changed(int64_t account) {
  auto it = proxies_.find(account);
  if (it != proxies_.end()) it->second->moderator_was = !it->second->user.moderator;
}

void ClusterChat::Proxy::take_writer() {
  if (user.last_writer_account && !lines.empty()) lines.back().writer = user.last_writer_account;
  user.last_writer_account = 0;
  user.last_writer_serial = 0;  // a guest here: their node cannot answer them
}

void ClusterChat::Proxy::send_line(const std::string& line) {
  take_writer();
  std::string_view raw(line);
  if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
  lines.push_back({proto::decode_line(raw), 0});
}

void ClusterChat::flush() {
  flush_due_ = false;
  for (auto& [account, p] : proxies_) {
    p->take_writer();
    ClusterMsg m;
    m.account = account;
    m.muted = p->user.muted_until;
    m.mod_flag = p->user.moderator == p->moderator_was ? -1 : int(p->user.moderator);
    if (p->lines.empty() && m.muted < 0 && m.mod_flag < 0) continue;
    if (p->lines.empty()) peers_.publish_chat_news(m);
    for (Line& l : p->lines) {
      m.writer = l.writer;
      m.line = std::move(l.fields);
      peers_.publish_chat_news(m);
      m.muted = -1;  // the changes go with the first line
      m.mod_flag = -1;
    }
  }
  proxies_.clear();
}

void ClusterChat::hall(std::vector<std::string>* nicks, size_t* guests) const {
  for (const PeerSession& s : peers_.remote_sessions()) {
    if (s.place != "airport") continue;
    if (s.role == 'u') nicks->push_back(s.nick);
    else (*guests)++;
  }
}

void ClusterChat::received(const ClusterMsg& m) {
  ChatUser* u = roster_.here(m.account);
  if (!u) return;
  if (m.muted >= 0) u->muted_until = m.muted;
  if (m.mod_flag >= 0) u->moderator = m.mod_flag == 1;
  if (m.line.empty()) return;
  if (m.writer) {
    if (u->ignoring.count(m.writer)) return;
    u->last_writer_account = m.writer;
    u->last_writer_serial = 0;
  }
  u->sink->send_line(proto::encode_line(m.line));
}
