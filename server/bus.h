// The link to NATS, bound to the server's event loop: one subject, published from the loop,
// its messages handed to the loop. The NATS C client runs its callbacks on threads of its
// own; nothing of the server is touched there, every message and state change is posted
// to the loop. The client reconnects for ever by itself; connecting, losing and regaining
// the server are logged once each.
#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>

struct BusRelay;

class Bus {
 public:
  using OnMessage = std::function<void(std::string payload)>;
  using OnState = std::function<void(bool connected)>;
  explicit Bus(asio::io_context& loop);
  ~Bus();  // closes the link; no handler runs afterwards
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Starts connecting to url (nats://host:port, or several separated by commas) and
  // subscribes to subject. Our own publications are not delivered back to us. False with
  // a message only for a bad url or options; an unreachable server is retried.
  bool start(const std::string& url, const std::string& client_name, const std::string& subject,
             OnMessage on_message, OnState on_state, std::string* error);
  // Queued by the client (kept in its reconnect buffer while the link is down); false
  // when refused (no link object, buffer full, payload too large).
  bool publish(const std::string& payload);
  bool connected() const { return connected_; }
  // The messages that came meanwhile, handed on now instead of at their posted turn.
  void take_waiting();

 private:
  asio::io_context& loop_;
  std::shared_ptr<BusRelay> relay_;
  std::string url_, subject_;
  bool connected_ = false;
  OnMessage on_message_;
  OnState on_state_;
  friend struct BusRelay;
};
