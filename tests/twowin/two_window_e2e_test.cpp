// The real binary in a tmux pane: two-window mode over two pty pairs, and an
// image download to the simulated controller, which stores what it got.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

bool BinaryBuilt() { return std::filesystem::exists(e2e::ZovurBinary()); }

// Row `row` (0-based) of a capture.
std::string CaptureRow(const std::string& capture, int row) {
  size_t start = 0;
  for (int i = 0; i < row; ++i) {
    start = capture.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return capture.substr(start, capture.find('\n', start) - start);
}

bool WaitForRow(e2e::TmuxSession& session, int row, const std::string& needle) {
  return e2e::PollUntil(
      [&] { return CaptureRow(session.Capture(), row).find(needle) != std::string::npos; }, 5s);
}

TEST(TwoWindowEndToEnd, BothLinesLiveInTheirWindowsAndTypingFollowsTab) {
  if (!BinaryBuilt()) GTEST_SKIP() << "zovur is not built";
  e2e::PtyPair com1;
  e2e::PtyPair com2;
  e2e::SessionOptions options;
  options.args = {"--com1", com1.slave_path(), "--com2", com2.slave_path()};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("COM1:")) << session.Capture();

  session.SendKeys({"C-F2"});
  ASSERT_TRUE(WaitForRow(session, 24, "COM2:")) << session.Capture();
  EXPECT_EQ(CaptureRow(session.Capture(), 12).rfind("COM1:", 0), 0u) << session.Capture();

  com1.Write("upper line");
  com2.Write("lower line");
  EXPECT_TRUE(WaitForRow(session, 0, "upper line")) << session.Capture();
  EXPECT_TRUE(WaitForRow(session, 13, "lower line")) << session.Capture();

  session.SendText("a");
  EXPECT_TRUE(com1.WaitForReceived("a")) << com1.Received();
  session.SendKeys({"Tab"});
  session.SendText("b");
  EXPECT_TRUE(com2.WaitForReceived("b")) << com2.Received();
  session.SendKeys({"M-a"});
  EXPECT_TRUE(com2.WaitForReceived("dir a:\r")) << com2.Received();
  EXPECT_EQ(com1.Received().find('b'), std::string::npos);

  // Back to the full screen on COM2, then quit.
  session.SendKeys({"M-x"});
  ASSERT_TRUE(e2e::PollUntil(
      [&] { return CaptureRow(session.Capture(), 24).find("COM2:") == 62; }, 5s))
      << session.Capture();
  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

TEST(TwoWindowEndToEnd, ImageReachesTheSimulatedControllerIntact) {
  if (!BinaryBuilt()) GTEST_SKIP() << "zovur is not built";
  e2e::TempDir dir;
  const std::filesystem::path disk = dir.path() / "disk";
  std::filesystem::create_directories(disk);
  std::vector<char> image(20 * 1024 + 123);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  {
    std::ofstream out(dir.path() / "main.img", std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
  }

  e2e::SessionOptions options;
  options.cwd = dir.path();
  // Instant: 20 KB take 3.6 s on a paced line, and this is about the bytes.
  options.args = {"--com1", "sim-instant:" + disk.string(), "--com2", "none"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("COM1:")) << session.Capture();

  // The controller's console puts it into its image receive state.
  session.SendText("osupdate");
  session.SendKeys({"Enter"});
  // Its console text must be shown before the first chunk goes out, or it
  // would be taken as the reply.
  ASSERT_TRUE(session.WaitForScreen("Waiting for the OS image")) << session.Capture();
  session.SendKeys({"M-u"});
  ASSERT_TRUE(session.WaitForScreen("Bytes OK.", 30s)) << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("OS image received: " + std::to_string(image.size())))
      << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("Back to Terminal mode")) << session.Capture();

  const std::filesystem::path stored = disk / "main.img";
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        return std::filesystem::exists(stored) &&
               std::filesystem::file_size(stored) == image.size();
      },
      5s));
  std::ifstream in(stored, std::ios::binary);
  const std::vector<char> got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(got == image) << "stored image differs";

  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit()) << session.Capture();
}

}  // namespace
