// The chat across the nodes of a cluster. A resident signed on at another node meets the
// chat here as a ChatUser made for the handler at hand from their node's session record
// (nick, where they are, the moderator flag, whom they ignore). What the handler does to
// it (lines sent to them, a mute set or lifted, the moderator flag changed, a private line
// written) goes to their node right after the handler, one PR message a line (cluster.h).
// Their node applies it to its own ChatUser: a private line from someone they ignore is
// dropped there as well, and its writer becomes the one /r answers. /who counts the other
// nodes' hall from their session records, which are at most a second old.
#pragma once

#include <asio.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "peers.h"
#include "roster.h"

class ClusterChat : public ChatElsewhere {
 public:
  // hall: stands for any room of theirs, since the chat only asks whether there is one.
  ClusterChat(asio::io_context& loop, Peers& peers, ChatRoster& roster, const Room& hall);
  ~ClusterChat() override;

  ChatUser* resident(int64_t account) override;
  bool signed_on(int64_t account) const override { return peers_.remote_account(account) != nullptr; }
  void moderator_changed(int64_t account) override;
  void hall(std::vector<std::string>* nicks, size_t* guests) const override;
  void received(const ClusterMsg& m);  // a PR message for a resident here

 private:
  struct Line {
    proto::Fields fields;
    int64_t writer = 0;  // the account that wrote it privately
  };
  // A resident elsewhere, until the flush after the handler that found them.
  struct Proxy : LineSink {
    ChatUser user;
    bool moderator_was = false;
    std::vector<Line> lines;
    void send_line(const std::string& line) override;
    void take_writer();  // a private line's writer is set just after the line: it is the last one's
  };
  void flush();

  asio::io_context& loop_;
  Peers& peers_;
  ChatRoster& roster_;
  const Room& hall_;
  std::unordered_map<int64_t, std::unique_ptr<Proxy>> proxies_;
  bool flush_due_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // a posted flush outliving us does nothing
};
