// The screen on terminals of 80x24, 80x25 and larger: the real binary in
// tmux with a pty pair as COM1, the test playing the controller.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* kBanner = "Zovur Ver. 1.01.2";
const char* kKeyHints = "ALT_1/2:COM1/2 ALT_C:Setup F1:Help ALT_X:Quit";

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "L%06d", i);
  return text;
}

class Sized : public ::testing::Test {
 protected:
  void Start(int cols, int rows, std::vector<std::string> extra = {}) {
    e2e::SessionOptions options;
    options.args = {"--com1", pty_.slave_path(), "--com2", "none"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.cols = cols;
    options.rows = rows;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen("COM1: ")) << session_->Capture();
  }
  // The pane's row `row` as text.
  std::string Row(int row) {
    std::vector<std::string> lines = Lines(session_->Capture());
    return row < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(row)] : std::string();
  }
  std::pair<int, int> Cursor() {
    std::string text = session_->Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_y} #{cursor_x}"});
    int row = -1, col = -1;
    std::sscanf(text.c_str(), "%d %d", &row, &col);
    return {row, col};
  }

  e2e::PtyPair pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

struct SizeCase {
  const char* name;
  int cols, rows;
  std::vector<std::string> args;
  int key_row;  // the terminal row of the key hints
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class Sizes : public Sized, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, TheStatusLineAndTheCursorsRowShowAndNothingElseIsDrawnBesideTheScreen) {
  const SizeCase size = GetParam();
  Start(size.cols, size.rows, size.args);
  // More lines than the screen holds, then a prompt on the cursor's row.
  std::string text;
  for (int i = 0; i < 40; ++i) text += Numbered(i) + "\r\n";
  pty_.Write(text + "prompt> ");
  ASSERT_TRUE(session_->WaitForScreen("prompt>")) << session_->Capture();
  const int key_row = size.key_row;
  EXPECT_EQ(Row(key_row).rfind(kKeyHints, 0), 0u) << session_->Capture();
  EXPECT_NE(Row(key_row).find("COM1: ", 62), std::string::npos) << session_->Capture();
  EXPECT_EQ(Row(key_row - 1), "prompt>") << session_->Capture();
  EXPECT_EQ(Row(key_row - 2), Numbered(39)) << session_->Capture();
  EXPECT_EQ(Cursor(), std::make_pair(key_row - 1, 8));
  e2e::PaneCells cells = session_->CaptureCells();
  if (size.rows == 24) {
    // The top row is left out, and the last cell says so.
    EXPECT_EQ(e2e::CellText(cells, key_row, 79, 1), "\u2191");
  } else {
    EXPECT_EQ(e2e::CellText(cells, key_row, 79, 1), " ");
  }
  // Nothing is drawn beside the screen, nor below it (the host's row there
  // is empty while nothing is wrong).
  for (int row = 0; row < size.rows; ++row) {
    for (int col = row <= key_row ? 80 : 0; col < size.cols; ++col) {
      const e2e::PaneCell& cell = cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
      ASSERT_TRUE(cell.glyph == U' ' && cell.bg == -1 && !cell.reverse)
          << "row " << row << " column " << col << "\n" << session_->Capture();
    }
  }
}

// A tall terminal keeps the screen at the top left, unless the history
// stands above it (the newest history right above the screen, the host's
// row below).
INSTANTIATE_TEST_SUITE_P(
    Terminals, Sizes,
    ::testing::Values(SizeCase{"At80x24", 80, 24, {}, 23}, SizeCase{"At80x25", 80, 25, {}, 24},
                      SizeCase{"At120x40", 120, 40, {"--scrollback", "0"}, 24},
                      SizeCase{"At120x40WithHistoryAbove", 120, 40, {}, 38}),
    [](const ::testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

TEST_F(Sized, TheHelpViewerShowsEveryLineAt80x24) {
  Start(80, 24);
  session_->SendKeys({"F1"});
  ASSERT_TRUE(session_->WaitForScreen("key define")) << session_->Capture();
  EXPECT_NE(Row(0).find("key define"), std::string::npos) << session_->Capture();
  EXPECT_EQ(Row(23).rfind(kKeyHints, 0), 0u) << session_->Capture();
  for (int i = 0; i < 11; ++i) session_->SendKeys({"Down"});
  ASSERT_TRUE(session_->WaitForScreen("Press [ESC] back to terminal mode")) << session_->Capture();
  EXPECT_NE(Row(22).find("Press [ESC] back to terminal mode"), std::string::npos) << session_->Capture();
  EXPECT_EQ(Row(23).rfind(kKeyHints, 0), 0u) << session_->Capture();
  for (int i = 0; i < 11; ++i) session_->SendKeys({"Up"});
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(0).find("key define") != std::string::npos; }, e2e::kDefaultWait))
      << session_->Capture();
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
}

TEST_F(Sized, TheSetupDialogEditsOnTheLastRowAt80x24) {
  Start(80, 24);
  session_->SendKeys({"M-c"});
  // The baud field under edit, in brown on grey.
  ASSERT_TRUE(e2e::PollUntil([&] {
    e2e::PaneCells cells = session_->CaptureCells();
    return e2e::PcAttributeOf256(cells[23][70]) == 0x76;
  }, e2e::kDefaultWait)) << session_->Capture();
  const std::string before = Row(23);
  session_->SendKeys({"NPage"});
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(23) != before; }, e2e::kDefaultWait)) << session_->Capture();
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(23) == before; }, e2e::kDefaultWait)) << session_->Capture();
}

TEST_F(Sized, TwoWindowModeShowsBothStatusLinesAt80x24) {
  Start(80, 24);
  session_->SendKeys({"C-a", "^", "2"});
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(23).rfind("COM2: ", 0) == 0; }, e2e::kDefaultWait))
      << session_->Capture();
  // COM1's line sits under its window, row 12 of the PC, whichever row is
  // left out; the cursor is in COM1's window at its top.
  const std::string screen = session_->Capture();
  EXPECT_TRUE(Row(12).rfind("COM1: ", 0) == 0 || Row(11).rfind("COM1: ", 0) == 0) << screen;
  EXPECT_EQ(Cursor(), std::make_pair(0, 0));
  pty_.Write("from COM1");
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(0) == "from COM1"; }, e2e::kDefaultWait)) << session_->Capture();
  session_->SendText("x");
  EXPECT_TRUE(pty_.WaitForReceived("x")) << pty_.Received();
  session_->SendKeys({"M-x"});
  ASSERT_TRUE(e2e::PollUntil([&] { return Row(23).find("COM1: ", 62) != std::string::npos; }, e2e::kDefaultWait))
      << session_->Capture();
}

TEST_F(Sized, ResizingWhileOutputFlowsLosesNothing) {
  Start(80, 25);
  const std::pair<int, int> sizes[] = {{80, 24}, {120, 40}, {80, 25}, {80, 24}, {100, 30}, {80, 24}};
  int next = 0;
  for (auto [cols, rows] : sizes) {
    std::string chunk;
    for (int i = 0; i < 400; ++i) chunk += Numbered(next++) + "\r\n";
    pty_.Write(chunk);
    session_->Resize(cols, rows);
  }
  pty_.Write("END-MARK");
  ASSERT_TRUE(session_->WaitForScreen("END-MARK")) << session_->Capture();
  // The rows above the mark are the last ones written, in order, at 80x24.
  std::vector<std::string> lines = Lines(session_->Capture());
  ASSERT_GE(lines.size(), 24u);
  ASSERT_EQ(lines[22], "END-MARK") << session_->Capture();
  for (int row = 0; row < 22; ++row) {
    EXPECT_EQ(lines[static_cast<size_t>(row)], Numbered(next - 22 + row)) << session_->Capture();
  }
  EXPECT_EQ(lines[23].rfind(kKeyHints, 0), 0u) << session_->Capture();
}

TEST_F(Sized, BelowTheSmallestSizeANoticeFitsTheWidth) {
  Start(80, 25);
  for (auto [cols, rows] : {std::pair{60, 20}, std::pair{30, 10}, std::pair{12, 5}}) {
    session_->Resize(cols, rows);
    // One row, whole, not wrapped onto a second.
    EXPECT_TRUE(e2e::PollUntil([&, cols = cols] {
      std::vector<std::string> lines = Lines(session_->Capture());
      return lines.size() >= 2 && session_->PaneSize().second == cols && lines[0].find("80x24") != std::string::npos &&
             lines[0].size() <= static_cast<size_t>(cols) && lines[1].empty();
    }, e2e::kDefaultWait)) << cols << "x" << rows << "\n" << session_->Capture();
  }
  session_->Resize(80, 24);
  ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
}

}  // namespace
