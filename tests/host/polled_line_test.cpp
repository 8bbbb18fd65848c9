// The tty and TCP lines share their rules of when to write and when to read
// (PolledLine); each case runs on both, against a pty's master and a
// listening socket: bursts wait for the halt or the end of their host pass
// and go out at close; after a read that found nothing the halt asks poll,
// not the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/base/host_pass.h"
#include "host/lines/posix/tty_line.h"
#include "host/lines/tcp_line.h"
#include "platform/wait_set.h"
#include "tests/host/tcp_listener.h"
#include "tests/support/case_name.h"
#include "tests/support/tmux_session.h"

namespace {

int64_t now_ms = 0;
std::function<int64_t()> Clock() {
  return [] { return now_ms; };
}

// The line under test and its far end.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  virtual SerialLine& line() = 0;
  virtual void CloseLine() = 0;
  virtual void Write(const std::string& bytes) = 0;
  // What the line sent that has arrived within `timeout_ms`, at most `count`.
  virtual std::string Read(size_t count, int timeout_ms) = 0;
};

class PtyEnd : public FarEnd {
 public:
  PtyEnd() {
    std::string error;
    line_ = TtyLine::Open(pty_.slave_path(), Clock(), &error);
    EXPECT_TRUE(line_) << error;
  }
  SerialLine& line() override { return *line_; }
  void CloseLine() override { line_.reset(); }
  void Write(const std::string& bytes) override { pty_.Write(bytes); }
  std::string Read(size_t count, int timeout_ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pty_.Received().size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{pty_.master(), POLLIN, 0};
      poll(&p, 1, 10);
    }
    std::string got = pty_.Received().substr(0, count);
    pty_.ClearReceived();
    return got;
  }

 private:
  e2e::PtyPair pty_;
  std::unique_ptr<TtyLine> line_;
};

class TcpEnd : public FarEnd {
 public:
  TcpEnd() {
    std::string error;
    line_ = TcpLine::Open("127.0.0.1", server_.port, Clock(), &error);
    EXPECT_TRUE(line_) << error;
    peer_ = server_.Accept();
    EXPECT_GE(peer_, 0);
  }
  ~TcpEnd() override {
    if (peer_ >= 0) close(peer_);
  }
  SerialLine& line() override { return *line_; }
  void CloseLine() override { line_.reset(); }
  void Write(const std::string& bytes) override {
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Read(size_t count, int timeout_ms) override { return ReadSome(peer_, count, timeout_ms); }

 private:
  Listener server_;
  std::unique_ptr<TcpLine> line_;
  int peer_ = -1;
};

struct LineKind {
  const char* name;
  std::function<std::unique_ptr<FarEnd>()> make;
};
void PrintTo(const LineKind& kind, std::ostream* out) { *out << kind.name; }

class PolledLineTest : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    end_ = GetParam().make();
    NextHostPass();
  }
  SerialLine& line() { return end_->line(); }
  // The UART's way of sending: 16-byte bursts.
  void SendInBursts(const std::string& block) {
    for (size_t at = 0; at < block.size(); at += 16) {
      const size_t n = std::min<size_t>(16, block.size() - at);
      ASSERT_EQ(line().Transmit(reinterpret_cast<const uint8_t*>(block.data() + at), n), n);
      uint8_t in[16];
      EXPECT_EQ(line().Receive(in, sizeof in), 0u);  // the UART looks between bursts
    }
  }
  void Halt(WaitSet* waits = nullptr) {
    WaitSet own;
    line().AddWaits(waits ? *waits : own);
  }

  std::unique_ptr<FarEnd> end_;
};

std::string Block() {
  std::string block;
  for (int i = 0; i < 260; ++i) block += static_cast<char>('A' + i % 26);
  return block;
}

TEST_P(PolledLineTest, ABlocksBurstsGoOutTogetherAtTheHalt) {
  SendInBursts(Block());
  EXPECT_EQ(end_->Read(1, 50), "") << "a burst went out before the halt";
  Halt();
  EXPECT_EQ(end_->Read(260, 2000), Block());
}

TEST_P(PolledLineTest, BytesThatOutlastTheirHostPassGoOutWithoutAHalt) {
  const uint8_t busy[] = {'b', 'u', 's', 'y'};
  ASSERT_EQ(line().Transmit(busy, sizeof busy), sizeof busy);
  uint8_t in[16];
  line().Receive(in, sizeof in);
  NextHostPass();
  line().Receive(in, sizeof in);
  EXPECT_EQ(end_->Read(4, 2000), "busy") << "gathered bytes wait at most one host pass";
}

TEST_P(PolledLineTest, GatheredBytesGoOutAtClose) {
  SendInBursts("last words");
  end_->CloseLine();
  EXPECT_EQ(end_->Read(10, 2000), "last words");
}

// A reply that comes after the line found nothing is not read by the halt
// itself: the halt waits in poll, which answers at once, and the line reads
// it in the next host pass. (Every halt first lets the UART ask the line,
// as the machine does; a halt the UART did not ask before, because the
// program is behind, does read, since nothing else would.)
TEST_P(PolledLineTest, AfterAnEmptyReadTheHaltWaitsInPollInsteadOfReading) {
  uint8_t in[16];
  EXPECT_EQ(line().Receive(in, sizeof in), 0u);  // nothing yet
  WaitSet first;
  Halt(&first);
  ASSERT_EQ(first.fds.size(), 1u);
  const int fd = first.fds[0].fd;
  end_->Write("\x06");
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);  // the reply is there, unread
  EXPECT_EQ(line().Receive(in, sizeof in), 0u) << "read in the same host pass";
  WaitSet again;
  Halt(&again);
  ASSERT_EQ(again.fds.size(), 1u);
  EXPECT_EQ(again.fds[0].fd, fd);
  EXPECT_TRUE(again.fds[0].events & POLLIN);
  EXPECT_LT(again.deadline_ms, 0) << "the halt read the reply itself";
  NextHostPass();  // poll answered
  EXPECT_EQ(line().Receive(in, sizeof in), 1u);
  EXPECT_EQ(in[0], 0x06);
}

// The program is behind (its ring is full), so the UART asks the line for
// nothing: a halt after a wake reads what woke it, or it would wait in
// poll for a readiness that nobody takes away, and spin.
TEST_P(PolledLineTest, AHaltTheUartDidNotAskBeforeReadsWhatWokeIt) {
  uint8_t in[16];
  EXPECT_EQ(line().Receive(in, sizeof in), 0u);
  WaitSet first;
  Halt(&first);
  ASSERT_EQ(first.fds.size(), 1u);
  end_->Write("held");
  pollfd p{first.fds[0].fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  NextHostPass();  // poll answered; the UART takes nothing
  WaitSet again;
  Halt(&again);
  EXPECT_TRUE(again.fds.empty() || !(again.fds[0].events & POLLIN)) << "waits again for what is there";
  EXPECT_GE(again.deadline_ms, 0) << "the bytes read wake the machine once";
  // Held bytes wait for the UART: nothing wakes the machine at once again.
  WaitSet third;
  Halt(&third);
  EXPECT_LT(third.deadline_ms, 0);
  for (const auto& f : third.fds) {
    pollfd q{f.fd, f.events, 0};
    EXPECT_EQ(poll(&q, 1, 0), 0) << "the wait would answer at once for bytes the line holds";
  }
  std::string got;
  for (int i = 0; i < 10 && got.size() < 4; ++i) {
    const size_t n = line().Receive(in, sizeof in);
    got.append(reinterpret_cast<char*>(in), n);
  }
  EXPECT_EQ(got, "held");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PolledLineTest,
    ::testing::Values(LineKind{"tty", [] { return std::unique_ptr<FarEnd>(new PtyEnd); }},
                      LineKind{"tcp", [] { return std::unique_ptr<FarEnd>(new TcpEnd); }}),
    ByName());

}  // namespace
