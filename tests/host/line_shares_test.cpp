// The shares of both ports as the terminal shows them: the last row's
// marker while clients are connected, and the host help's list of each
// share with its clients, the writer marked and long lists wrapped.
#include "host/share/line_shares.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/base/host_pass.h"
#include "platform/wait_set.h"
#include "tests/support/test_machine.h"
#include "tests/support/tmux_session.h"

namespace {

// Returns a connected socket that the caller must close. The address is zeroed first and one byte
// less than its size is copied, so the path stays terminated.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

class LineSharesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    for (int i = 0; i < 2; ++i) {
      std::string why;
      addresses_[i] = ParseShareAddress("unix:" + Path(i), &why);
      ASSERT_TRUE(addresses_[i]) << why;
    }
    ASSERT_TRUE(shares_.OpenGiven(addresses_, &error)) << error;
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }
  std::string Path(int index) const { return (dir_.path() / ("com" + std::to_string(index + 1))).string(); }
  void Connect(int index, int count) {
    // The :: is needed because this method hides the free function of the same name.
    for (int i = 0; i < count; ++i) fds_.push_back(::Connect(Path(index)));
  }
  // Host passes, as the terminal gives them while it waits, until the
  // shares have looked at their sockets.
  void Pass() {
    // The wait sets are thrown away; asking for them is what lets the shares see new clients, data
    // and hang-ups.
    for (int n = 0; n < 3; ++n) {
      NextHostPass();
      WaitSet waits;
      for (int i = 0; i < 2; ++i) tm_.machine().Line(i)->AddWaits(waits);
    }
  }

  e2e::TempDir dir_;
  TestMachine tm_;
  // Declared after tm_, which its initializer uses, and so destroyed before it.
  LineShares shares_{tm_.machine(), [this] { return tm_.NowMs(); }};
  std::optional<ShareAddress> addresses_[2];
  std::vector<int> fds_;
};

TEST_F(LineSharesTest, TheMarkerCountsTheClientsOfThePortsThatHaveThem) {
  EXPECT_EQ(shares_.Marker(), "");
  Connect(1, 2);
  Pass();
  EXPECT_EQ(shares_.Marker(), "COM2 shared 2");
  Connect(0, 1);
  Pass();
  // With clients on both ports the marker names the ports and leaves out the counts.
  EXPECT_EQ(shares_.Marker(), "COM1,2 shared");
  close(fds_[0]);
  close(fds_[1]);
  // The first two sockets are COM2's, connected first. They are removed so that TearDown does not
  // close the same numbers again.
  fds_.erase(fds_.begin(), fds_.begin() + 2);
  Pass();
  EXPECT_EQ(shares_.Marker(), "COM1 shared 1");
  EXPECT_NE(shares_.Status().find("COM2 share: client #2 (pid " + std::to_string(getpid()) + ") left"),
            std::string::npos)
      << shares_.Status();
}

TEST_F(LineSharesTest, TheHelpListsEachShareWithItsClientsAndTheWriter) {
  Connect(0, 12);
  Pass();
  // The third connection sends a byte, which makes client #3 the writer.
  ASSERT_EQ(send(fds_[2], "x", 1, 0), 1);
  Pass();
  const std::vector<std::string> lines = shares_.HelpLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Share: COM1 on unix:" + Path(0) + ": 12 connected");
  const std::string pid = std::to_string(getpid());
  // rfind from position 0 tests for a prefix, since the point where the line wraps depends on the
  // length of the pid.
  EXPECT_EQ(lines[1].rfind("  #1 pid " + pid + ", #2 pid " + pid + ", #3 pid " + pid + " (writer), #4", 0), 0u)
      << lines[1];
  std::string all;
  // Skips COM1's heading and the last line, which belongs to COM2. The pieces are joined without a
  // separator, so the search below also needs "#12 pid" to be unbroken by a wrap.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 76u) << lines[i];
    all += lines[i];
  }
  EXPECT_NE(all.find("#12 pid " + pid), std::string::npos) << all;
  EXPECT_EQ(lines.back(), "Share: COM2 on unix:" + Path(1) + ": no clients");
}

}  // namespace
