// The host key decoder on any bytes a terminal (or a paste, or line noise)
// can send, read in pieces at any times. Each piece is a command byte (high
// bit: let time pass without a read; low seven bits: milliseconds passed),
// then for a read its length and its bytes.
//
// Checked: never more keystrokes than bytes came (nothing the user did not
// type), and no sequence outlives its time-out once time has passed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/fuzz_machine.h"
#include "host/keys/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  int64_t now = 0;
  size_t bytes = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t command = data[at++];
    now += command & 0x7F;
    if (command & 0x80) {
      decoder.Expire(now, keys);
      const int64_t deadline = decoder.Deadline();
      if (deadline >= 0 && deadline <= now) FuzzFail("a sequence outlived its time-out");
    } else {
      const size_t length = at < size ? data[at++] : 0;
      const size_t piece = length < size - at ? length : size - at;
      decoder.Feed(data + at, piece, now, keys);
      at += piece;
      bytes += piece;
    }
    if (keys.size() > bytes) FuzzFail("more keystrokes than bytes typed");
  }
  decoder.Expire(now + kEscTimeoutMs, keys);
  if (decoder.Deadline() >= 0) FuzzFail("a sequence outlived its time-out");
  if (keys.size() > bytes) FuzzFail("more keystrokes than bytes typed");
  return 0;
}
