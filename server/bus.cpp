#include "bus.h"

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "log.h"

// Messages posted to the loop and not yet handled: past this the loop is far behind and
// new ones are dropped (the cluster notices the gap in the sequence and asks again).
static const int MAX_IN_FLIGHT = 20000;
static const int64_t RECONNECT_WAIT_MS = 500;
static const int64_t PING_INTERVAL_MS = 5000;  // a link that died silently is noticed within ~10 s
static const int CLOSE_WAIT_SECONDS = 5;
static const int64_t CLOSE_FLUSH_MS = 500;

// What the NATS threads may touch: the loop to post to and a weak way back to itself.
// `bus` is read and cleared on the loop only. Freed when the subscription has delivered
// its last message and the connection reported that it closed.
struct BusRelay {
  asio::io_context& loop;
  std::weak_ptr<BusRelay> self;
  Bus* bus = nullptr;
  natsConnection* conn = nullptr;
  natsSubscription* sub = nullptr;
  std::atomic<int> in_flight{0};
  std::atomic<bool> dropping{false};
  std::mutex m;  // guards incoming and the two done flags
  std::vector<std::string> incoming;
  std::condition_variable cv;
  bool sub_done = false, conn_done = false;

  explicit BusRelay(asio::io_context& l) : loop(l) {}

  // Runs f(bus) on the loop, if the bus is still there then.
  template <class F>
  void post(F f) {
    std::weak_ptr<BusRelay> weak = self;
    asio::post(loop, [weak, f]() {
      auto relay = weak.lock();
      if (relay && relay->bus) f(*relay->bus);
    });
  }
  void state(bool connected, const char* how) {
    post([connected, how](Bus& b) {
      if (b.connected_ == connected) return;
      b.connected_ = connected;
      if (connected) log_info("cluster: %s NATS at %s", how, b.url_.c_str());
      else log_warn("cluster: lost NATS at %s; reconnecting", b.url_.c_str());
      if (b.on_state_) b.on_state_(connected);
    });
  }
  // Messages wait here for the loop; one posted handler takes all that came meanwhile,
  // so a busy loop is not woken for each.
  void deliver(std::string payload) {
    {
      std::lock_guard<std::mutex> lock(m);
      incoming.push_back(std::move(payload));
      if (incoming.size() > 1) return;
    }
    std::weak_ptr<BusRelay> weak = self;
    asio::post(loop, [weak]() {
      auto relay = weak.lock();
      if (relay) relay->drain();
    });
  }
  void drain() {
    std::vector<std::string> batch;
    {
      std::lock_guard<std::mutex> lock(m);
      batch.swap(incoming);
    }
    in_flight -= int(batch.size());
    dropping = false;
    for (std::string& payload : batch)
      if (bus && bus->on_message_) bus->on_message_(std::move(payload));
  }
  void finished(bool* flag) {
    std::lock_guard<std::mutex> lock(m);
    *flag = true;
    cv.notify_all();
  }
};

static void on_msg(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  BusRelay* r = static_cast<BusRelay*>(closure);
  if (r->in_flight.load() >= MAX_IN_FLIGHT) {
    if (!r->dropping.exchange(true)) log_warn("cluster: the event loop is behind; dropping NATS messages");
    natsMsg_Destroy(msg);
    return;
  }
  r->in_flight++;
  std::string payload(natsMsg_GetData(msg), size_t(natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  r->deliver(std::move(payload));
}

static void on_connected(natsConnection*, void* closure) { static_cast<BusRelay*>(closure)->state(true, "connected to"); }
static void on_reconnected(natsConnection*, void* closure) {
  static_cast<BusRelay*>(closure)->state(true, "reconnected to");
}
static void on_disconnected(natsConnection*, void* closure) { static_cast<BusRelay*>(closure)->state(false, ""); }
static void on_closed(natsConnection*, void* closure) {
  BusRelay* r = static_cast<BusRelay*>(closure);
  r->finished(&r->conn_done);
}
static void on_sub_complete(void* closure) {
  BusRelay* r = static_cast<BusRelay*>(closure);
  r->finished(&r->sub_done);
}
static void on_error(natsConnection*, natsSubscription*, natsStatus err, void*) {
  log_warn("cluster: NATS: %s", natsStatus_GetText(err));
}

Bus::Bus(asio::io_context& loop) : loop_(loop) {}

Bus::~Bus() {
  if (!relay_) return;
  relay_->bus = nullptr;
  if (relay_->conn) {
    // The last words (an empty roster at shutdown) leave before the link closes.
    if (connected_) natsConnection_FlushTimeout(relay_->conn, CLOSE_FLUSH_MS);
    if (relay_->sub) natsSubscription_Unsubscribe(relay_->sub);
    natsConnection_Close(relay_->conn);
    std::unique_lock<std::mutex> lock(relay_->m);
    bool done = relay_->cv.wait_for(lock, std::chrono::seconds(CLOSE_WAIT_SECONDS), [this] {
      return relay_->conn_done && (relay_->sub_done || !relay_->sub);
    });
    lock.unlock();
    if (!done) {
      // A NATS thread may still hold the relay: it is left to them rather than freed under them.
      log_warn("cluster: the NATS client did not close in time");
      new std::shared_ptr<BusRelay>(relay_);
    }
    if (relay_->sub) natsSubscription_Destroy(relay_->sub);
    natsConnection_Destroy(relay_->conn);
  }
  relay_.reset();
}

bool Bus::start(const std::string& url, const std::string& client_name, const std::string& subject,
                OnMessage on_message, OnState on_state, std::string* error) {
  url_ = url;
  subject_ = subject;
  on_message_ = std::move(on_message);
  on_state_ = std::move(on_state);
  relay_ = std::make_shared<BusRelay>(loop_);
  relay_->self = relay_;
  relay_->bus = this;
  BusRelay* r = relay_.get();
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  if (s == NATS_OK) s = natsOptions_SetURL(opts, url.c_str());
  if (s == NATS_OK) s = natsOptions_SetName(opts, client_name.c_str());
  if (s == NATS_OK) s = natsOptions_SetNoEcho(opts, true);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts, -1);  // for ever
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(opts, RECONNECT_WAIT_MS);
  if (s == NATS_OK) s = natsOptions_SetPingInterval(opts, PING_INTERVAL_MS);
  if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(opts, 2);
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(opts, true, on_connected, r);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(opts, on_reconnected, r);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(opts, on_disconnected, r);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(opts, on_closed, r);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(opts, on_error, r);
  if (s != NATS_OK) {
    *error = std::string("NATS options: ") + natsStatus_GetText(s);
    natsOptions_Destroy(opts);
    return false;
  }
  s = natsConnection_Connect(&r->conn, opts);
  natsOptions_Destroy(opts);
  if (s == NATS_OK) {
    r->state(true, "connected to");
  } else if (s == NATS_NOT_YET_CONNECTED) {
    log_warn("cluster: NATS at %s not reachable yet; retrying", url.c_str());
  } else {
    *error = "cannot connect to NATS at " + url + ": " + natsStatus_GetText(s);
    r->conn = nullptr;
    return false;
  }
  s = natsConnection_Subscribe(&r->sub, r->conn, subject.c_str(), on_msg, r);
  if (s == NATS_OK) s = natsSubscription_SetOnCompleteCB(r->sub, on_sub_complete, r);
  if (s != NATS_OK) {
    *error = "cannot subscribe to " + subject + " on NATS: " + natsStatus_GetText(s);
    return false;
  }
  return true;
}

void Bus::take_waiting() {
  if (relay_) relay_->drain();
}

bool Bus::publish(const std::string& payload) {
  if (!relay_ || !relay_->conn) return false;
  return natsConnection_Publish(relay_->conn, subject_.c_str(), payload.data(), int(payload.size())) == NATS_OK;
}
