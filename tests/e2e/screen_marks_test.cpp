// The host's marks on the last row at exactly 80x25, where no row below the
// screen can say anything: a lost line, and a port selected that has no
// UART. The real binary in tmux; the test plays the controller on a pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* kBanner = "Zovur Ver. 1.01.2";
constexpr int kLastRow = 24;
constexpr int kMarkCol = 46;  // the free cells between the key hints and the status line
constexpr int kMarkCells = 16;

// Points `link` at `target`, replacing what it pointed at in one step.
void PointLink(const std::filesystem::path& link, const std::string& target) {
  std::filesystem::path fresh = link.string() + ".new";
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(target, fresh);
  std::filesystem::rename(fresh, link);
}

class Marks : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& args) {
    e2e::SessionOptions options;
    options.args = args;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  std::string MarkCells() { return e2e::CellText(session_->CaptureCells(), kLastRow, kMarkCol, kMarkCells); }
  bool WaitForMark(const std::string& words) {
    return e2e::PollUntil([&] { return MarkCells().find(words) != std::string::npos; }, e2e::kDefaultWait);
  }
  bool WaitForNoMark() {
    return e2e::PollUntil([&] { return MarkCells() == std::string(kMarkCells, ' '); }, e2e::kDefaultWait);
  }
  // The attribute the marker's first letter shows (256 colours).
  int MarkAttribute() {
    e2e::PaneCells cells = session_->CaptureCells();
    return e2e::PcAttributeOf256(cells[kLastRow][kMarkCol + 1]);
  }

  e2e::TempDir dir_;
  // Declared before the session, so the program has ended before its pty
  // goes: a line lost through a link would look for the link's pty again.
  std::unique_ptr<e2e::PtyPair> pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(Marks, ALostLineIsMarkedOnTheLastRowUntilItIsBack) {
  pty_ = std::make_unique<e2e::PtyPair>();
  const std::filesystem::path link = dir_.path() / "line";
  PointLink(link, pty_->slave_path());
  Start({"--com1", link.string(), "--com2", "none"});
  ASSERT_TRUE(WaitForNoMark()) << session_->Capture();
  // The far end goes away, its name first (as an unplugged adapter's link
  // does): the number of a closed pty goes to the next one made, maybe
  // another test's, and the lost line would open that one when it retries.
  PointLink(link, (dir_.path() / "unplugged").string());
  pty_.reset();
  ASSERT_TRUE(WaitForMark("COM1 lost")) << session_->Capture();
  EXPECT_EQ(MarkAttribute(), 0x4F);  // white on red
  // The key hints and the status line are untouched.
  const std::string screen = session_->Capture();
  EXPECT_NE(screen.find("ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit  COM1 lost"), std::string::npos) << screen;
  EXPECT_NE(screen.find("COM1: "), std::string::npos) << screen;
  // The line comes back under the same name.
  pty_ = std::make_unique<e2e::PtyPair>();
  PointLink(link, pty_->slave_path());
  ASSERT_TRUE(WaitForNoMark()) << session_->Capture();
  pty_->Write("back again");
  EXPECT_TRUE(session_->WaitForScreen("back again")) << session_->Capture();
}

TEST_F(Marks, SelectingAPortWithoutAUartSaysSoForAFewSeconds) {
  e2e::PtyPair pty;
  Start({"--com1", pty.slave_path(), "--com2", "none"});
  session_->SendKeys({"M-2"});
  ASSERT_TRUE(WaitForMark("COM2: no UART")) << session_->Capture();
  EXPECT_NE(session_->Capture().find("COM1: "), std::string::npos);  // COM1 stays the port in use
  ASSERT_TRUE(WaitForNoMark()) << session_->Capture();
  session_->SendText("still COM1");
  EXPECT_TRUE(pty.WaitForReceived("still COM1")) << pty.Received();
}

// At 80x25 the title says what the row below would; at exit the terminal
// has its own title back.
TEST(Title, NamesALostLineAndIsTheShellsAgainAfterExit) {
  auto pty = std::make_unique<e2e::PtyPair>();
  e2e::SessionOptions options;
  options.shell_command = "printf '\\033]2;the shell title\\007'; " + e2e::ZovurBinary().string() +
                          " --com1 " + pty->slave_path() + " --com2 none; echo zovur-ended; read line";
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  auto title = [&] {
    std::string text = session.Tmux({"display-message", "-p", "-t", "e2e", "#{pane_title}"});
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  ASSERT_TRUE(e2e::PollUntil([&] { return title() == "Zovur"; }, e2e::kDefaultWait)) << title();
  pty.reset();  // the far end goes away
  EXPECT_TRUE(e2e::PollUntil([&] { return title().find("Zovur - COM1: /dev/pts/") == 0; }, e2e::kDefaultWait))
      << title();
  session.SendKeys({"M-x"});
  ASSERT_TRUE(session.WaitForScreen("zovur-ended")) << session.Capture();
  EXPECT_EQ(title(), "the shell title");
  session.SendKeys({"Enter"});
}

// A file name (here a log's) may hold escape sequences: the host row shows
// them as text, and at 80x25, where the terminal title says it instead,
// they do not end the title's own sequence to act on the terminal.
TEST(OutsideText, EscapesInANameAreShownOnTheHostRowAndInTheTitle) {
  const std::string name = "\x1b]2;owned\x07\x1b[2J.log";
  const std::string shown = "COM1 log: \\x1b]2;owned\\x07\\x1b[2J.log";
  for (int rows : {26, 25}) {
    SCOPED_TRACE(rows);
    e2e::SessionOptions options;
    options.args = {"--com1", "sim", "--com2", "none", "--log-com1", name};
    options.rows = rows;
    e2e::TmuxSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
    if (rows == 26) {
      EXPECT_TRUE(session.WaitForScreen(shown)) << session.Capture();
    } else {
      const auto title = [&] { return session.Tmux({"display-message", "-p", "#{pane_title}"}); };
      EXPECT_TRUE(e2e::PollUntil([&] { return title().find(shown) != std::string::npos; }, e2e::kDefaultWait))
          << title();
    }
    EXPECT_NE(session.Capture().find(kBanner), std::string::npos) << "the screen was cleared";
    session.SendKeys({"C-a", "x"});
    EXPECT_TRUE(session.WaitForExit()) << session.Capture();
  }
}

}  // namespace
