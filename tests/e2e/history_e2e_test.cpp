// The history of the real zovur binary in tmux: rows that scrolled off the
// terminal window come back in the history view (Ctrl-A [), which scrolls,
// searches and closes while the PC runs on underneath; the two windows of
// two-window mode keep histories of their own; a tall pane shows the newest
// history above the screen; and the host help lists the host's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

std::string Numbered(const char* prefix, int from, int to) {
  std::string text;
  char line[64];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "%s %03d\r\n", prefix, i);
    text += line;
  }
  return text;
}

// The numbers of the "line NNN" rows on the screen, in screen order.
std::vector<int> LineNumbers(const std::string& screen, const char* prefix = "line") {
  std::vector<int> numbers;
  const std::regex row(std::string("^") + prefix + " (\\d{3})$");
  for (const std::string& r : Rows(screen)) {
    std::smatch m;
    if (std::regex_match(r, m, row)) numbers.push_back(std::stoi(m[1]));
  }
  return numbers;
}

// Polls until the pane shows two-window mode: COM1's status line at the
// start of row 12, COM2's at the start of row 24.
bool ShowsTwoWindows(e2e::TmuxSession& session) {
  return e2e::PollUntil(
      [&] {
        auto rows = Rows(session.Capture());
        return rows.size() > 24 && rows[12].rfind("COM1:", 0) == 0 && rows[24].rfind("COM2:", 0) == 0;
      },
      e2e::kDefaultWait);
}

class HistoryEndToEnd : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}, int cols = 80, int rows = 25) {
    e2e::SessionOptions options;
    options.args = {"--com1", com1_.slave_path(), "--com2", "none"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.cols = cols;
    options.rows = rows;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  // Sends lines and waits until the last of them is on the screen.
  void Say(const std::string& text, const std::string& last) {
    com1_.Write(text);
    ASSERT_TRUE(session_->WaitForScreen(last)) << session_->Capture();
  }
  // The last row of the PC screen (the pane's last one holding anything).
  std::string LastRow() {
    auto rows = Rows(session_->Capture());
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows.empty() ? std::string() : rows.back();
  }
  bool WaitForLastRow(const std::string& needle) {
    return e2e::PollUntil([&] { return LastRow().find(needle) != std::string::npos; }, e2e::kDefaultWait);
  }
  bool WaitFor(const std::function<bool(const std::string&)>& pred) {
    return e2e::PollUntil([&] { return pred(session_->Capture()); }, e2e::kDefaultWait);
  }
  void OpenView() {
    session_->SendKeys({"C-a", "["});
    ASSERT_TRUE(WaitForLastRow("history ")) << session_->Capture();
  }
  // Polls until a whole row of the view reads "`prefix` NNN" (the search
  // typed on the last row holds the same words, but not as a row of its own).
  bool WaitForLine(const char* prefix, int number) {
    return WaitFor([&](const std::string& s) {
      const std::vector<int> numbers = LineNumbers(s, prefix);
      return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
    });
  }
  std::string Escaped() { return session_->Tmux({"capture-pane", "-p", "-e"}); }

  e2e::PtyPair com1_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(HistoryEndToEnd, TheViewScrollsBackToTheEarlyLinesAndKeysStayInIt) {
  Start();
  Say(Numbered("line", 1, 200), "line 200");
  const std::vector<int> live = LineNumbers(session_->Capture());
  ASSERT_FALSE(live.empty());
  EXPECT_GT(live.front(), 150);
  OpenView();
  EXPECT_EQ(LineNumbers(session_->Capture()), live);  // it opens at the bottom
  session_->SendKeys({"PPage"});
  ASSERT_TRUE(WaitFor([&](const std::string& s) {
    auto n = LineNumbers(s);
    return !n.empty() && n.front() < live.front() - 20;
  })) << session_->Capture();
  session_->SendKeys({"Home"});
  ASSERT_TRUE(session_->WaitForScreen("line 001")) << session_->Capture();
  EXPECT_NE(LastRow().find("history 1/"), std::string::npos) << LastRow();
  session_->SendKeys({"Down", "Down"});
  EXPECT_TRUE(WaitForLastRow("history 3/")) << LastRow();
  session_->SendKeys({"End"});
  ASSERT_TRUE(WaitFor([&](const std::string& s) { return LineNumbers(s) == live; })) << session_->Capture();
  // Keys go to the view, not to the controller.
  session_->SendText("xyz");
  session_->SendKeys({"q"});
  ASSERT_TRUE(WaitFor([&](const std::string& s) { return s.find("history ") == std::string::npos; }))
      << session_->Capture();
  session_->SendText("k");
  ASSERT_TRUE(com1_.WaitForReceived("k")) << com1_.Received();
  EXPECT_EQ(com1_.Received(), "k");
}

TEST_F(HistoryEndToEnd, SearchFindsAndHighlightsALine) {
  Start();
  Say(Numbered("line", 1, 200), "line 200");
  OpenView();
  session_->SendText("?line 042");
  ASSERT_TRUE(WaitForLastRow("?line 042")) << LastRow();  // the search being typed
  session_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForLine("line", 42)) << session_->Capture();
  // The match is highlighted: its attributes change right before it.
  const std::string escaped = Escaped();
  const size_t at = escaped.find("line 042");
  ASSERT_NE(at, std::string::npos) << escaped;
  EXPECT_EQ(escaped[at - 1], 'm') << escaped.substr(at - 20, 40);
  EXPECT_EQ(escaped.find("\x1b[", escaped.find("line 041")) > escaped.find("line 041") + 9, true);
  // n goes on backwards; there is no earlier "line 042".
  session_->SendKeys({"n"});
  EXPECT_TRUE(WaitForLastRow("not found: line 042")) << LastRow();
  // / searches forward from there, N the other way.
  session_->SendText("/line 19");
  session_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForLine("line", 190)) << session_->Capture();
  session_->SendKeys({"Escape"});
  EXPECT_TRUE(WaitFor([&](const std::string& s) { return s.find("history ") == std::string::npos; }))
      << session_->Capture();
}

// At 80x24 one PC row is left out; a search whose match lands on the edge
// row that a new page would leave out must show it all the same.
TEST_F(HistoryEndToEnd, At80x24ASearchsMatchIsNeverTheRowLeftOut) {
  Start({}, 80, 24);
  Say(Numbered("line", 1, 200), "line 200");
  OpenView();
  session_->SendKeys({"Home"});
  ASSERT_TRUE(WaitForLine("line", 1)) << session_->Capture();
  for (int target : {150, 90}) {
    // Forward from the top: the match comes in on the bottom row of a new
    // page; then back to one above the view, on its top row.
    char search[32];
    std::snprintf(search, sizeof search, "%cline %03d", target == 150 ? '/' : '?', target);
    session_->SendText(search);
    session_->SendKeys({"Enter"});
    EXPECT_TRUE(WaitForLine("line", target)) << session_->Capture();
  }
}

TEST_F(HistoryEndToEnd, BytesThatComeWhileTheViewIsOpenAreShownAndKept) {
  Start();
  Say(Numbered("line", 1, 100), "line 100");
  OpenView();
  session_->SendKeys({"Home"});
  ASSERT_TRUE(session_->WaitForScreen("line 001")) << session_->Capture();
  const std::string before = session_->Capture();
  const int total = std::stoi(LastRow().substr(LastRow().find('/') + 1));
  com1_.Write(Numbered("late", 1, 40));
  // The view stays on its lines while the PC takes the bytes underneath.
  ASSERT_TRUE(WaitForLastRow("history 1/" + std::to_string(total + 40))) << session_->Capture();
  EXPECT_EQ(LineNumbers(session_->Capture()), LineNumbers(before));
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForScreen("late 040")) << session_->Capture();
  OpenView();
  session_->SendText("?late 001");
  session_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitForLine("late", 1)) << session_->Capture();
  // Open at the bottom, the view follows new output.
  session_->SendKeys({"End"});
  com1_.Write("following\r\n");
  EXPECT_TRUE(session_->WaitForScreen("following")) << session_->Capture();
  EXPECT_TRUE(WaitForLastRow("history ")) << session_->Capture();
}

TEST_F(HistoryEndToEnd, ScrollbackZeroKeepsNoHistoryAndAShortOneIsBounded) {
  Start({"--scrollback", "0"});
  Say(Numbered("line", 1, 60), "line 060");
  session_->SendKeys({"C-a", "["});
  session_->SendText("k");
  ASSERT_TRUE(com1_.WaitForReceived("k")) << com1_.Received();
  EXPECT_EQ(session_->Capture().find("history "), std::string::npos) << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();

  Start({"--scrollback", "30"});
  Say(Numbered("line", 1, 200), "line 200");
  OpenView();
  session_->SendKeys({"Home"});
  EXPECT_TRUE(WaitForLastRow("history 1/54")) << LastRow();  // 30 kept + the window's 24
  auto numbers = LineNumbers(session_->Capture());
  ASSERT_FALSE(numbers.empty());
  EXPECT_GT(numbers.front(), 140);
}

TEST_F(HistoryEndToEnd, ATallPaneShowsTheNewestHistoryAboveTheScreen) {
  Start({}, 120, 40);
  Say(Numbered("line", 1, 100), "line 100");
  // 40 rows: 14 of history, the 25 of the screen, the host row.
  const std::vector<std::string> rows = Rows(session_->Capture());
  ASSERT_GE(rows.size(), 39u);
  const std::vector<int> numbers = LineNumbers(session_->Capture());
  // The window's last row is the empty one under "line 100".
  ASSERT_EQ(numbers.size(), 14u + 23u) << session_->Capture();
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << i;
  EXPECT_EQ(numbers.back(), 100);
  EXPECT_EQ(rows[0], "line 064");   // the oldest of the 14 rows above
  EXPECT_EQ(rows[14], "line 078");  // the screen's top row
  EXPECT_NE(rows[38].find("ALT_1/2:COM1/2"), std::string::npos) << rows[38];
  // With the history open the rows above go on from the view's first line.
  OpenView();
  session_->SendKeys({"PPage"});
  ASSERT_TRUE(WaitFor([&](const std::string& s) { return Rows(s).size() > 14 && Rows(s)[14] == "line 055"; }))
      << session_->Capture();
  const std::vector<int> paged = LineNumbers(session_->Capture());
  ASSERT_EQ(paged.size(), 14u + 24u) << session_->Capture();
  for (size_t i = 1; i < paged.size(); ++i) EXPECT_EQ(paged[i], paged[i - 1] + 1) << i;
}

TEST_F(HistoryEndToEnd, ShiftPgUpOpensTheViewAndPagesInIt) {
  Start();
  Say(Numbered("line", 1, 100), "line 100");
  const std::vector<int> live = LineNumbers(session_->Capture());
  session_->SendKeys({"S-PPage"});
  ASSERT_TRUE(WaitForLastRow("history ")) << session_->Capture();
  session_->SendKeys({"S-PPage"});
  ASSERT_TRUE(WaitFor([&](const std::string& s) {
    auto n = LineNumbers(s);
    return !n.empty() && n.front() == live.front() - 23;
  })) << session_->Capture();
}

TEST(HistoryDownload, ADownloadGoesOnWhileTheViewIsOpen) {
  e2e::TempDir dir;
  std::ofstream(dir.path() / "prog.bin", std::ios::binary) << std::string(12000, 'p');
  e2e::SessionOptions options;
  options.args = {"--com1", "sim:disk", "--com2", "none"};
  options.cwd = dir.path();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"F2"});
  session.SendText("prog.bin");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("prog.bin")) << session.Capture();
  session.SendKeys({"F9", "C-a", "["});
  ASSERT_TRUE(session.WaitForScreen("history ")) << session.Capture();
  // At the bottom the view follows the window: the download's end shows in it.
  ASSERT_TRUE(session.WaitForScreen("Transfer time is")) << session.Capture();
  EXPECT_NE(session.Capture().find("history "), std::string::npos) << session.Capture();
  EXPECT_TRUE(e2e::PollUntil(
      [&] {
        std::ifstream in(dir.path() / "disk" / "prog.bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
               std::string(12000, 'p');
      },
      e2e::kDefaultWait));
}

TEST(HistoryTwoWindows, EachWindowKeepsItsOwnHistory) {
  e2e::PtyPair com1, com2;
  e2e::SessionOptions options;
  options.args = {"--com1", com1.slave_path(), "--com2", com2.slave_path()};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "^", "2"});  // Ctrl+F2: two-window mode
  ASSERT_TRUE(ShowsTwoWindows(session)) << session.Capture();
  com1.Write(Numbered("one", 1, 40));
  com2.Write(Numbered("two", 1, 40));
  ASSERT_TRUE(session.WaitForScreen("one 040")) << session.Capture();
  ASSERT_TRUE(session.WaitForScreen("two 040")) << session.Capture();
  auto view = [&](const char* mine, const char* other) {
    session.SendKeys({"C-a", "["});
    ASSERT_TRUE(session.WaitForScreen("history ")) << session.Capture();
    session.SendKeys({"Home"});
    ASSERT_TRUE(session.WaitForScreen(std::string(mine) + " 001")) << session.Capture();
    const std::string screen = session.Capture();
    EXPECT_EQ(screen.find(other), std::string::npos) << screen;
    EXPECT_NE(screen.find("history 1/"), std::string::npos) << screen;
    session.SendKeys({"Escape"});
    ASSERT_TRUE(e2e::PollUntil([&] { return session.Capture().find("history ") == std::string::npos; },
                               e2e::kDefaultWait));
  };
  view("one", "two ");  // entered from COM1: its window is current
  session.SendKeys({"Tab"});
  view("two", "one ");
}

TEST(HistoryTwoWindows, WhatTheWindowsShowedWhenTheLayoutChangedIsKept) {
  e2e::PtyPair com1, com2;
  e2e::SessionOptions options;
  options.args = {"--com1", com1.slave_path(), "--com2", com2.slave_path()};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  com1.Write("said before two windows\r\n");
  ASSERT_TRUE(session.WaitForScreen("said before two windows")) << session.Capture();
  session.SendKeys({"C-a", "^", "2"});  // the screen is cleared for two windows
  ASSERT_TRUE(ShowsTwoWindows(session)) << session.Capture();
  com1.Write("said in the COM1 window\r\n");
  ASSERT_TRUE(session.WaitForScreen("said in the COM1 window")) << session.Capture();
  session.SendKeys({"C-a", "x"});  // and again for the full screen
  ASSERT_TRUE(e2e::PollUntil([&] { return session.Capture().find("said in the COM1") == std::string::npos; },
                             e2e::kDefaultWait));
  session.SendKeys({"C-a", "["});
  ASSERT_TRUE(session.WaitForScreen("history ")) << session.Capture();
  session.SendKeys({"Home"});
  EXPECT_TRUE(session.WaitForScreen("said before two windows")) << session.Capture();
  EXPECT_EQ(session.Capture().find("said in the COM1 window"), std::string::npos) << session.Capture();
  session.SendKeys({"Escape"});
  ASSERT_TRUE(e2e::PollUntil([&] { return session.Capture().find("history ") == std::string::npos; },
                             e2e::kDefaultWait));
  session.SendKeys({"C-a", "^", "2"});
  ASSERT_TRUE(ShowsTwoWindows(session)) << session.Capture();
  session.SendKeys({"C-a", "["});
  ASSERT_TRUE(session.WaitForScreen("history ")) << session.Capture();
  session.SendKeys({"Home"});
  EXPECT_TRUE(session.WaitForScreen("said in the COM1 window")) << session.Capture();
}

TEST(HostHelp, ListsTheHostsKeysAndTheLinesAndAnyKeyClosesIt) {
  e2e::PtyPair com1;
  e2e::SessionOptions options;
  options.args = {"--com1", com1.slave_path(), "--com2", "quel"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"C-a", "?"});
  ASSERT_TRUE(session.WaitForScreen("Zovur's own keys")) << session.Capture();
  const std::string screen = session.Capture();
  for (const std::string& text : {std::string("Ctrl-A"), std::string("Shift+PgUp"),
                                  std::string("start or stop the session log"),
                                  "Lines: COM1 " + com1.slave_path() + "   COM2 quel", std::string("Logs:  COM1 off")}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  // The rest on the next page: the history view's keys.
  ASSERT_TRUE(session.WaitForScreen("page 1 of 2")) << session.Capture();
  session.SendKeys({"PageDown"});
  EXPECT_TRUE(session.WaitForScreen("n N the next match")) << session.Capture();
  session.SendText("z");
  ASSERT_TRUE(e2e::PollUntil([&] { return session.Capture().find("Zovur's own keys") == std::string::npos; },
                             e2e::kDefaultWait));
  session.SendText("k");
  ASSERT_TRUE(com1.WaitForReceived("k")) << com1.Received();
  EXPECT_EQ(com1.Received(), "k");
}

}  // namespace
