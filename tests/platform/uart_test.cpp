// The 16550A model on its own, with a fake line behind it.
#include "platform/uart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/fake_line.h"
#include "tests/support/case_name.h"

namespace {

using namespace uart;

// Tests the UART by itself through its registers, its line side and its interrupt output.
// ReceiveByte puts a byte straight into the receiver, while MoveBytes exchanges bytes with the
// fake line, which records what it is told and can limit what it accepts. Snapshot shows the
// registers without the side effects that reading IIR, LSR or the receive buffer has. The line
// must be attached before PowerOn, because power-on takes the line's initial framing.
class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    u.AttachLine(&line);
    u.OnIrqChange([this] { ++irq_changes; });
    u.PowerOn();
  }
  uint8_t Iir() { return u.Read(kIirFcr); }
  // Fills with consecutive values so that order can be checked. It ignores the result, so a count
  // above the free room causes an overrun.
  void FillRx(int count, uint8_t first = 0) {
    for (int i = 0; i < count; ++i) u.ReceiveByte(static_cast<uint8_t>(first + i));
  }

  FakeLine line;
  Uart u;
  int irq_changes = 0;
};

TEST_F(UartTest, PowersOnAt57600EightNoneOneWithoutTellingTheLine) {
  const UartRegisters r = u.Snapshot();
  // 115200 / 2 = 57600 baud.
  EXPECT_EQ(r.divisor, 2);
  EXPECT_EQ(r.lcr, 0x03);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.mcr, 0);
  EXPECT_EQ(r.iir, kIirNone);
  EXPECT_EQ(r.lsr, kLsrThre | kLsrTemt);
  // The line hears of framing changes, not of the state the UART starts in.
  EXPECT_TRUE(line.framings.empty());
}

TEST(UartPowerOn, TakesTheLinesInitialFraming) {
  FakeLine line;
  LineFraming f;
  f.divisor = 384;
  f.data_bits = 7;
  f.parity = Parity::kEven;
  line.initial = f;
  Uart u;
  u.AttachLine(&line);
  u.PowerOn();
  EXPECT_EQ(u.Snapshot().divisor, 384);
  // 384 is 300 baud. 0x1A is binary 11010: the low bits 10 choose 7 data bits, bit 3 turns parity
  // on and bit 4 makes it even.
  EXPECT_EQ(u.Snapshot().lcr, 0x1A);
  EXPECT_EQ(u.Framing(), f);
  EXPECT_TRUE(line.framings.empty());
}

TEST_F(UartTest, DivisorLatchIsReachedOnlyWithDlab) {
  // Bit 7 is DLAB; the rest keeps 8N1. Until it is cleared, the first two registers are the
  // divisor latch.
  u.Write(kLcr, 0x83);
  u.Write(kRbrThr, 0x80);
  u.Write(kIer, 0x01);
  EXPECT_EQ(u.Read(kRbrThr), 0x80);
  EXPECT_EQ(u.Read(kIer), 0x01);
  EXPECT_EQ(u.Snapshot().ier, 0) << "the latch high byte is not IER";
  EXPECT_EQ(u.Snapshot().tx_count, 0) << "the latch low byte is not THR";
  u.Write(kLcr, 0x03);
  EXPECT_EQ(u.Snapshot().divisor, 0x0180);
  EXPECT_EQ(u.Read(kIer), 0) << "IER again once DLAB is clear";
  u.Write(kIer, 0xFF);
  EXPECT_EQ(u.Read(kIer), 0x0F) << "IER keeps its four low bits";
  EXPECT_EQ(u.Read(kLcr), 0x03) << "LCR reads back what was written";
}

TEST_F(UartTest, FramingReachesTheLineWhenTheLatchClosesAndOnlyWhenItChanged) {
  u.Write(kLcr, 0x80);  // DLAB on: 5 bits meanwhile, but nothing is applied
  // 115200 / 12 = 9600 baud.
  u.Write(kRbrThr, 12);
  u.Write(kIer, 0);
  EXPECT_TRUE(line.framings.empty());
  // Clears DLAB and sets 7E1 in one write, so the line gets one framing with both changes.
  u.Write(kLcr, 0x1A);
  ASSERT_EQ(line.framings.size(), 1u);
  EXPECT_EQ(line.framings[0].Baud(), 9600u);
  EXPECT_EQ(line.framings[0].data_bits, 7);
  EXPECT_EQ(line.framings[0].parity, Parity::kEven);
  EXPECT_EQ(line.framings[0].stop_bits, 1);
  // Rewriting the same LCR (as the driver does per byte) changes nothing.
  u.Write(kLcr, 0x1A);
  // Opens and closes the latch without changing the divisor or the frame, so the line is not told
  // again.
  u.Write(kLcr, 0x9A);
  u.Write(kLcr, 0x1A);
  EXPECT_EQ(line.framings.size(), 1u);
  // Adds bit 6, the break condition, which counts as a change of framing.
  u.Write(kLcr, 0x5A);
  ASSERT_EQ(line.framings.size(), 2u);
  EXPECT_TRUE(line.framings[1].break_on);
}

struct LcrCase {
  uint8_t lcr;
  int data_bits;
  Parity parity;
  int stop_bits;
};

class LcrDecodeTest : public ::testing::TestWithParam<LcrCase> {};

TEST_P(LcrDecodeTest, DecodesTheFrame) {
  // No line is attached: decoding has to work from the register alone.
  Uart u;
  u.PowerOn();
  u.Write(kLcr, GetParam().lcr);
  const LineFraming f = u.Framing();
  EXPECT_EQ(f.data_bits, GetParam().data_bits);
  EXPECT_EQ(f.parity, GetParam().parity);
  EXPECT_EQ(f.stop_bits, GetParam().stop_bits);
}

// Bit 2 gives two stop bits. Bit 5 makes the parity constant, so 0x2F is mark and 0x3C is space.
// In 0x31 bits 4 and 5 are set but bit 3 is clear, so there is no parity at all.
INSTANTIATE_TEST_SUITE_P(Frames, LcrDecodeTest,
                         ::testing::Values(LcrCase{0x03, 8, Parity::kNone, 1},
                                           LcrCase{0x1A, 7, Parity::kEven, 1},
                                           LcrCase{0x0B, 8, Parity::kOdd, 1},
                                           LcrCase{0x2F, 8, Parity::kMark, 2},
                                           LcrCase{0x3C, 5, Parity::kSpace, 2},
                                           LcrCase{0x31, 6, Parity::kNone, 1}),
                         [](const auto& p) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Lcr%02X", p.param.lcr);
                           return std::string(name);
                         });

// Every write drives the pins, so it sets again what the host's own keys
// changed on the line since the last one.
TEST_F(UartTest, ModemLinesReachTheLineAtEveryMcrWrite) {
  u.Write(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.modem_changes, 1);
  line.dtr = false;  // the host's key
  u.Write(kMcr, kMcrDtr | kMcrRts);  // OUT2 only
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(line.modem_changes, 2);
  u.Write(kMcr, kMcrRts);
  EXPECT_FALSE(line.dtr);
  // DTR falls here because the write leaves its bit out, not because the host changed it.
  EXPECT_EQ(line.modem_changes, 3);
  // The three inputs come from the line's state, not from the MCR bits just written.
  EXPECT_EQ(u.Read(kMsr), kMsrDcd | kMsrDsr | kMsrCts);
}

// Interrupt identification: which cause IIR reports for a given state.
struct IirCase {
  const char* name;
  uint8_t ier;
  int rx_bytes;
  bool overrun;
  // True leaves the transmitter empty, which is the condition for a THRE cause.
  bool thre;
  bool line_quiet;  // a pull from the line found nothing after the bytes
  uint8_t iir;      // low nibble
};

class IirPriorityTest : public ::testing::TestWithParam<IirCase> {};

TEST_P(IirPriorityTest, ReportsTheHighestPendingCause) {
  const IirCase& c = GetParam();
  FakeLine line;
  Uart u;
  u.AttachLine(&line);
  u.PowerOn();
  u.Write(kIirFcr, 0x81);  // FIFO on, trigger 8
  for (int i = 0; i < c.rx_bytes; ++i) u.ReceiveByte(static_cast<uint8_t>(i));
  if (c.overrun) {
    // Goes up to byte 17, one more than the FIFO holds, so a case with 16 bytes gets exactly one
    // overrun.
    for (int i = c.rx_bytes; i < 17; ++i) u.ReceiveByte(0);
  }
  // Has to run before the transmit write below, because MoveBytes would also carry that byte to
  // the line and empty the transmitter.
  if (c.line_quiet) u.MoveBytes();
  if (!c.thre) u.Write(kRbrThr, 'x');  // FIFO not empty: no THRE cause
  // Written last, so the THRE cause is decided by the transmitter state the case has set up.
  u.Write(kIer, c.ier);
  // The snapshot and the output are checked before the IIR read, which would clear a THRE cause.
  EXPECT_EQ(u.Snapshot().iir & 0x0F, c.iir) << c.name;
  EXPECT_EQ(u.IrqOutput(), c.iir != kIirNone) << c.name;
  const uint8_t iir = u.Read(kIirFcr);
  EXPECT_EQ(iir & 0x0F, c.iir) << c.name;
  EXPECT_EQ(iir & 0xC0, 0xC0) << "FIFO bits";
}

// The rows cover the order line status, received data or time-out, then THRE. A cause whose IER
// bit is clear is passed over: with IER 0x01 an overrun shows as plain received data.
INSTANTIATE_TEST_SUITE_P(
    Causes, IirPriorityTest,
    ::testing::Values(
        IirCase{"nothing enabled", 0x00, 8, false, true, false, kIirNone},
        IirCase{"data below trigger, line busy", 0x01, 3, false, false, false, kIirNone},
        IirCase{"data at trigger", 0x01, 8, false, false, false, kIirRxData},
        IirCase{"time-out below trigger", 0x01, 3, false, false, true, kIirTimeout},
        IirCase{"line status over data", 0x05, 16, true, false, false, kIirLineStatus},
        IirCase{"overrun without IER bit 2 is data", 0x01, 16, true, false, false, kIirRxData},
        IirCase{"data over THRE", 0x03, 8, false, true, false, kIirRxData},
        IirCase{"time-out over THRE", 0x03, 2, false, true, true, kIirTimeout},
        IirCase{"THRE alone", 0x02, 0, false, true, false, kIirThre},
        IirCase{"modem status never raised", 0x08, 0, false, true, false, kIirNone}),
    [](const ::testing::TestParamInfo<IirCase>& param_info) {
      // Test names may hold only letters, digits and underscores, so the spaces, hyphens and
      // commas of the descriptions are replaced.
      std::string n = param_info.param.name;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(UartTest, ThreIsRaisedWhenEnabledWhileEmptyAndClearedByTheIirReadThatReportsIt) {
  u.Write(kIer, kIerThre);
  // Enabling the interrupt while the transmitter is already empty raises it, with no byte sent
  // first. Drivers start a transfer this way.
  EXPECT_TRUE(u.IrqOutput());
  EXPECT_EQ(Iir() & 0x0F, kIirThre);
  EXPECT_FALSE(u.IrqOutput());
  EXPECT_EQ(Iir() & 0x0F, kIirNone) << "reported once";
  // Writing IER again with bit 1 still set is no new edge.
  u.Write(kIer, kIerThre);
  EXPECT_EQ(Iir() & 0x0F, kIirNone);
  // Off and on again raises it again.
  u.Write(kIer, 0);
  u.Write(kIer, kIerThre);
  EXPECT_EQ(Iir() & 0x0F, kIirThre);
}

TEST_F(UartTest, ThrWriteClearsThreAndTheEmptiedFifoRaisesItAgain) {
  u.Write(kIirFcr, 0x01);
  u.Write(kIer, kIerThre);
  EXPECT_TRUE(u.Snapshot().thre_pending);
  for (int i = 0; i < 16; ++i) u.Write(kRbrThr, static_cast<uint8_t>('a' + i));
  EXPECT_FALSE(u.Snapshot().thre_pending);
  EXPECT_FALSE(u.IrqOutput());
  // Both bits are clear as soon as bytes wait in the FIFO.
  EXPECT_EQ(u.Read(kLsr) & (kLsrThre | kLsrTemt), 0);
  u.Write(kRbrThr, 'z');
  EXPECT_EQ(u.TxDropped(), 1) << "a 17th byte does not fit";
  // Hands all 16 bytes to the line; emptying the FIFO is what raises THRE again.
  EXPECT_TRUE(u.MoveBytes());
  EXPECT_EQ(std::string(line.sent.begin(), line.sent.end()), "abcdefghijklmnop");
  EXPECT_TRUE(u.IrqOutput());
  EXPECT_EQ(Iir() & 0x0F, kIirThre);
  EXPECT_EQ(u.Read(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

// A transmit handler fills the FIFO with string output: it must leave the
// UART exactly as the same bytes written one by one, the 17th lost and THRE
// withdrawn; with the divisor latch open it reaches the latch.
TEST(UartStringOutput, ActsAsThatManySingleWrites) {
  const std::string bytes = "abcdefghijklmnopq";
  FakeLine single_line, string_line;
  Uart single, string;
  single.AttachLine(&single_line);
  string.AttachLine(&string_line);
  for (Uart* u : {&single, &string}) {
    u->PowerOn();
    u->Write(kIirFcr, 0x01);
    u->Write(kIer, kIerThre);
    // The cause must be pending beforehand, or its withdrawal by the writes would prove nothing.
    ASSERT_TRUE(u->IrqOutput());
  }
  for (char c : bytes) single.Write(kRbrThr, static_cast<uint8_t>(c));
  // Seventeen bytes are one more than the FIFO holds, so the last is dropped and counted.
  string.WriteString(kRbrThr, reinterpret_cast<const uint8_t*>(bytes.data()), 17);
  // Compared before MoveBytes, while the FIFO still holds the bytes.
  EXPECT_EQ(string.Snapshot(), single.Snapshot());
  EXPECT_EQ(string.TxDropped(), 1);
  EXPECT_FALSE(string.IrqOutput());
  EXPECT_TRUE(string.MoveBytes());
  EXPECT_TRUE(single.MoveBytes());
  EXPECT_EQ(string_line.sent, single_line.sent);
  EXPECT_EQ(std::string(string_line.sent.begin(), string_line.sent.end()), bytes.substr(0, 16));

  string.Write(kLcr, 0x83);
  const uint8_t divisor[] = {0x0C};
  string.WriteString(kRbrThr, divisor, 1);
  // The byte replaced the low half of the power-on divisor 2, whose high half is 0.
  EXPECT_EQ(string.Snapshot().divisor, 0x0C);
  EXPECT_EQ(string.Snapshot().tx_count, 0);
}

TEST_F(UartTest, BytesTheLineRefusesStayAndKeepThreClear) {
  u.Write(kIirFcr, 0x01);
  u.Write(kIer, kIerThre);
  // Uses up the cause raised by enabling the interrupt, so a later one can come only from the FIFO
  // running empty.
  Iir();
  line.accept = 5;
  for (int i = 0; i < 12; ++i) u.Write(kRbrThr, static_cast<uint8_t>(i));
  u.MoveBytes();
  EXPECT_EQ(line.sent.size(), 5u);
  // Twelve written and five accepted leave seven. THRE needs an empty FIFO, so it stays clear.
  EXPECT_EQ(u.Snapshot().tx_count, 7);
  EXPECT_FALSE(u.IrqOutput());
  EXPECT_EQ(u.Read(kLsr) & kLsrTemt, 0);
  line.accept = 0;
  // False means that nothing moved.
  EXPECT_FALSE(u.MoveBytes());
  line.accept = SIZE_MAX;
  u.MoveBytes();
  ASSERT_EQ(line.sent.size(), 12u);
  // The refused bytes went out later in their original order, with none repeated.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(line.sent[i], i);
  EXPECT_TRUE(u.IrqOutput());
}

// FCR bits 6 and 7 choose the receive trigger level of 1, 4, 8 or 14 bytes; bit 0 turns the FIFOs
// on.
struct TriggerCase {
  uint8_t fcr;
  int level;
};

class TriggerLevelTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerLevelTest, DataInterruptAtTheTriggerLevel) {
  Uart u;
  u.PowerOn();
  u.Write(kIirFcr, GetParam().fcr);
  u.Write(kIer, kIerRx);
  // Stops one byte short of the level. For level 1 the loop adds nothing and the FIFO is empty at
  // the check.
  for (int i = 1; i < GetParam().level; ++i) u.ReceiveByte(0);
  EXPECT_FALSE(u.IrqOutput()) << "below the level";
  u.ReceiveByte(0);
  EXPECT_TRUE(u.IrqOutput());
  EXPECT_EQ(u.Snapshot().iir & 0x0F, kIirRxData);
  u.Read(kRbrThr);
  EXPECT_FALSE(u.IrqOutput()) << "one read takes the FIFO below the level again";
}

INSTANTIATE_TEST_SUITE_P(Levels, TriggerLevelTest,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4},
                                           TriggerCase{0x81, 8}, TriggerCase{0xC1, 14}),
                         [](const auto& p) { return "Level" + std::to_string(p.param.level); });

TEST_F(UartTest, ReceiverAsksTheLineForNoMoreThanItsFreeRoom) {
  u.Write(kIirFcr, 0x81);
  line.QueueCount(40);
  u.MoveBytes();
  EXPECT_EQ(u.Snapshot().rx_count, 16);
  // 40 queued less the 16 that fit leave 24 with the line.
  EXPECT_EQ(line.incoming.size(), 24u);
  EXPECT_EQ(u.Read(kLsr) & kLsrOverrun, 0) << "a line never overruns the FIFO";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(u.Read(kRbrThr), i);
  u.MoveBytes();
  EXPECT_EQ(u.Snapshot().rx_count, 16);
  // Five reads made room for five more: 24 - 5 = 19.
  EXPECT_EQ(line.incoming.size(), 19u);
  EXPECT_LE(line.largest_room, 16u);
}

// The board's flow control: the room the driver reported behind the FIFO
// bounds what the receiver takes; the line keeps the rest, and what the
// FIFO holds below the trigger level still reaches the handler.
TEST_F(UartTest, ReceiverTakesNoMoreThanTheRoomBehindTheFifo) {
  u.Write(kIirFcr, 0x81);
  u.Write(kIer, kIerRx);
  line.QueueCount(40);
  u.SetReceiveRoom(5);
  u.MoveBytes();
  // The reported room of 5 is smaller than the 16 free FIFO slots and wins; 35 bytes stay on the
  // line.
  EXPECT_EQ(u.Snapshot().rx_count, 5);
  EXPECT_EQ(line.incoming.size(), 35u);
  EXPECT_TRUE(u.HoldsBack());
  EXPECT_FALSE(u.IrqOutput()) << "below the trigger level";
  // Saved now, because the larger room set later lets the line be offered more.
  const int offers = static_cast<int>(line.largest_room);
  u.MoveBytes();
  EXPECT_EQ(line.incoming.size(), 35u) << "held back: the line is not asked";
  // The second MoveBytes brought nothing in, so it counts as a quiet line even though the line
  // still has bytes.
  EXPECT_EQ(Iir() & 0x0F, kIirTimeout) << "the held bytes time out to the handler";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(u.Read(kRbrThr), i);
  u.SetReceiveRoom(5 - 5);  // the ring took them and is full now
  u.MoveBytes();
  EXPECT_EQ(u.Snapshot().rx_count, 0);
  EXPECT_EQ(line.incoming.size(), 35u);
  u.SetReceiveRoom(100);  // the program read the ring
  EXPECT_FALSE(u.HoldsBack());
  u.MoveBytes();
  // A room of 100 is above the FIFO size, so the 16 slots are the limit again.
  EXPECT_EQ(u.Snapshot().rx_count, 16);
  // Values 0 to 4 were read earlier, so 5 is the next byte of the stream.
  EXPECT_EQ(u.Read(kRbrThr), 5) << "in order, nothing lost";
  EXPECT_LE(offers, 5);
}

TEST_F(UartTest, TimeOutComesWhenTheLineGoesQuietAndGoesWithARead) {
  u.Write(kIirFcr, 0x81);
  u.Write(kIer, kIerRx);
  line.Queue({'a', 'b', 'c'});
  u.MoveBytes();
  EXPECT_FALSE(u.IrqOutput()) << "the pull that brought bytes is no time-out";
  u.MoveBytes();
  EXPECT_TRUE(u.IrqOutput());
  EXPECT_EQ(Iir() & 0x0F, kIirTimeout);
  EXPECT_EQ(u.Read(kRbrThr), 'a');
  // The read takes the time-out back although two bytes remain; another quiet pull has to raise it
  // again.
  EXPECT_FALSE(u.IrqOutput());
  u.MoveBytes();
  EXPECT_EQ(Iir() & 0x0F, kIirTimeout) << "two bytes still wait";
  EXPECT_EQ(u.Read(kRbrThr), 'b');
  EXPECT_EQ(u.Read(kRbrThr), 'c');
  u.MoveBytes();
  EXPECT_EQ(Iir() & 0x0F, kIirNone) << "an empty FIFO times out nothing";
  EXPECT_FALSE(u.IrqOutput());
}

TEST_F(UartTest, OverrunKeepsTheFifoAndIsClearedByReadingLsr) {
  u.Write(kIirFcr, 0x01);
  u.Write(kIer, kIerRx | kIerLineStatus);
  FillRx(16, 'A');
  // The FIFO is full, so the new byte is refused and the 16 stored ones stay.
  EXPECT_FALSE(u.ReceiveByte('!'));
  EXPECT_EQ(Iir() & 0x0F, kIirLineStatus);
  // Reading LSR reports the overrun and clears it. With the line status cause gone, the waiting
  // data becomes the reported cause.
  const uint8_t lsr = u.Read(kLsr);
  EXPECT_EQ(lsr & (kLsrOverrun | kLsrDataReady), kLsrOverrun | kLsrDataReady);
  EXPECT_EQ(u.Read(kLsr) & kLsrOverrun, 0);
  EXPECT_EQ(Iir() & 0x0F, kIirRxData);
  std::string got;
  while (u.Read(kLsr) & kLsrDataReady) got += static_cast<char>(u.Read(kRbrThr));
  EXPECT_EQ(got, "ABCDEFGHIJKLMNOP");
}

TEST_F(UartTest, WithoutFifosTheUartHoldsOneByteEachWay) {
  u.Write(kIer, kIerRx);
  // FCR was never written, so the FIFOs are still off as at power-on.
  EXPECT_EQ(Iir() & 0xC0, 0) << "no FIFO bits";
  EXPECT_TRUE(u.ReceiveByte('1'));
  EXPECT_TRUE(u.IrqOutput()) << "one byte is enough";
  EXPECT_FALSE(u.ReceiveByte('2'));
  EXPECT_EQ(u.Read(kRbrThr), '1');
  u.Write(kRbrThr, 'x');
  u.Write(kRbrThr, 'y');
  // The holding register still had 'x', so 'y' was dropped.
  EXPECT_EQ(u.TxDropped(), 1);
}

TEST_F(UartTest, FcrClearsTheFifosAndSwitchingModeResetsThem) {
  u.Write(kIirFcr, 0x01);
  FillRx(5);
  for (int i = 0; i < 3; ++i) u.Write(kRbrThr, 'q');
  // Bit 0 stays set in the clear commands. Without it the write would also switch the FIFOs off,
  // which resets them.
  u.Write(kIirFcr, 0x01 | kFcrClearRx);
  EXPECT_EQ(u.Snapshot().rx_count, 0);
  EXPECT_EQ(u.Snapshot().tx_count, 3);
  u.Write(kIirFcr, 0x01 | kFcrClearTx);
  EXPECT_EQ(u.Snapshot().tx_count, 0);
  FillRx(4);
  u.Write(kIirFcr, 0x81);  // level change only: bytes stay
  EXPECT_EQ(u.Snapshot().rx_count, 4);
  // Turning the FIFOs off drops the waiting bytes without a clear bit.
  u.Write(kIirFcr, 0x00);
  EXPECT_EQ(u.Snapshot().rx_count, 0);
}

TEST_F(UartTest, IrqChangesAreReportedForOut2AndTheOutput) {
  // Counted from here because the fixture's power-on may already have caused reports.
  const int before = irq_changes;
  u.Write(kMcr, kMcrOut2);
  EXPECT_EQ(irq_changes, before + 1);
  EXPECT_TRUE(u.Out2());
  // Enabling THRE on an empty transmitter raises the output, which is the reported change.
  u.Write(kIer, kIerThre);
  EXPECT_EQ(irq_changes, before + 2);
  u.Write(kScr, 0x5A);
  EXPECT_EQ(irq_changes, before + 2);
  EXPECT_EQ(u.Read(kScr), 0x5A);
}

TEST_F(UartTest, LoopbackFeedsTheReceiverAndMirrorsTheModemOutputs) {
  u.Write(kIirFcr, 0x01);
  u.Write(kMcr, kMcrLoop | kMcrRts | kMcrOut2);
  // In loopback RTS is read back as CTS and OUT2 as DCD; the line's own inputs are ignored.
  EXPECT_EQ(u.Read(kMsr), kMsrCts | kMsrDcd);
  u.Write(kRbrThr, 'L');
  u.MoveBytes();
  // The byte went into the receiver and never to the line.
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(u.Read(kRbrThr), 'L');
}

TEST_F(UartTest, SnapshotHasNoSideEffects) {
  u.Write(kIirFcr, 0x01);
  u.Write(kIer, kIerThre | kIerRx | kIerLineStatus);
  // The 17th byte overruns, which gives the snapshot a latched error to preserve.
  FillRx(17);
  const UartRegisters first = u.Snapshot();
  EXPECT_EQ(u.Snapshot(), first);
  // An IIR read could have cleared the THRE cause and an LSR read the overrun; both are still set
  // after the repeated snapshots.
  EXPECT_TRUE(first.thre_pending);
  EXPECT_EQ(first.lsr & kLsrOverrun, kLsrOverrun);
}

}  // namespace
