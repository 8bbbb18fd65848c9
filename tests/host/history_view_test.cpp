// The history kept per window and the view's position: rows that scroll off
// a window's top join that window's history only, a full history lets its
// oldest rows go, and a view scrolled back keeps its lines meanwhile.
#include "platform/host/history_view.h"

#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(Text(full.Row(0)), "full 2");
  EXPECT_EQ(Text(full.Row(2)), "full 4");
  ASSERT_EQ(history.Of(PcWindow::kLower).size(), 1u);
  EXPECT_EQ(Text(history.Of(PcWindow::kLower).Row(0)), "lower");
  EXPECT_EQ(history.Of(PcWindow::kUpper).size(), 0u);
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

}  // namespace
