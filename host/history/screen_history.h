// The host's history of the PC screen: one Scrollback per terminal window,
// filled with the rows the program scrolls off their tops, each with the
// time it was written (the row clock's stamp). It watches the machine's
// scrolls; the program never knows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "host/history/row_clock.h"
#include "host/history/scrollback.h"
#include "host/screen/pc_windows.h"
#include "host/screen/posix/screen_renderer.h"

class Machine;

class ScreenHistory {
 public:
  // `rows` per window; 0 keeps none. `wall_ms` stamps the rows with times
  // (none: no times).
  explicit ScreenHistory(size_t rows, std::function<int64_t()> wall_ms = {});
  // Starts keeping what the machine's windows scroll off (and, with times,
  // following the rows' times through the scrolls).
  void Watch(Machine& machine);
  // The host's look at the screen at each of its passes: stamps the rows
  // that changed.
  void Look(Machine& machine);
  void Look(const uint8_t* video);
  // Fills the picture's row times: each row of the windows its stamp (none
  // for a row of blanks), and the time of the row before it in its window,
  // the history included.
  void StampPicture(ScreenImage* image) const;
  // The time of the newest row of `window`'s history that has one.
  int64_t NewestTime(PcWindow window) const;
  // The rows a video memory scroll is about to lose.
  void Scrolled(const uint8_t* video, int count, int top, int left, int bottom, int right);

  // A picture of the PC screen. When the layout changes (two-window mode
  // entered or left), the program clears the screen without scrolling; the
  // rows its windows showed in the last picture before join their
  // histories then, so nothing the controller said goes missing.
  void Observe(const ScreenImage& image);

  const Scrollback& Of(PcWindow window) const { return *windows_[static_cast<int>(window)]; }
  size_t capacity() const { return rows_; }

 private:
  size_t rows_;
  void Keep(const ScreenImage& image, PcWindow window);

  std::unique_ptr<RowClock> clock_;  // none without times
  std::unique_ptr<Scrollback> windows_[kPcWindowCount];
  std::unique_ptr<ScreenImage> last_;  // the last picture, in the layout it had
};
