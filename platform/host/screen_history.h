// The host's history of the PC screen: one Scrollback per terminal window,
// filled with the rows the program scrolls off their tops. It watches the
// machine's scrolls; the program never knows.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/host/pc_windows.h"
#include "platform/host/scrollback.h"

class Machine;

class ScreenHistory {
 public:
  // `rows` per window; 0 keeps none and watches nothing.
  explicit ScreenHistory(size_t rows);
  // Starts keeping what the machine's windows scroll off.
  void Watch(Machine& machine);
  // The rows a video memory scroll is about to lose.
  void Scrolled(const uint8_t* video, int count, int top, int left, int bottom, int right);

  const Scrollback& Of(PcWindow window) const { return *windows_[static_cast<int>(window)]; }
  size_t capacity() const { return rows_; }

 private:
  size_t rows_;
  std::unique_ptr<Scrollback> windows_[kPcWindowCount];
};
