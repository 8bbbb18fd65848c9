// Bytes from a scripted line through the UART, the PIC and a small
// interrupt handler into a ring, and back out through the transmit path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/machine_state.h"
#include "platform/serial_hw.h"
#include "tests/support/test_machine.h"

namespace {

// Runs a small interrupt-driven program end to end: the peer's bytes reach the handler through the
// UART and the PIC, cross to the main loop in one ring, and return upper-cased through another.
// The handler and the main loop share the global port. Open must finish before traffic starts, and
// Send switches the THR-empty interrupt on again each time, because the handler switches it off
// when its ring runs empty.
constexpr uint16_t kBase = 0x3F8;

// A minimal interrupt-driven echo port: the handler moves received bytes
// into a ring and refills the transmit FIFO from another ring.
struct EchoPort {
  uint8_t rx[256];
  uint8_t tx[256];
  // The 8-bit indices wrap from 255 to 0 just as the 256-byte rings do, and equal indices mean
  // empty. The handler advances rx_head and tx_tail, the program rx_tail and tx_head, so no index
  // has two writers.
  uint8_t rx_head = 0, rx_tail = 0, tx_head = 0, tx_tail = 0;
  int entries = 0;
  int max_depth = 0;
  int depth = 0;
  bool interrupts_seen_on = false;
};
EchoPort port;

void Handler() {
  ++port.entries;
  // A depth above 1 would mean that a second interrupt entered before this one had ended.
  if (++port.depth > port.max_depth) port.max_depth = port.depth;
  if (InterruptsEnabled()) port.interrupts_seen_on = true;
  for (;;) {
    const uint8_t id = InPort(kBase + 2) & 0x0F;
    if (id & 1) break;
    // Trigger level and receive time-out are both served by emptying the FIFO.
    if (id == 0x04 || id == 0x0C) {
      while (InPort(kBase + 5) & 1) port.rx[port.rx_head++] = InPort(kBase);
    } else if (id == 0x02) {
      // At most 16 bytes go out per interrupt, the size of the transmit FIFO; more would be
      // dropped.
      int burst = 0;
      while (port.tx_tail != port.tx_head && burst++ < 16) OutPort(kBase, port.tx[port.tx_tail++]);
      // With nothing left to send, only received data may interrupt until Send enables THR-empty
      // again.
      if (port.tx_tail == port.tx_head) OutPort(kBase + 1, 0x01);
    }
  }
  // Sent after the UART has no cause left, so its output is low and the next cause makes a fresh
  // edge.
  OutPort(0x20, 0x20);
  --port.depth;
}

void Open() {
  DisableInterrupts();
  OutPort(kBase + 3, 0x80);
  OutPortWord(kBase, 1);
  OutPort(kBase + 3, 0x03);
  OutPort(kBase + 2, 0x81);
  OutPort(kBase + 1, 0x01);
  OutPort(kBase + 4, 0x0B);
  SetVector(0x0C, HandlerAddress(&Handler));
  OutPort(0x21, InPort(0x21) & 0xEF);
  EnableInterrupts();
}

void Send(uint8_t byte) {
  // Keeps the handler out while the byte is stored and the head moves.
  DisableInterrupts();
  port.tx[port.tx_head++] = byte;
  EnableInterrupts();
  // If the handler had turned THR-empty off, this raises it at once and starts the transfer. If it
  // is still on, the interrupt already due takes the new byte along.
  OutPort(kBase + 1, 0x03);
}

// Echoes every received byte upper-cased until it sees '.'.
int EchoProgram() {
  Open();
  for (;;) {
    while (port.rx_tail != port.rx_head) {
      const uint8_t b = port.rx[port.rx_tail++];
      Send(static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b));
      // Before returning, the program waits until the ring is empty and LSR bit 6 reports the
      // transmitter empty, so that the last bytes reach the peer.
      if (b == '.') {
        while (port.tx_tail != port.tx_head || !(InPort(kBase + 5) & 0x40)) Halt();
        return 0;
      }
    }
    Halt();
  }
}

TEST(SerialFlow, BytesGoThroughUartPicAndHandlerIntoARingAndBackOut) {
  TestMachine tm;
  tm.Start(EchoProgram);
  EXPECT_TRUE(tm.RunUntilIdle());
  EXPECT_EQ(tm.Peer(0).Framing().Baud(), 115200u);
  EXPECT_TRUE(tm.Peer(0).Dtr());
  EXPECT_TRUE(tm.Peer(0).Rts());

  // At 57 characters the text needs at least four FIFO loads each way.
  const std::string text = "hello, this line is longer than one fifo of sixteen bytes";
  tm.Peer(0).Send(text);
  EXPECT_TRUE(tm.RunUntilIdle());
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(tm.Peer(0).SentText(), upper);

  tm.Peer(0).Send("bye.");
  EXPECT_EQ(tm.RunUntilExit(), 0);
  EXPECT_EQ(tm.Peer(0).SentText(), upper + "BYE.");
  EXPECT_EQ(port.max_depth, 1) << "handlers nested";
  EXPECT_FALSE(port.interrupts_seen_on) << "a handler ran with interrupts enabled";
  EXPECT_EQ(tm.machine().InterruptController().Isr(), 0) << "an interrupt was left in service";
}

}  // namespace
