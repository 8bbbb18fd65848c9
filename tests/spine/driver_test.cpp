// The serial driver on the virtual PC, called straight from the test thread:
// what it leaves in the UART, the PIC and the vector table, and how the
// rings fill and drain through the real interrupt handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_keyboard.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pic.h"
#include "platform/serial_hw.h"
#include "platform/uart.h"
#include "serial/port_driver.h"
#include "tests/support/test_machine.h"

namespace {

// The PIC maps IRQ n to vector 8 + n: COM1 on IRQ 4 gives 0x0C, COM2 on IRQ 3 gives 0x0B. The mask
// bit is 1 << n, so IRQ 4 has 0x10.
constexpr uint8_t kCom1Vector = 0x0C;
constexpr uint8_t kCom2Vector = 0x0B;
constexpr uint8_t kCom1PicBit = 0x10;

// Calls the driver with no program running, so a test decides with Pump when peers and interrupts
// get their turn. Com, Regs, Base and tm.Peer count ports from 0, while the driver counts from 1:
// what Open(1) does shows in Regs(0).
class DriverTest : public ::testing::Test {
 protected:
  Uart& Com(int index) { return tm.machine().Com(index); }
  UartRegisters Regs(int index) { return Com(index).Snapshot(); }
  uint8_t PicMask() { return tm.machine().InterruptController().Imr(); }
  // The BIOS data area starts with the COM base addresses, one word per port, hence the factor 2.
  uint16_t Base(int index) { return BiosDataWord(static_cast<uint16_t>(2 * index)); }

  // Leaves the UART at `divisor`, line control `lcr` and IER `ier`, as some
  // earlier program might have.
  void Preset(int index, uint16_t divisor, uint8_t lcr, uint8_t ier) {
    const uint16_t base = Base(index);
    // Bit 7 of the line control turns base and base + 1 into the divisor latch, so it has to be
    // set before the divisor is written. `lcr` then has to clear it again before the IER write,
    // which would otherwise land in the high byte of the divisor.
    OutPort(base + 3, 0x80);
    OutPortWord(base, divisor);
    OutPort(base + 3, lcr);
    OutPort(base + 1, ier);
  }

  // Eight data bits, parity 0 and one stop bit: a line control of 0x03.
  int16_t Open(int16_t iPort, int32_t baud = 57600) { return OpenPort(iPort, baud, 8, 0, 1); }

  // Interrupt points, as the program's platform calls would give them.
  void Pump(int points = 64) {
    for (int i = 0; i < points; ++i) tm.machine().InterruptPoint();
  }
  // Interrupt points of a busy program until the peer has handed over all
  // it had (a busy program takes a FIFO load every few points), then a few.
  void PumpUntilDelivered() {
    // The limit turns a stalled transfer into a failed expectation instead of a hang. Only COM1's
    // peer is watched. The points that follow let the handler fetch bytes that have left the peer
    // but are not yet in the ring.
    for (int i = 0; i < 1'000'000 && tm.Peer(0).PendingForPc() > 0; ++i) tm.machine().InterruptPoint();
    Pump();
  }

  // Stops at the first empty ring, so bytes still with the peer are left out unless they were
  // pumped in before. `iPort` has to be 1 or 2: for other numbers CharReady returns kBadPort,
  // which is no count.
  std::string Drain(int16_t iPort) {
    std::string text;
    while (CharReady(iPort) != 0) text += static_cast<char>(ReceiveChar(iPort));
    return text;
  }

  TestMachine tm;
};

TEST_F(DriverTest, OpenProgramsTheUartAndInstallsTheHandler) {
  const FarPtr biosVector = GetVector(kCom1Vector);
  ASSERT_EQ(Open(1, 9600), kPortOk);
  const UartRegisters r = Regs(0);
  // The divisor is 115200 / baud, here 115200 / 9600 = 12.
  EXPECT_EQ(r.divisor, 12);
  EXPECT_EQ(r.lcr, 0x03);
  EXPECT_EQ(r.ier, 0x01);
  // DTR, RTS and OUT2. On a PC, OUT2 connects the UART's interrupt output to the PIC; without it
  // the handler would not be called.
  EXPECT_EQ(r.mcr, 0x0B);
  // Looks only at the FIFO enable bit and the two trigger bits: FIFOs on, receive interrupt at 8
  // bytes. The reset bits are left out of the comparison.
  EXPECT_EQ(r.fcr & 0xC1, 0x81);
  // A set bit in the PIC mask blocks its IRQ, so an open port needs a zero here.
  EXPECT_EQ(PicMask() & kCom1PicBit, 0);
  EXPECT_NE(GetVector(kCom1Vector), biosVector);
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_FALSE(PortIsOpen(2));
  EXPECT_EQ(tm.Peer(0).Framing().Baud(), 9600u);
  EXPECT_TRUE(tm.Peer(0).Dtr());
  EXPECT_TRUE(tm.Peer(0).Rts());
}

TEST_F(DriverTest, CloseRestoresWhatTheFirstOpenFound) {
  // 2400 baud, 7 data bits, even parity: unlike either of the opens below, so a register that was
  // not restored stands out.
  Preset(0, 48, 0x1A, 0x00);
  const FarPtr biosVector = GetVector(kCom1Vector);
  const uint8_t mask = PicMask();
  ASSERT_EQ(Open(1, 57600), kPortOk);
  // The second open must not save the first one's 57600 setup as the state to return to. Its close
  // puts divisor 48 back first, and that is what gets saved again.
  ASSERT_EQ(Open(1, 115200), kPortOk) << "re-open closes first, then saves again";
  EXPECT_EQ(Regs(0).divisor, 1);
  EXPECT_EQ(ClosePort(1), kPortOk);
  const UartRegisters r = Regs(0);
  EXPECT_EQ(r.divisor, 48);
  EXPECT_EQ(r.lcr, 0x1A);
  EXPECT_EQ(r.ier, 0x00);
  EXPECT_EQ(GetVector(kCom1Vector), biosVector);
  // The IRQ ends up masked whatever its bit was before; the other mask bits stay as they were.
  EXPECT_EQ(PicMask(), mask | kCom1PicBit);
  EXPECT_FALSE(PortIsOpen(1));
}

TEST_F(DriverTest, UnsupportedRatesLeaveThePortClosed) {
  const FarPtr biosVector = GetVector(kCom1Vector);
  // 110 and 150 are real rates outside the table, and 57601 is one off a valid rate, so a near
  // match must not be accepted.
  for (int32_t baud : {110, 0, 57601, 150}) {
    SCOPED_TRACE(baud);
    EXPECT_EQ(Open(1, baud), kBadBaud);
    EXPECT_FALSE(PortIsOpen(1));
    ASSERT_EQ(Open(1, 57600), kPortOk);
    // The refused open still closes the port that was running: the old vector is back and the IRQ
    // masked, so no handler stays behind with a half-made setup.
    EXPECT_EQ(Open(1, baud), kBadBaud) << "also when it was open";
    EXPECT_FALSE(PortIsOpen(1));
    EXPECT_EQ(GetVector(kCom1Vector), biosVector);
    EXPECT_NE(PicMask() & kCom1PicBit, 0);
  }
}

TEST_F(DriverTest, BadFramesAreRefusedBeforeAnyUartAccess) {
  Preset(0, 12, 0x07, 0x00);
  struct Case {
    int16_t dataBits, parity, stopBits, result;
  };
  // Each case has one bad value and a valid rate, so the result names the value that caused the
  // refusal.
  for (const Case& c : {Case{9, 0, 1, kBadDataBits}, Case{8, 5, 1, kBadParity},
                        Case{8, 0, 3, kBadStopBits}}) {
    SCOPED_TRACE(c.result);
    // Comparing the whole snapshot catches a changed divisor or IER as well as a changed line
    // control.
    const UartRegisters before = Regs(0);
    EXPECT_EQ(OpenPort(1, 9600, c.dataBits, c.parity, c.stopBits), c.result);
    EXPECT_EQ(Regs(0), before);
    EXPECT_FALSE(PortIsOpen(1));
  }
}

TEST_F(DriverTest, ComposeLineControlChecksDataBitsThenParityThenStopBits) {
  struct Case {
    int16_t dataBits, parity, stopBits, result;
    uint8_t lcr;
  };
  // Rows with several bad values fix the order of the checks: 9/5/3 is wrong in all three and
  // reports the data bits, 8/-1/3 reports the parity. A good row adds up its fields: 7/2/1 is 2
  // for seven bits plus 0x18 for even parity, 0x1A; 5/4/2 is 0 + 0x38 + 0x04 = 0x3C.
  const Case cases[] = {
      {9, 5, 3, kBadDataBits, 0}, {4, 0, 1, kBadDataBits, 0}, {8, 5, 1, kBadParity, 0},
      {8, -1, 3, kBadParity, 0},  {8, 0, 3, kBadStopBits, 0}, {8, 0, 0, kBadStopBits, 0},
      {8, 0, 1, kPortOk, 0x03},   {7, 2, 1, kPortOk, 0x1A},   {5, 4, 2, kPortOk, 0x3C},
      {6, 1, 1, kPortOk, 0x09},   {8, 3, 2, kPortOk, 0x2F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dataBits << "/" << c.parity << "/" << c.stopBits);
    EXPECT_EQ(ComposeLineControl(c.dataBits, c.parity, c.stopBits), c.result);
    // The `lcr` of a refused row is a filler and is not compared.
    if (c.result == kPortOk) {
      EXPECT_EQ(PendingLineControl(), c.lcr);
    }
  }
}

TEST_F(DriverTest, BaudDivisorKnowsEveryRateOfTheTable) {
  const std::pair<int32_t, uint16_t> rates[] = {{115200, 1}, {57600, 2}, {38400, 3},
                                                {19200, 6},  {9600, 12}, {4800, 24},
                                                {2400, 48},  {1200, 96}, {600, 192},
                                                {300, 384}};
  for (auto [baud, divisor] : rates) {
    EXPECT_EQ(BaudDivisor(baud), kPortOk) << baud;
    EXPECT_EQ(PendingDivisorLow(), divisor & 0xFF) << baud;
    // Only 300 baud needs the high byte: 384 is 0x180, so low 0x80 and high 0x01. The other rates
    // have divisors below 256.
    EXPECT_EQ(PendingDivisorHigh(), divisor >> 8) << baud;
  }
  // Walks the driver's own table too, so a rate added there without a divisor fails here.
  for (int32_t rate : BaudRates) EXPECT_EQ(BaudDivisor(rate), kPortOk) << rate;
  for (int32_t baud : {110, 57601, -9600}) EXPECT_EQ(BaudDivisor(baud), kBadBaud) << baud;
}

// The two slowest rates of the table open like the others: the port is
// open, its UART runs at the rate and the framing asked, and bytes come in.
TEST_F(DriverTest, SixHundredAndThreeHundredBaudOpenAndReceive) {
  struct Case {
    int32_t baud;
    uint16_t divisor;
    int16_t dataBits, parity, stopBits;
    uint8_t lcr;
  };
  // 0x1A is 7 data bits with even parity, 0x07 is 8 data bits with two stop bits.
  for (const Case& c : {Case{600, 192, 8, 0, 1, 0x03}, Case{300, 384, 7, 2, 1, 0x1A},
                        Case{300, 384, 8, 0, 2, 0x07}}) {
    SCOPED_TRACE(c.baud);
    ASSERT_EQ(OpenPort(1, c.baud, c.dataBits, c.parity, c.stopBits), kPortOk);
    EXPECT_TRUE(PortIsOpen(1));
    const UartRegisters r = Regs(0);
    EXPECT_EQ(r.divisor, c.divisor);
    EXPECT_EQ(r.lcr, c.lcr);
    EXPECT_EQ(r.ier, 0x01);
    EXPECT_EQ(PicMask() & kCom1PicBit, 0);
    EXPECT_EQ(tm.Peer(0).Framing().Baud(), static_cast<uint32_t>(c.baud));
    tm.Peer(0).Send("slow line\r\n");
    Pump();
    EXPECT_EQ(Drain(1), "slow line\r\n");
    // Each round has to start from a closed port, so that its registers come from its own open.
    ASSERT_EQ(ClosePort(1), kPortOk);
  }
}

TEST_F(DriverTest, BadPortNumbersAreRefusedQuietlyExceptByOpen) {
  for (int16_t iPort : {0, 3, -1}) {
    SCOPED_TRACE(iPort);
    EXPECT_EQ(ClosePort(iPort), kBadPort);
    EXPECT_EQ(SendChar(iPort, 'x'), kBadPort);
    EXPECT_EQ(ReceiveChar(iPort), kBadPort);
    EXPECT_EQ(CharReady(iPort), kBadPort);
  }
  // These calls report by return value alone; the message and the wait for a key belong to
  // OpenPort.
  EXPECT_EQ(tm.Screen().find_first_not_of(" \n"), std::string::npos) << "nothing printed";
}

TEST_F(DriverTest, OpenWithABadPortPrintsAndWaitsForOneKey) {
  // 'k' is there for the error's wait and 'm' has to survive it. If no key were taken, 'k' would
  // come up below; if two were, there would be none.
  tm.Type('k');
  tm.Type('m');
  EXPECT_EQ(OpenPort(3, 57600, 8, 0, 1), kBadPort);
  EXPECT_NE(tm.Screen().find("Error:PortError,(iPort=3)"), std::string::npos) << tm.Screen();
  uint16_t next = 0;
  Pump(4);
  ASSERT_TRUE(BiosCheckKey(&next));
  EXPECT_EQ(next & 0xFF, 'm') << "exactly one key taken";
}

TEST_F(DriverTest, CloseOfAPortNeverOpenedTouchesNothing) {
  const UartRegisters before = Regs(0);
  const uint8_t mask = PicMask();
  // Nothing has been saved yet, so a restore at this point would load the UART with values that no
  // open ever read from it.
  EXPECT_EQ(ClosePort(1), kPortOk);
  EXPECT_EQ(Regs(0), before);
  EXPECT_EQ(PicMask(), mask);
}

TEST_F(DriverTest, SendOnAPortNotOpenWritesNoRegister) {
  const UartRegisters before = Regs(1);
  EXPECT_EQ(SendChar(2, 'x'), kPortClosed);
  Pump();
  EXPECT_EQ(Regs(1), before) << "never opened";
  ASSERT_EQ(Open(2), kPortOk);
  ASSERT_EQ(ClosePort(2), kPortOk);
  // A fresh snapshot, because the open and close in between may have left registers that differ
  // from `before`.
  const UartRegisters closed = Regs(1);
  EXPECT_EQ(SendChar(2, 'y'), kPortClosed) << "closed again after an open";
  EXPECT_EQ(ReceiveChar(2), kPortClosed) << "an empty ring of a closed port never fills";
  Pump();
  EXPECT_EQ(Regs(1), closed);
  EXPECT_EQ(tm.Peer(1).SentText(), "");
}

TEST(DriverNoUartTest, PortWithoutBiosAddressIsNeverProgrammed) {
  TestMachineOptions options;
  // The port has to be absent when the machine is built, so this test makes its own instead of
  // using the fixture.
  options.config.com_present[1] = false;
  TestMachine tm(options);
  // A zero in the BIOS table is how a missing port is recognised. Taken as a base address, it
  // would send the register writes to I/O addresses 0 to 5, which belong to other hardware.
  ASSERT_EQ(BiosDataWord(2), 0);
  const FarPtr vector = GetVector(kCom2Vector);
  const uint8_t mask = tm.machine().InterruptController().Imr();
  const UartRegisters com1 = tm.machine().Com(0).Snapshot();
  EXPECT_EQ(OpenPort(2, 57600, 8, 0, 1), kNoUart);
  EXPECT_FALSE(PortIsOpen(2));
  EXPECT_EQ(GetVector(kCom2Vector), vector);
  EXPECT_EQ(tm.machine().InterruptController().Imr(), mask);
  EXPECT_EQ(tm.machine().Com(0).Snapshot(), com1) << "I/O addresses 0..5 are not COM1 either";
  EXPECT_EQ(SendChar(2, 'x'), kPortClosed);
  // Port number 2 is valid even without a UART, so the answers are those of a closed port with an
  // empty ring and not kBadPort.
  EXPECT_EQ(CharReady(2), 0);
  EXPECT_EQ(ClosePort(2), kPortOk);
}

TEST_F(DriverTest, ReceivedBytesReachTheRingInOrder) {
  ASSERT_EQ(Open(1), kPortOk);
  tm.Peer(0).Send("hello, controller\r\n");
  Pump();
  EXPECT_NE(CharReady(1), 0);
  EXPECT_EQ(Drain(1), "hello, controller\r\n");
  EXPECT_EQ(CharReady(1), 0);
}

// The board hears how much room the ring has, so a line that delivers more
// than the ring takes keeps the rest instead of losing it.
TEST_F(DriverTest, FullReceiveRingHoldsTheLineBackAndLosesNothing) {
  ASSERT_EQ(Open(1), kPortOk);
  std::string sent;
  // Steps of 7 through 26 letters visit each letter before repeating, so neighbouring bytes differ
  // and a lost or swapped byte shows in the final comparison.
  for (int i = 0; i < 4200; ++i) sent += static_cast<char>('A' + (i * 7) % 26);
  tm.Peer(0).Send(sent);
  Pump(100000);
  // A ring of 4096 slots keeps one free to tell full from empty, so it holds 4095 bytes and 105 of
  // the 4200 stay with the peer.
  EXPECT_EQ(CharReady(1), 4095);
  EXPECT_EQ(tm.Peer(0).PendingForPc(), 4200u - 4095u) << "the rest waits with the line";
  // A byte taken frees too little to tell the board; a FIFO load does.
  EXPECT_EQ(ReceiveChar(1), sent[0]);
  Pump();
  EXPECT_EQ(CharReady(1), 4094);
  std::string got(1, sent[0]);
  // With the byte taken above this makes 16 free slots, one FIFO load. That is enough for the peer
  // to go on, and the ring fills up again to 4095.
  for (int i = 0; i < 15; ++i) got += static_cast<char>(ReceiveChar(1));
  Pump();
  EXPECT_EQ(CharReady(1), 4095);
  // Both conditions are needed, since the ring can be empty for a moment while the peer still has
  // bytes to hand over.
  for (int i = 0; i < 100000 && (CharReady(1) != 0 || tm.Peer(0).PendingForPc() > 0); ++i) {
    got += Drain(1);
    Pump(1);
  }
  EXPECT_EQ(got, sent);
}

TEST_F(DriverTest, CharReadyStaysNonZeroAfterTheWriteIndexWraps) {
  ASSERT_EQ(Open(1), kPortOk);
  tm.Peer(0).Send(std::string(4000, 'a'));
  PumpUntilDelivered();
  ASSERT_EQ(Drain(1).size(), 4000u);
  tm.Peer(0).Send(std::string(200, 'b'));  // write index wraps to 104
  PumpUntilDelivered();
  // The read index is at 4000 and the write index at 104. Their plain difference is -3896; the
  // count is right only after adding the ring size: -3896 + 4096 = 200.
  EXPECT_EQ(CharReady(1), 200);
  EXPECT_EQ(Drain(1), std::string(200, 'b'));
}

TEST_F(DriverTest, FortyQueuedBytesLeaveAsBurstsOf16And16And8) {
  ASSERT_EQ(Open(1), kPortOk);
  // Hold the IRQ at the PIC while the ring fills.
  OutPort(kPicMask, InPort(kPicMask) | kCom1PicBit);
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += static_cast<char>('0' + i % 10);
    ASSERT_EQ(SendChar(1, static_cast<uint8_t>(text.back())), kPortOk);
  }
  // Receive and transmit-empty interrupts are both on: SendChar only queues the byte and arms the
  // interrupt, and the handler does the writing.
  EXPECT_EQ(Regs(0).ier, 0x03);
  EXPECT_EQ(Regs(0).tx_count, 0) << "nothing written to THR yet";
  OutPort(kPicMask, InPort(kPicMask) & ~kCom1PicBit);
  std::vector<int> bursts;
  for (int i = 0; i < 20 && tm.Peer(0).Sent().size() < 40; ++i) {
    // Sampled before each interrupt point, so a load is seen while it is still whole in the FIFO.
    // Zero readings between loads are skipped.
    if (const int inFifo = Regs(0).tx_count; inFifo != 0) bursts.push_back(inFifo);
    tm.machine().InterruptPoint();
  }
  EXPECT_EQ(bursts, (std::vector<int>{16, 16, 8}));
  EXPECT_EQ(tm.Peer(0).SentText(), text);
  EXPECT_EQ(Regs(0).ier, 0x01) << "transmit interrupt off once the ring is empty";
}

TEST_F(DriverTest, FullTransmitRingFailsOnlyWhenNoSlotFrees) {
  ASSERT_EQ(Open(1), kPortOk);
  OutPort(kPicMask, InPort(kPicMask) | kCom1PicBit);
  std::string queued;
  // The transmit ring has 1024 slots with one kept free, so 1023 bytes fill it.
  for (int i = 0; i < 1023; ++i) {
    queued += static_cast<char>('a' + i % 26);
    ASSERT_EQ(SendChar(1, static_cast<uint8_t>(queued.back())), kPortOk) << i;
  }
  EXPECT_EQ(SendChar(1, '#'), kTxRingFull) << "the handler cannot run: no slot frees";
  // With the IRQ back, the handler frees slots while SendChar keeps trying.
  OutPort(kPicMask, InPort(kPicMask) & ~kCom1PicBit);
  // There is no Pump before this call: the slot has to come free while SendChar itself is waiting.
  EXPECT_EQ(SendChar(1, '$'), kPortOk);
  Pump(200);
  EXPECT_EQ(tm.Peer(0).SentText(), queued + "$") << "the refused byte is dropped, the rest intact";
}

// A block queued at once goes out in order, one transmit interrupt per
// FIFO load (17 for 260 bytes) instead of one per byte; a wrapping ring
// changes nothing on the wire.
TEST_F(DriverTest, SentBytesLeaveInOrderWithOneInterruptPerFifoLoad) {
  ASSERT_EQ(Open(1), kPortOk);
  std::vector<uint8_t> block(260);
  // 7 is odd, so the first 256 values are all different and each possible byte crosses the wire,
  // zero included.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  // Read before SendBytes, because the first transmit interrupt may already come during that call.
  // 260 bytes are 16 full loads of 16 and one of 4, hence 17.
  const uint64_t before = tm.machine().Internals().handlers_run;
  ASSERT_EQ(SendBytes(1, block.data(), static_cast<int16_t>(block.size())), kPortOk);
  Pump(200);
  EXPECT_EQ(tm.Peer(0).Sent(), block);
  EXPECT_EQ(tm.machine().Internals().handlers_run - before, 17u);
  EXPECT_EQ(Regs(0).ier, 0x01) << "transmit interrupt off once the ring is empty";

  // Four more blocks take the ring's indices past its end.
  tm.Peer(0).ClearSent();
  std::vector<uint8_t> wire;
  for (int b = 0; b < 4; ++b) {
    // Raises each byte by one per round, so a stale block sent again from the ring would not
    // match.
    for (auto& byte : block) byte = static_cast<uint8_t>(byte + 1);
    ASSERT_EQ(SendBytes(1, block.data(), static_cast<int16_t>(block.size())), kPortOk);
    wire.insert(wire.end(), block.begin(), block.end());
    Pump(200);
  }
  EXPECT_EQ(tm.Peer(0).Sent(), wire);
}

// As with SendChar, a full ring refuses only when no slot frees: the bytes
// that fitted go out, the rest are not queued.
TEST_F(DriverTest, SentBytesBeyondAFullRingAreRefusedOnlyWhenNoSlotFrees) {
  ASSERT_EQ(Open(1), kPortOk);
  std::string text;
  for (int i = 0; i < 1100; ++i) text += static_cast<char>('a' + i % 26);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  OutPort(kPicMask, InPort(kPicMask) | kCom1PicBit);
  // The first 1023 bytes stay queued although the call fails, so a caller that repeats the whole
  // block would send them twice.
  EXPECT_EQ(SendBytes(1, bytes, 1100), kTxRingFull) << "the handler cannot run: no slot frees";
  OutPort(kPicMask, InPort(kPicMask) & ~kCom1PicBit);
  Pump(400);
  EXPECT_EQ(tm.Peer(0).SentText(), text.substr(0, 1023));

  tm.Peer(0).ClearSent();
  EXPECT_EQ(SendBytes(1, bytes, 1100), kPortOk) << "the handler frees slots while it tries";
  Pump(400);
  EXPECT_EQ(tm.Peer(0).SentText(), text);
}

TEST_F(DriverTest, SentBytesAreRefusedLikeSendCharOnABadOrClosedPort) {
  const uint8_t bytes[] = {'x', 'y'};
  const UartRegisters before = Regs(1);
  EXPECT_EQ(SendBytes(0, bytes, 2), kBadPort);
  EXPECT_EQ(SendBytes(3, bytes, 2), kBadPort);
  EXPECT_EQ(SendBytes(2, bytes, 2), kPortClosed);
  Pump();
  EXPECT_EQ(Regs(1), before);
  EXPECT_EQ(tm.Peer(1).SentText(), "");
  ASSERT_EQ(Open(2), kPortOk);
  // A zero length on an open port is a success that queues nothing.
  EXPECT_EQ(SendBytes(2, bytes, 0), kPortOk) << "nothing to send";
  Pump();
  EXPECT_EQ(tm.Peer(1).SentText(), "");
}

TEST_F(DriverTest, BothPortsOpenKeepTheirBytesApart) {
  ASSERT_EQ(Open(1), kPortOk);
  ASSERT_EQ(Open(2, 9600), kPortOk);
  // Lower case for COM1 and upper case for COM2, so a byte in the wrong ring is seen at once.
  std::string one;
  std::string two;
  for (int i = 0; i < 50; ++i) {
    one += static_cast<char>('a' + i % 26);
    two += static_cast<char>('A' + i % 26);
  }
  // Five bytes to each side and only two interrupt points between, so the two ports' interrupts
  // come mixed and not one port after the other.
  for (int i = 0; i < 50; i += 5) {
    tm.Peer(0).Send(one.substr(i, 5));
    tm.Peer(1).Send(two.substr(i, 5));
    Pump(2);
  }
  Pump();
  for (char c : std::string("to-1")) SendChar(1, static_cast<uint8_t>(c));
  for (char c : std::string("to-2")) SendChar(2, static_cast<uint8_t>(c));
  Pump();
  EXPECT_EQ(Drain(1), one);
  EXPECT_EQ(Drain(2), two);
  EXPECT_EQ(tm.Peer(0).SentText(), "to-1");
  EXPECT_EQ(tm.Peer(1).SentText(), "to-2");
  EXPECT_EQ(ClosePort(1), kPortOk);
  // Closing one port must not take away the other's handler or IRQ.
  EXPECT_TRUE(PortIsOpen(2));
  EXPECT_EQ(ClosePort(2), kPortOk);
}

}  // namespace
