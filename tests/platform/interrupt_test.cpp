// The machine's interrupt model: I/O decoding, the BIOS data area, vectors,
// OUT2 wiring, and handlers run at interrupt points with interrupts off.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/machine_state.h"
#include "platform/serial_hw.h"
#include "tests/support/test_machine.h"
#include "tests/support/case_name.h"

namespace {

// Drives the PC interrupt path the way a DOS program would: port writes set up COM1, the PIC mask
// and the vector for IRQ 4, a scripted peer sends bytes, and an interrupt point such as Halt lets
// the installed handler run. A vector carries an address and no context, so the handlers report
// through the global seen, which the fixture resets before each test. OpenCom1 does the whole
// setup, and the tests then vary one link of the chain: the interrupt flag, OUT2, the mask, the
// vector or the EOI.
constexpr uint16_t kCom1 = 0x3F8;

struct Seen {
  int entries = 0;
  int with_interrupts_on = 0;
  bool eoi = true;
  std::string received;
  // Overwritten by each burst, so after three bursts it holds what the peer had received when the
  // third handler was about to finish.
  size_t peer_bytes_at_exit = 0;
  ScriptedPeer* peer = nullptr;
  int burst = 0;
};
Seen seen;

// Takes all received bytes; ends with an EOI unless told not to.
void ReceiveHandler() {
  ++seen.entries;
  if (InterruptsEnabled()) ++seen.with_interrupts_on;
  // IIR bit 0 is clear while a cause is pending, so the handler leaves only when the UART has
  // none. Leaving earlier could keep the UART's output high, and the PIC takes a request only on a
  // rising edge.
  while ((InPort(kCom1 + 2) & 1) == 0) {
    while (InPort(kCom1 + 5) & 1) seen.received += static_cast<char>(InPort(kCom1));
  }
  // Skipping the EOI leaves IRQ 4 in service, which blocks its next entry.
  if (seen.eoi) OutPort(kPicCommand, kPicEoi);
}

// Writes one burst of 16 bytes per THR-empty interrupt and looks at what
// the line has seen meanwhile.
void BurstHandler() {
  ++seen.entries;
  // Read once and kept: the IIR read that reports THR-empty also clears it, so a second read would
  // lose the cause. The mask drops the FIFO bits.
  const uint8_t id = InPort(kCom1 + 2) & 0x0F;
  if (id == 0x02 && seen.burst < 3) {
    // Sixteen bytes fill the transmit FIFO exactly. The burst number picks the letter, so the
    // bursts go out as a, b and c and can be told apart on the line.
    for (int i = 0; i < 16; ++i) OutPort(kCom1, static_cast<uint8_t>('a' + seen.burst));
    ++seen.burst;
    // Another interrupt point inside the handler moves nothing.
    InPort(kCom1 + 5);
    seen.peer_bytes_at_exit = seen.peer->Sent().size();
  } else if (id == 0x02) {
    // The fourth THR-empty interrupt has nothing to send, so it leaves just the received-data
    // interrupt enabled.
    OutPort(kCom1 + 1, 0x01);
  }
  OutPort(kPicCommand, kPicEoi);
}

// COM1 at 115200 8N1, FIFO trigger 8, received-data interrupt, OUT2 as given.
void OpenCom1(InterruptHandler handler, uint8_t mcr = 0x0B) {
  // Interrupts stay off until the vector and the mask are set, so no interrupt meets a
  // half-finished setup.
  DisableInterrupts();
  OutPort(kCom1 + 3, 0x80);
  // With DLAB set by the write before, the word goes to both latch bytes. Divisor 1 gives 115200 /
  // 1 baud.
  OutPortWord(kCom1, 1);
  // Closing the latch must come before the write to base + 1, which would otherwise land in the
  // divisor's high byte instead of IER.
  OutPort(kCom1 + 3, 0x03);
  OutPort(kCom1 + 2, 0x81);
  OutPort(kCom1 + 1, 0x01);
  // The default 0x0B sets DTR, RTS and OUT2; a caller passing 0x03 leaves OUT2 off.
  OutPort(kCom1 + 4, mcr);
  // IRQ 4 arrives through vector 8 + 4 = 0x0C.
  SetVector(0x0C, HandlerAddress(handler));
  // Clears bit 4 alone, so the mask bits of the other IRQs keep their state.
  OutPort(kPicMask, InPort(kPicMask) & 0xEF);
  EnableInterrupts();
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers' record is global and would otherwise carry counts and a dangling peer pointer
    // over from the previous test's machine.
    seen = Seen{};
    seen.peer = &tm.Peer(0);
  }
  TestMachine tm;
};

// One machine configuration with the BIOS data it must produce: a base of 0 for an absent port,
// and mode 7 for monochrome or 3 for colour.
struct BiosCase {
  bool com1, com2, mono;
  uint16_t base1, base2;
  uint8_t mode;
};

class BiosDataTest : public ::testing::TestWithParam<BiosCase> {};

TEST_P(BiosDataTest, ListsThePortsAndTheVideoModeOfTheMachine) {
  const BiosCase& c = GetParam();
  TestMachineOptions options;
  options.config.com_present[0] = c.com1;
  options.config.com_present[1] = c.com2;
  options.config.monochrome = c.mono;
  TestMachine tm(options);
  EXPECT_EQ(BiosDataWord(0), c.base1);
  EXPECT_EQ(BiosDataWord(2), c.base2);
  EXPECT_EQ(BiosDataByte(0x49), c.mode);
  // A port that is not present answers nothing.
  EXPECT_EQ(InPort(0x2FB), c.com2 ? 0x03 : 0xFF);
  EXPECT_EQ(InPort(0x3FB), c.com1 ? 0x03 : 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Configs, BiosDataTest,
                         ::testing::Values(BiosCase{true, true, false, 0x3F8, 0x2F8, 3},
                                           BiosCase{true, false, false, 0x3F8, 0, 3},
                                           BiosCase{false, true, true, 0, 0x2F8, 7}),
                         [](const auto& p) {
                           std::string name = p.param.com1 ? "Com1" : "NoCom1";
                           name += p.param.com2 ? "Com2" : "NoCom2";
                           return name + (p.param.mono ? "Mono" : "Colour");
                         });

TEST_F(InterruptTest, PortsWithoutADeviceReadFFAndIgnoreWrites) {
  for (uint16_t port : {0x0000, 0x0001, 0x0003, 0x0005, 0x0060, 0x03F0, 0xFFFF}) {
    OutPort(port, 0x5A);
    EXPECT_EQ(InPort(port), 0xFF) << port;
  }
  EXPECT_EQ(InPortWord(0x0001), 0xFFFF);
  // The mask still has its power-on value, so none of the stray writes reached the PIC.
  EXPECT_EQ(InPort(kPicMask), 0xB8);
}

TEST_F(InterruptTest, DivisorLatchAsOneWordAccess) {
  OutPort(kCom1 + 3, 0x80);
  // The low byte 0x80 goes to the base port and the high byte 0x01 to the next one. Together they
  // make 384, and 115200 / 384 = 300 baud.
  OutPortWord(kCom1, 0x0180);
  EXPECT_EQ(InPort(kCom1), 0x80);
  EXPECT_EQ(InPort(kCom1 + 1), 0x01);
  EXPECT_EQ(InPortWord(kCom1), 0x0180);
  OutPort(kCom1 + 3, 0x03);
  EXPECT_EQ(tm.Peer(0).Framing().Baud(), 300u);
}

TEST_F(InterruptTest, VectorsStartInTheBiosAndASavedEntryGoesBackUnchanged) {
  for (int v = 0; v < 256; ++v) {
    // A FarPtr keeps the segment in its upper 16 bits; 0xF000 is the BIOS segment.
    EXPECT_EQ(GetVector(static_cast<uint8_t>(v)) >> 16, 0xF000u) << v;
  }
  const FarPtr saved = GetVector(0x0C);
  const FarPtr mine = HandlerAddress(&ReceiveHandler);
  EXPECT_EQ(HandlerAddress(&ReceiveHandler), mine) << "the same handler, the same address";
  EXPECT_NE(HandlerAddress(&BurstHandler), mine);
  EXPECT_NE(mine, saved);
  EXPECT_NE(mine, 0u);
  SetVector(0x0C, mine);
  EXPECT_EQ(GetVector(0x0C), mine);
  SetVector(0x0C, saved);
  EXPECT_EQ(GetVector(0x0C), saved);
}

TEST_F(InterruptTest, OneHandlerEntryPerInterruptWithInterruptsOff) {
  OpenCom1(&ReceiveHandler);
  tm.Peer(0).Send("12345678");  // the trigger level
  Halt();
  EXPECT_EQ(seen.entries, 1);
  EXPECT_EQ(seen.with_interrupts_on, 0);
  EXPECT_TRUE(InterruptsEnabled()) << "the interrupt return restores IF";
  EXPECT_EQ(seen.received, "12345678");
  tm.Peer(0).Send("abc");  // below the level: time-out
  // The first Halt can bring the three bytes in without reaching the trigger level of 8. The
  // second finds the line quiet, which raises the receive time-out.
  Halt();
  Halt();
  EXPECT_EQ(seen.entries, 2);
  EXPECT_EQ(seen.received, "12345678abc");
  EXPECT_EQ(tm.machine().InterruptController().Isr(), 0);
}

TEST_F(InterruptTest, NoSecondEntryUntilTheHandlerEndsTheInterrupt) {
  seen.eoi = false;
  OpenCom1(&ReceiveHandler);
  tm.Peer(0).Send("12345678");
  Halt();
  tm.Peer(0).Send("abcdefgh");
  Halt();
  Halt();
  EXPECT_EQ(seen.entries, 1);
  // Bit 4 is still set: IRQ 4 stays in service because the handler sent no EOI.
  EXPECT_EQ(tm.machine().InterruptController().Isr(), 0x10);
  // Set before the EOI below, which may let the waiting request in, so that the second entry ends
  // its own interrupt.
  seen.eoi = true;
  OutPort(kPicCommand, kPicEoi);
  Halt();
  EXPECT_EQ(seen.entries, 2);
  EXPECT_EQ(seen.received, "12345678abcdefgh");
}

TEST_F(InterruptTest, InterruptsWaitWhileDisabledAndComeWhenEnabled) {
  OpenCom1(&ReceiveHandler);
  DisableInterrupts();
  tm.Peer(0).Send("12345678");
  // Halt and a port access are both interrupt points, yet neither delivers anything while
  // interrupts are off.
  Halt();
  InPort(kCom1 + 5);
  EXPECT_EQ(seen.entries, 0);
  EnableInterrupts();
  // No Halt comes in between: enabling interrupts delivers the waiting request by itself.
  EXPECT_EQ(seen.entries, 1);
}

TEST_F(InterruptTest, WithoutOut2TheUartNeverReachesThePic) {
  OpenCom1(&ReceiveHandler, 0x03);
  tm.Peer(0).Send("12345678");
  Halt();
  EXPECT_EQ(seen.entries, 0);
  // The UART does raise its output; with OUT2 off the level does not get to PIC input 4.
  EXPECT_TRUE(tm.machine().Com(0).IrqOutput());
  EXPECT_EQ(tm.machine().InterruptController().Inputs() & 0x10, 0);
  // OUT2 connects the output while it is still high, so the PIC sees a rising edge without any new
  // byte.
  OutPort(kCom1 + 4, 0x0B);
  Halt();
  EXPECT_EQ(seen.entries, 1);
}

TEST_F(InterruptTest, MaskedIrqRunsNothingAndBiosVectorOnlyEndsTheInterrupt) {
  OpenCom1(&ReceiveHandler);
  OutPort(kPicMask, InPort(kPicMask) | 0x10);
  tm.Peer(0).Send("12345678");
  Halt();
  EXPECT_EQ(seen.entries, 0);
  SetVector(0x0C, VectorTable::BiosEntry(0x0C));
  // The port write that unmasks IRQ 4 is also the point where the waiting request is taken, now
  // through the BIOS vector.
  OutPort(kPicMask, InPort(kPicMask) & 0xEF);
  EXPECT_EQ(seen.entries, 0);
  EXPECT_EQ(tm.machine().InterruptController().Isr(), 0) << "the BIOS routine sent the EOI";
}

TEST_F(InterruptTest, OneThrEmptyInterruptTakesOneBurst) {
  OpenCom1(&BurstHandler);
  // Enabling the THR-empty interrupt while the transmitter is empty raises it at once, which
  // starts the first burst.
  OutPort(kCom1 + 1, 0x03);
  for (int i = 0; i < 6; ++i) Halt();
  // The last burst to record a count is the third: the two earlier bursts, 2 * 16 = 32 bytes, are
  // on the line and its own 16 are still in the FIFO.
  EXPECT_EQ(seen.peer_bytes_at_exit, 32u) << "the second burst's handler saw the first on the line, "
                                             "and its own bytes not yet";
  EXPECT_EQ(tm.Peer(0).SentText(), std::string(16, 'a') + std::string(16, 'b') +
                                       std::string(16, 'c'));
  EXPECT_EQ(seen.burst, 3);
  EXPECT_EQ(InPort(kCom1 + 1), 0x01);
}

}  // namespace
