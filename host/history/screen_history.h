// The host's history of the PC screen: one Scrollback per terminal window,
// filled with the rows the program scrolls off their tops. It watches the
// machine's scrolls; the program never knows.
#pragma once

#include <cstddef>
#include <memory>

#include "host/history/scrollback.h"
#include "host/screen/pc_windows.h"
#include "host/screen/posix/screen_renderer.h"

class Machine;

class ScreenHistory {
 public:
  // `rows` per window; 0 keeps none and watches nothing.
  explicit ScreenHistory(size_t rows);
  // Starts keeping what the machine's windows scroll off.
  void Watch(Machine& machine);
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

  std::unique_ptr<Scrollback> windows_[kPcWindowCount];
  std::unique_ptr<ScreenImage> last_;  // the last picture, in the layout it had
};
