// The sender thread of a shared line: every client gets its segments whole
// and in order while another one stalls, a client that went is seen as
// gone, and one that is forgotten sees its connection close.
#include "host/share/share_sender.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

class ShareSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto address = ParseShareAddress("unix:" + (dir_.path() / "s").string(), &error);
    ASSERT_TRUE(address) << error;
    listener_ = ListenForClients(*address, &error);
    ASSERT_TRUE(listener_) << error;
    ASSERT_TRUE(sender_.Started()) << error_;
  }
  void TearDown() override {
    for (int fd : peers_) close(fd);
  }
  // A connection: the far end's descriptor, and the sender's outbox for it.
  std::shared_ptr<ShareSender::Outbox> Connect(int* peer) {
    *peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (dir_.path() / "s").c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(*peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    peers_.push_back(*peer);
    std::string who;
    ShareSocketPtr accepted;
    EXPECT_TRUE(e2e::PollUntil([&] { return (accepted = AcceptClient(*listener_, &who)) != nullptr; }, 5s));
    return sender_.Open(std::shared_ptr<ShareSocket>(std::move(accepted)));
  }
  // Reads what `fd` has until `size` bytes or its end.
  static std::string ReadUpTo(int fd, size_t size) {
    std::string got;
    char buffer[65536];
    e2e::PollUntil(
        [&] {
          pollfd p{fd, POLLIN, 0};
          while (got.size() < size && poll(&p, 1, 10) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return true;
            got.append(buffer, static_cast<size_t>(n));
          }
          return got.size() >= size;
        },
        e2e::kDefaultWait);
    return got;
  }

  e2e::TempDir dir_;
  std::string error_;
  ShareSocketPtr listener_;
  ShareSender sender_{&error_};
  std::vector<int> peers_;
};

TEST_F(ShareSenderTest, EveryClientGetsItsSegmentsInOrderWhileAnotherStalls) {
  int reading = -1, stalled = -1;
  auto fast = Connect(&reading);
  auto slow = Connect(&stalled);
  std::string all;
  for (int i = 0; i < 40; ++i) {
    auto segment = std::make_shared<std::string>(64 * 1024, static_cast<char>('a' + i % 26));
    segment->replace(0, std::to_string(i).size(), std::to_string(i));
    all += *segment;
    sender_.Queue({fast.get(), slow.get()}, segment);
  }
  EXPECT_TRUE(ReadUpTo(reading, all.size()) == all);
  EXPECT_TRUE(e2e::PollUntil([&] { return sender_.Behind(*fast) == 0; }, 5s));
  // The stalled one's socket holds some; the rest waits for it.
  EXPECT_GT(sender_.Behind(*slow), all.size() / 2);
  EXPECT_FALSE(sender_.Gone(*slow));
  sender_.Forget(*slow);
  slow.reset();
  const std::string part = ReadUpTo(stalled, all.size());
  EXPECT_LT(part.size(), all.size());
  EXPECT_TRUE(all.compare(0, part.size(), part) == 0) << "what it got has no hole";
}

TEST_F(ShareSenderTest, AClientThatWentIsGone) {
  int peer = -1;
  auto outbox = Connect(&peer);
  close(peer);
  peers_.clear();
  EXPECT_TRUE(e2e::PollUntil(
      [&] {
        sender_.Queue({outbox.get()}, std::make_shared<std::string>("still there?"));
        return sender_.Gone(*outbox);
      },
      5s));
  EXPECT_EQ(sender_.Behind(*outbox), 0u);
}

}  // namespace
