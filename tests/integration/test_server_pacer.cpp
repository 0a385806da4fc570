// The snapshot pacer over a real loopback connection: a reader that keeps up gets every S
// line as the room sent it; one that stops reading gets no queue of old snapshots, and once
// it reads again it gets the newest place of every figure it still sees, in whole lines.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "pacer.h"

namespace {

struct NoCommands : ConnHandler {
  void on_line(Conn&, proto::Fields&) override {}
  void on_oversize(Conn&) override {}
  void on_closed(Conn&) override {}
};

// The server's end of a loopback connection behind a pacer, and the client's end, which
// reads only when asked to.
class PacerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    asio::ip::tcp::acceptor acceptor(loop_, {asio::ip::make_address("127.0.0.1"), 0});
    client_.open(asio::ip::tcp::v4());
    client_.set_option(asio::socket_base::receive_buffer_size(4096));  // before the connect: a small window
    client_.connect(acceptor.local_endpoint());
    conn_ = std::make_shared<Conn>(acceptor.accept(), handler_, 256 * 1024, 1);
    conn_->start();
    pacer_ = std::make_shared<SnapshotPacer>(loop_, conn_);
  }
  void TearDown() override { conn_->close_now("test over"); }

  static std::string snapshot(long long time, const std::map<int, int>& x_of) {
    std::string line = "S\t" + std::to_string(time);
    for (const auto& [id, x] : x_of) line += "\t" + std::to_string(id) + " " + std::to_string(x) + " 620 0 1";
    return line + "\n";
  }
  void run(int ms) { loop_.run_for(std::chrono::milliseconds(ms)); }
  // Everything the client's end has by now, cut into lines.
  std::vector<proto::Fields> read_all() {
    std::vector<proto::Fields> out;
    client_.non_blocking(true);
    for (int quiet = 0; quiet < 5;) {
      char buf[65536];
      std::error_code ec;
      size_t n = client_.read_some(asio::buffer(buf), ec);
      if (ec) {
        quiet++;
        run(20);
        continue;
      }
      quiet = 0;
      partial_.append(buf, n);
      run(5);
    }
    for (size_t lf; (lf = partial_.find('\n')) != std::string::npos; partial_.erase(0, lf + 1))
      out.push_back(proto::decode_line(partial_.substr(0, lf)));
    return out;
  }

  asio::io_context loop_;
  NoCommands handler_;
  asio::ip::tcp::socket client_{loop_};
  std::shared_ptr<Conn> conn_;
  std::shared_ptr<SnapshotPacer> pacer_;
  std::string partial_;
};

}  // namespace

TEST_F(PacerLink, AReaderThatKeepsUpGetsEverySnapshot) {
  for (int t = 1; t <= 50; t++) {
    pacer_->send_line(snapshot(t, {{1, t}, {2, -t}}));
    run(2);
  }
  std::vector<proto::Fields> got = read_all();
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[49], (proto::Fields{"S", "50", "1 50 620 0 1", "2 -50 620 0 1"}));
  EXPECT_EQ(pacer_->held(), 0u);
}

TEST_F(PacerLink, AStalledReaderGetsTheNewestPlacesOnceItReadsAgain) {
  // 30 figures walking for 40 s of ticks (about 1 MB of snapshots) into a reader that
  // takes nothing; meanwhile figure 7 leaves, figure 8 is announced again, chat goes on.
  std::map<int, int> x_of;
  for (int tick = 1; tick <= 400; tick++) {
    for (int id = 1; id <= 30; id++) x_of[id] = tick * 100 + id;
    if (tick == 300) pacer_->send_line("LEAVE\t7\n");
    if (tick >= 300) x_of.erase(7);
    pacer_->send_line(snapshot(tick, x_of));
    if (tick == 350) pacer_->send_line("ENTER\t8\tg\t\t1.0.0.0.0.0\t100\t200\t0\t0\n");
    if (tick % 50 == 0) pacer_->send_line("CHAT\t9\t\tтик " + std::to_string(tick) + "\n");
    run(1);
  }
  EXPECT_LT(conn_->queued_bytes(), 64u * 1024) << "snapshots were queued, not merged";
  EXPECT_FALSE(conn_->closing());
  EXPECT_GT(pacer_->held(), 0u);

  std::vector<proto::Fields> got = read_all();  // reading again: the held entries follow
  EXPECT_EQ(pacer_->held(), 0u);
  std::map<int, std::string> last_entry;
  std::string last_time;
  int chats = 0, leaves = 0, enters = 0;
  for (const proto::Fields& f : got) {
    ASSERT_FALSE(f.empty());
    if (f[0] == "CHAT") chats++;
    if (f[0] == "LEAVE") leaves++;
    if (f[0] == "ENTER") enters++;
    if (f[0] != "S") continue;
    ASSERT_LE(f.size(), size_t(2 + proto::S_ENTRIES_PER_LINE));
    last_time = f[1];
    for (size_t i = 2; i < f.size(); i++) last_entry[std::stoi(f[i])] = f[i];
  }
  EXPECT_LT(got.size(), 400u);  // far fewer lines than were sent
  EXPECT_EQ(chats, 8);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(last_time, "400");
  for (int id = 1; id <= 30; id++) {
    if (id == 7) continue;
    EXPECT_EQ(last_entry[id], std::to_string(id) + " " + std::to_string(40000 + id) + " 620 0 1") << id;
  }
  if (last_entry.count(7)) EXPECT_LT(std::stoi(last_entry[7].substr(2)), 30000);  // nothing after its LEAVE
}

TEST_F(PacerLink, HeldEntriesGoOutWhenNothingMovesAnyMore) {
  std::map<int, int> x_of;
  for (int tick = 1; tick <= 200; tick++) {
    for (int id = 1; id <= 30; id++) x_of[id] = tick;
    pacer_->send_line(snapshot(tick, x_of));
    run(1);
  }
  ASSERT_GT(pacer_->held(), 0u);
  // Everyone has stopped: no snapshot pushes their last places out, the pacer must.
  std::vector<proto::Fields> got = read_all();
  EXPECT_EQ(pacer_->held(), 0u);
  std::map<int, std::string> last_entry;
  for (const proto::Fields& f : got)
    for (size_t i = 2; f[0] == "S" && i < f.size(); i++) last_entry[std::stoi(f[i])] = f[i];
  ASSERT_EQ(last_entry.size(), 30u);
  for (const auto& [id, entry] : last_entry) EXPECT_EQ(entry, std::to_string(id) + " 200 620 0 1");
}
