// The BIOS keyboard buffer: a circular buffer of 16 keystroke slots with a
// head and a tail, as in the BIOS data area. One slot always stays free, so
// it holds at most 15 keystrokes; a push into a full buffer is refused.
#pragma once

#include <cstdint>

#include "platform/bios_keyboard.h"

class KeyboardBuffer {
 public:
  bool Push(uint16_t keystroke);  // false when full
  bool Pop(uint16_t* keystroke);  // false when empty
  bool Peek(uint16_t* keystroke) const;
  bool Empty() const { return head_ == tail_; }
  bool Full() const { return (tail_ + 1) % kKeyBufferSlots == head_; }
  int Count() const { return (tail_ - head_ + kKeyBufferSlots) % kKeyBufferSlots; }
  void Clear() { head_ = tail_ = 0; }

 private:
  uint16_t slots_[kKeyBufferSlots] = {};
  int head_ = 0;
  int tail_ = 0;
};
