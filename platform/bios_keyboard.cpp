/*
 * Serves the program's keystroke calls from the machine's one keyboard buffer.
 */
#include "platform/bios_keyboard.h"

#include "platform/clock.h"
#include "platform/service.h"

uint16_t BiosReadKey() {
  for (;;) {
    Machine::State& s = EnterService();
    uint16_t key = 0;
    if (s.keyboard.Pop(&key)) return key;
    // A serial byte or timer tick can end the halt too, so the loop looks in the buffer again.
    Halt();
  }
}

bool BiosCheckKey(uint16_t* key) {
  Machine::State& s = EnterService();
  uint16_t waiting = 0;
  if (!s.keyboard.Peek(&waiting)) return false;
  if (key) *key = waiting;
  return true;
}

uint8_t BiosStoreKey(uint8_t scan, uint8_t character) {
  Machine::State& s = EnterService();
  return s.keyboard.Push(static_cast<uint16_t>(scan << 8 | character)) ? 0 : 1;
}
