// The history view: the current terminal window's history and the rows it
// shows now, as one text to scroll back through and search.
//
// It covers the terminal window's rows (0 to 23); the last row shows where
// the view stands ("history 1234/10024": the first line shown of all the
// lines there are) over the key hints. It opens at the bottom, where it
// shows what the window shows; there it follows new output, and scrolled
// back it stays on its lines while new ones join the history. Keys: Up,
// Down, PgUp, PgDn, Home, End move; / and ? search forward and back for
// plain text, n and N go to the next match that way or the other, the match
// highlighted; t cycles the times (clock, delta, off); Esc and q close.
//
// The view draws the controller's text itself, with the user's highlights
// and times: beside the rows where the terminal has room for the time
// column, otherwise in front of each line (the line's last cells then do
// not show).
#pragma once

#include <cstdint>
#include <string>

#include "host/history/screen_history.h"
#include "host/screen/highlights.h"
#include "host/screen/host_overlay.h"
#include "host/screen/pc_windows.h"
#include "host/screen/time_column.h"

class HistoryView : public HostOverlay {
 public:
  explicit HistoryView(const ScreenHistory& history) : history_(history) {}
  // The time mode the view shows and its t key cycles (none: no times).
  void ShowTimes(TimeMode* mode) { time_mode_ = mode; }
  void Highlight(const Highlighter* highlighter) { highlighter_ = highlighter; }

  // Opens on the current window; when already open, pages up (Shift+PgUp
  // and Ctrl-A [ again).
  void Open(const ScreenImage& pc) override;
  bool IsOpen() const override { return open_; }
  void Key(uint16_t key, const ScreenImage& pc) override;
  void Compose(ScreenImage* image) override;
  bool ShowsText() const override { return open_; }

  // The `k`-th line above the first one the view shows (0 the one right
  // above it) and its time, for the rows above a tall screen; false when
  // there is none.
  bool LineAbove(int k, uint16_t* cells, int64_t* time_ms) const;

  // The last row's text, for tests: "history 1234/10024" and what else it says.
  std::string StatusText() const;

 private:
  enum class Input { kNone, kForward, kBackward };

  void Sync();
  size_t Total() const;
  size_t Height() const;
  size_t First() const;
  void Move(long lines);
  std::string LineText(size_t line) const;
  void LineCells(size_t line, uint16_t* cells) const;
  int64_t LineTime(size_t line) const;
  // The time of the nearest line before `line` that has one.
  int64_t TimeBefore(size_t line) const;
  void ComposeTimes(ScreenImage* image, size_t first, size_t total) const;
  void Search(bool forward);
  void ShowLine(size_t line);

  const ScreenHistory& history_;
  TimeMode* time_mode_ = nullptr;
  const Highlighter* highlighter_ = nullptr;
  ScreenImage pc_;  // the PC screen the live rows come from
  bool open_ = false;
  PcWindow window_ = PcWindow::kFullScreen;
  size_t offset_ = 0;  // lines between the last one shown and the end
  uint64_t seen_pushed_ = 0;
  size_t seen_size_ = 0;
  Input input_ = Input::kNone;
  std::string typed_;    // the search being typed
  std::string pattern_;  // the last search
  bool forward_ = false;
  bool has_match_ = false;
  size_t match_line_ = 0;
  size_t match_col_ = 0;
  std::string message_;
};
