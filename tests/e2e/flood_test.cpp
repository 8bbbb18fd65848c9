// A controller that sends faster than anything can show: the real binary on
// a pty (no baud rate, so nothing paces the flood) must still show every
// byte, in order, once the flood is over.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRowWidth = 80;
constexpr int kNumberWidth = 7;
const char* kEnd = "END-OF-FLOOD";

// Row i of the flood: its number and filler to exactly one screen row, with
// no line ends. The screen wraps each row, so a single byte lost anywhere
// shifts every later row and shows on the final screen.
std::string FloodRow(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%0*d", kNumberWidth, i);
  return std::string(number) + std::string(kRowWidth - kNumberWidth, 'x');
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Flood, EveryByteOfAnUnpacedFloodReachesTheScreenInOrder) {
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Zovur Ver.")) << session.Capture();

  // 2 MiB in 64 KiB writes from a thread of its own, since the pty holds
  // only a few KiB and the program takes them at its own pace.
  constexpr int kRows = 2 * 1024 * 1024 / kRowWidth;
  std::string error;
  std::thread writer([&] {
    try {
      std::string chunk;
      for (int i = 0; i < kRows; ++i) {
        chunk += FloodRow(i);
        if (chunk.size() >= 64 * 1024 || i + 1 == kRows) {
          pty.Write(chunk);
          chunk.clear();
        }
      }
      pty.Write(std::string("\r\n") + kEnd + "\r\n");
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  const bool shown = session.WaitForScreen(kEnd, 60s);
  writer.join();
  ASSERT_TRUE(error.empty()) << error;
  const std::string screen = session.Capture();
  ASSERT_TRUE(shown) << screen;

  // The rows just above the marker are the flood's last, whole and in order.
  std::vector<std::string> lines = Lines(screen);
  size_t end = 0;
  while (end < lines.size() && lines[end] != kEnd) ++end;
  ASSERT_LT(end, lines.size()) << screen;
  std::vector<std::string> rows;
  for (size_t row = 0; row < end; ++row) {
    if (!lines[row].empty()) rows.push_back(lines[row]);  // skip the row the last wrap left blank
  }
  ASSERT_GE(rows.size(), 20u) << screen;
  const int first = kRows - static_cast<int>(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] != FloodRow(first + static_cast<int>(k))) {
      ADD_FAILURE() << "screen row " << k << " is not flood row " << first + static_cast<int>(k)
                    << " (bytes lost or out of order):\n" << screen;
      break;
    }
  }
}

}  // namespace
