// A line for device tests: it takes at most `accept` bytes per offer,
// delivers what the test queued, and records framing and modem lines.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/serial_line.h"

// Stands in for a serial line so that a device test can control both directions and inspect what
// the device did. Outgoing bytes are taken up to a limit and kept, and incoming ones are handed
// over in queue order as far as the caller has room.
class FakeLine : public SerialLine {
 public:
  size_t Transmit(const uint8_t* data, size_t count) override {
    // Counted even when nothing is taken, so with accept at 0 a test can still see the device's
    // attempts.
    ++offers;
    const size_t n = count < accept ? count : accept;
    sent.insert(sent.end(), data, data + n);
    return n;
  }
  size_t Receive(uint8_t* buffer, size_t room) override {
    largest_room = room > largest_room ? room : largest_room;
    size_t n = 0;
    while (n < room && !incoming.empty()) {
      buffer[n++] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  void ApplyFraming(const LineFraming& f) override { framings.push_back(f); }
  void SetModemLines(bool d, bool r) override {
    dtr = d;
    rts = r;
    ++modem_changes;
  }
  std::optional<LineFraming> InitialFraming() override { return initial; }

  void Queue(std::initializer_list<uint8_t> bytes) { incoming.insert(incoming.end(), bytes); }
  // Values count up from first and wrap after 255, so lost or swapped bytes show.
  void QueueCount(int count, uint8_t first = 0) {
    for (int i = 0; i < count; ++i) incoming.push_back(static_cast<uint8_t>(first + i));
  }

  size_t accept = SIZE_MAX;
  std::vector<uint8_t> sent;
  std::deque<uint8_t> incoming;
  std::vector<LineFraming> framings;
  std::optional<LineFraming> initial;
  size_t largest_room = 0;
  int offers = 0;
  bool dtr = false, rts = false;
  int modem_changes = 0;
};
