// The keyboard layer on the BIOS keyboard services, and the type-ahead queue
// that types text into the BIOS buffer a few keys per turn.
#include "session/keyboard.h"

#include <cstring>

#include "platform/bios_keyboard.h"

namespace {

constexpr int kTypeAheadMask = kTypeAheadSize - 1;

uint16_t TypeAhead[kTypeAheadSize];
KeyboardNotice Notice;
int TypeAheadWrite;
int TypeAheadRead;

// Character keys give the character alone; function, Alt, Ctrl and grey
// keys (character 0 or 0xE0) keep their scan code.
uint16_t MaskKey(uint16_t raw) {
  const uint8_t character = static_cast<uint8_t>(raw & 0xFF);
  if (character != 0 && character != 0xE0) return character;
  return raw;
}

}  // namespace

void SetKeyboardNotice(KeyboardNotice notice) { Notice = notice; }

uint16_t ReadKey() { return MaskKey(BiosReadKey()); }

uint16_t KeyReady() {
  uint16_t raw = 0;
  if (!BiosCheckKey(&raw)) return 0;
  return MaskKey(raw);
}

int16_t PushKey(uint16_t code) {
  return BiosStoreKey(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF));
}

int TypeAheadPending() { return (TypeAheadWrite - TypeAheadRead) & kTypeAheadMask; }

bool QueueText(const char* text) {
  const size_t length = std::strlen(text);
  const size_t room = static_cast<size_t>(kTypeAheadSize - 1 - TypeAheadPending());
  if (length > room) {
    // Half a command line would reach the controller as a different command.
    if (Notice != nullptr) Notice("\n\rType-ahead full: command not sent\n\r");
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    // Sign-extended, as a char code from 0x80 up reads on the PC.
    TypeAhead[TypeAheadWrite] = static_cast<uint16_t>(static_cast<int16_t>(
        static_cast<signed char>(text[i])));
    TypeAheadWrite = (TypeAheadWrite + 1) & kTypeAheadMask;
  }
  return true;
}

void FeedTypeAhead() {
  while (TypeAheadRead != TypeAheadWrite) {
    if (PushKey(TypeAhead[TypeAheadRead]) != 0) return;  // buffer full: retry next turn
    TypeAheadRead = (TypeAheadRead + 1) & kTypeAheadMask;
  }
}
