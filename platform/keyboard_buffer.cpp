/*
 * Push writes at tail_ and Pop reads at head_, both wrapping at the end; Peek leaves head_ alone.
 */
#include "platform/keyboard_buffer.h"

bool KeyboardBuffer::Push(uint16_t keystroke) {
  // Refusing here keeps tail_ from meeting head_, which would read as empty.
  if (Full()) return false;
  slots_[tail_] = keystroke;
  tail_ = (tail_ + 1) % kKeyBufferSlots;
  return true;
}

bool KeyboardBuffer::Pop(uint16_t* keystroke) {
  if (Empty()) return false;
  *keystroke = slots_[head_];
  head_ = (head_ + 1) % kKeyBufferSlots;
  return true;
}

bool KeyboardBuffer::Peek(uint16_t* keystroke) const {
  if (Empty()) return false;
  *keystroke = slots_[head_];
  return true;
}
