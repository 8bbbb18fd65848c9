// The history kept per window and the view's position: rows that scroll off
// a window's top join that window's history only, a full history lets its
// oldest rows go, and a view scrolled back keeps its lines meanwhile.
#include "host/history/history_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_screen.h"

namespace {

// A video memory whose every row says its text.
struct Video {
  uint8_t bytes[kTextRows * kRowBytes] = {};
  void SetRow(int row, const std::string& text) {
    for (int c = 0; c < kTextCols; ++c) {
      bytes[row * kRowBytes + 2 * c] = static_cast<uint8_t>(c < static_cast<int>(text.size()) ? text[c] : ' ');
      bytes[row * kRowBytes + 2 * c + 1] = 0x07;
    }
  }
};

std::string Text(const Scrollback& history, size_t i) {
  uint16_t cells[kHistoryCols];
  history.Row(i, cells);
  std::string s;
  for (int c = 0; c < kHistoryCols; ++c) s += static_cast<char>(cells[c] & 0xFF);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string Text(const uint16_t* cells) {
  std::string s;
  for (int c = 0; c < kHistoryCols; ++c) s += static_cast<char>(cells[c] & 0xFF);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The view's rows as text.
std::string ViewRow(const ScreenImage& image, int row) { return Text(image.cells + row * kScreenCols); }

TEST(ScreenHistory, EachWindowKeepsWhatLeftItsTopAndTheOldestGoFirst) {
  ScreenHistory history(3);
  Video video;
  for (int i = 0; i < 5; ++i) {
    video.SetRow(0, "full " + std::to_string(i));
    history.Scrolled(video.bytes, 1, 0, 0, 23, 79);
  }
  video.SetRow(13, "lower");
  history.Scrolled(video.bytes, 1, 13, 0, 23, 79);
  history.Scrolled(video.bytes, 1, 0, 0, 24, 79);  // the whole screen is no terminal window
  history.Scrolled(video.bytes, 1, 0, 10, 23, 79);
  const Scrollback& full = history.Of(PcWindow::kFullScreen);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full.pushed(), 5u);
  EXPECT_EQ(Text(full, 0), "full 2");
  EXPECT_EQ(Text(full, 2), "full 4");
  ASSERT_EQ(history.Of(PcWindow::kLower).size(), 1u);
  EXPECT_EQ(Text(history.Of(PcWindow::kLower), 0), "lower");
  EXPECT_EQ(history.Of(PcWindow::kUpper).size(), 0u);
}

// A screen picture with text rows (and, for two windows, the port labels).
ScreenImage Picture(bool two_windows, const std::vector<std::pair<int, std::string>>& rows) {
  ScreenImage image;
  std::fill(std::begin(image.cells), std::end(image.cells), static_cast<uint16_t>(' ' | 0x07 << 8));
  for (const auto& [row, text] : rows) {
    for (size_t c = 0; c < text.size(); ++c) image.cells[row * kScreenCols + c] = static_cast<uint16_t>(text[c] | 0x07 << 8);
  }
  if (two_windows) {
    for (int row : {12, 24}) image.cells[row * kScreenCols] = static_cast<uint16_t>('C' | 0x6E << 8);
  }
  return image;
}

TEST(ScreenHistory, ALayoutChangeKeepsWhatTheWindowsShowedEvenPastAHalfClearedPicture) {
  ScreenHistory history(100);
  history.Observe(Picture(false, {{0, "first"}, {1, "second"}}));
  history.Observe(Picture(false, {}));  // taken while the program clears the screen
  history.Observe(Picture(true, {}));
  const Scrollback& full = history.Of(PcWindow::kFullScreen);
  ASSERT_EQ(full.size(), 2u);  // the blank rows under them are left out
  EXPECT_EQ(Text(full, 0), "first");
  EXPECT_EQ(Text(full, 1), "second");
  history.Observe(Picture(true, {{0, "upper"}, {13, "lower"}}));
  history.Observe(Picture(false, {}));
  EXPECT_EQ(Text(history.Of(PcWindow::kUpper), 0), "upper");
  EXPECT_EQ(Text(history.Of(PcWindow::kLower), 0), "lower");
  EXPECT_EQ(history.Of(PcWindow::kUpper).size(), 1u);
  EXPECT_EQ(full.size(), 2u);
}

TEST(HistoryView, ScrolledBackItKeepsItsLinesWhileAFullHistoryMovesOn) {
  ScreenHistory history(40);
  Video video;
  int said = 0;
  auto say = [&](int n) {
    for (int i = 0; i < n; ++i) {
      video.SetRow(0, "line " + std::to_string(++said));
      history.Scrolled(video.bytes, 1, 0, 0, 23, 79);
    }
  };
  say(40);
  ScreenImage pc;
  HistoryView view(history);
  view.Open(pc);
  ScreenImage image = pc;
  view.Compose(&image);
  EXPECT_EQ(view.StatusText().substr(0, 18), "history 41/64  PgU");
  view.Key(0x48E0, pc);  // Up, five times
  for (int i = 0; i < 4; ++i) view.Key(0x48E0, pc);
  image = pc;
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 0), "line 36");
  say(10);  // ten more: the ten oldest go
  image = pc;
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 0), "line 36");
  EXPECT_EQ(view.StatusText().substr(0, 13), "history 26/64");
  // A search finds the text and the view shows it.
  for (char c : std::string("?line 12")) view.Key(static_cast<uint16_t>(c), pc);
  view.Key(0x1C0D, pc);
  image = pc;
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 0), "line 12");
  EXPECT_EQ(image.cells[0] >> 8, 0x70);  // highlighted
  view.Key(0x011B, pc);                  // Esc closes
  EXPECT_FALSE(view.IsOpen());
}

// The rows' times: a row is stamped when its text changes (a row written
// over and over keeps its last time), the stamp moves up with a scroll and
// goes into the history with its row, and the view shows the times beside
// the rows or, without room, in front of them.
TEST(RowTimes, RowsKeepTheTimeTheyWereLastWrittenThroughScrollsIntoTheHistoryAndTheView) {
  int64_t now = 1000;
  ScreenHistory history(10, [&] { return now; });
  Video video;
  for (int r = 0; r < 25; ++r) video.SetRow(r, "");
  video.SetRow(0, "first");
  history.Look(video.bytes);
  now = 1200;
  video.SetRow(1, "sec");
  history.Look(video.bytes);
  now = 1250;
  video.SetRow(1, "second");
  history.Look(video.bytes);
  now = 1300;
  history.Look(video.bytes);  // nothing changed
  history.Scrolled(video.bytes, 1, 0, 0, 23, 79);
  video.SetRow(0, "second");
  video.SetRow(1, "");
  now = 1400;
  history.Look(video.bytes);
  const Scrollback& full = history.Of(PcWindow::kFullScreen);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full.Time(0), 1000);

  ScreenImage pc = Picture(false, {{0, "second"}});
  history.StampPicture(&pc);
  EXPECT_EQ(pc.times.ms[0], 1250);
  EXPECT_EQ(pc.before.ms[0], 1000);  // the history's newest row
  EXPECT_EQ(pc.times.ms[1], kNoTime);  // blank: no time, though stamped

  TimeMode mode = TimeMode::kDelta;
  HistoryView view(history);
  view.ShowTimes(&mode);
  view.Open(pc);
  ScreenImage image = pc;
  image.times_beside = true;
  view.Key(0x48E0, pc);  // Up: the history's row on top
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 1), "second");
  EXPECT_EQ(image.times.ms[0], 1000);
  EXPECT_EQ(image.times.ms[1], 1250);
  EXPECT_EQ(image.before.ms[1], 1000);
  EXPECT_EQ(image.time_mode, TimeMode::kDelta);
  image = pc;  // 80 columns: the times in front
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 0), "             first");
  EXPECT_EQ(ViewRow(image, 1), "+0.250       second");
  view.Key('t', pc);
  EXPECT_EQ(mode, TimeMode::kOff);
  image = pc;
  view.Compose(&image);
  EXPECT_EQ(ViewRow(image, 1), "second");
}

TEST(HistoryView, ASearchsMatchIsARowTheScreenMustKeep) {
  ScreenHistory history(10);
  ScreenImage pc = Picture(false, {{0, "zarn> dir"}, {1, " Directory of A:"}});
  HistoryView view(history);
  view.Open(pc);
  for (char c : std::string("?Directory")) view.Key(static_cast<uint16_t>(c), pc);
  view.Key(0x1C0D, pc);
  ScreenImage image = pc;
  view.Compose(&image);
  EXPECT_EQ(image.keep_row, 1);
  EXPECT_EQ(image.cells[kScreenCols + 1] >> 8, 0x70);
}

TEST(Scrollback, RowsComeBackCellForCellAndMemoryFollowsTheRowsKept) {
  // Rows with colour runs, a coloured tail, a full row, an empty one.
  std::vector<std::vector<uint16_t>> rows;
  for (int k = 0; k < 4; ++k) {
    std::vector<uint16_t> row(kHistoryCols, ' ' | 0x07 << 8);
    for (int c = 0; c < kHistoryCols; ++c) {
      if (k == 0 && c < 30) row[c] = static_cast<uint16_t>(('a' + c % 26) | (c < 10 ? 0x1F : 0x70) << 8);
      if (k == 1) row[c] = static_cast<uint16_t>((c < 5 ? 'x' : ' ') | 0x1F << 8);
      if (k == 2) row[c] = static_cast<uint16_t>((0x20 + c) | (c % 7) << 8);
    }
    rows.push_back(row);
  }
  Scrollback history(1000);
  for (int i = 0; i < 3000; ++i) history.Push(rows[static_cast<size_t>(i % 4)].data());
  ASSERT_EQ(history.size(), 1000u);
  for (size_t i = 0; i < history.size(); ++i) {
    std::vector<uint16_t> cells(kHistoryCols);
    history.Row(i, cells.data());
    ASSERT_EQ(cells, rows[i % 4]) << i;
  }
  // 1000 rows of these sizes fit in a few blocks, not 1000 full rows' worth.
  EXPECT_LE(history.BlockBytes(), 5 * Scrollback::kBlockBytes);
  Scrollback one(1);
  for (int i = 0; i < 5000; ++i) one.Push(rows[2].data());
  EXPECT_EQ(one.BlockBytes(), Scrollback::kBlockBytes);
}

}  // namespace
