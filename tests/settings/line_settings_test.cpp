// Reading back and changing line settings on the emulated UARTs, called from
// the test thread.
#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "serial/port_driver.h"
#include "tests/settings/uart_registers.h"
#include "tests/support/test_machine.h"

namespace {

namespace reg = uart_registers;

// Holds positions in the settings tables, not the values themselves: {9, 2, 2, 0} stands for 300
// baud, even parity, 7 data bits, 1 stop bit. The defaulted comparison covers all four fields, so
// one EXPECT_EQ checks a whole port.
struct Indices {
  int16_t baud, parity, dataBits, stopBits;
  friend bool operator==(const Indices&, const Indices&) = default;
};

// GoogleTest picks this up to print both sides of a failed comparison.
std::ostream& operator<<(std::ostream& out, const Indices& i) {
  return out << "{baud " << i.baud << ", parity " << i.parity << ", data " << i.dataBits
             << ", stop " << i.stopBits << "}";
}

Indices SettingsOf(int port) {
  return {PortSettings.BaudIndex[port], PortSettings.ParityIndex[port],
          PortSettings.DataBitsIndex[port], PortSettings.StopBitsIndex[port]};
}

// Writes the global tables directly and leaves the UART alone. A test can thus give them values
// unlike the UART's and tell a captured field from one that was left as it was.
void SetSettings(int port, const Indices& i) {
  PortSettings.BaudIndex[port] = i.baud;
  PortSettings.ParityIndex[port] = i.parity;
  PortSettings.DataBitsIndex[port] = i.dataBits;
  PortSettings.StopBitsIndex[port] = i.stopBits;
}

// One capture: the raw divisor and LCR put into the UART, the indices in force before, and those
// wanted afterwards. Where the rate is not in the table, before and expected share the same baud
// index.
struct CaptureCase {
  const char* name;
  uint16_t divisor;
  uint8_t lcr;
  Indices before;
  Indices expected;
};

// Makes GoogleTest report a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.name; }

// The first row worked through: 115200 / 384 = 300, baud index 9. 0x1A is 011010 in binary: bits
// 0-1 are 2 (7 data bits, index 2), bit 2 is 0 (1 stop bit, index 0), and bits 3-5 are 3 (even
// parity, index 2).
const CaptureCase kCaptureCases[] = {
    {"300 baud 7E1", 384, 0x1A, {1, 0, 3, 0}, {9, 2, 2, 0}},
    {"115200 8N1", 1, 0x03, {1, 0, 3, 0}, {0, 0, 3, 0}},
    {"9600 5O2", 12, 0x0C, {1, 0, 3, 0}, {4, 1, 0, 1}},
    {"mark parity 8 bits 2 stop", 2, 0x2F, {1, 0, 3, 0}, {1, 3, 3, 1}},
    {"space parity 6 bits", 6, 0x39, {1, 0, 3, 0}, {3, 4, 1, 0}},
    // 110 baud is in no table entry: BaudIndex keeps its value, the frame is
    // still taken.
    {"110 baud keeps BaudIndex", 1047, 0x1A, {4, 0, 3, 0}, {4, 2, 2, 0}},
    {"divisor 0 keeps BaudIndex", 0, 0x03, {6, 1, 0, 1}, {6, 0, 3, 0}},
    {"divisor 0x8000 keeps BaudIndex", 0x8000, 0x03, {7, 1, 0, 1}, {7, 0, 3, 0}},
    {"divisor 0xFFFF keeps BaudIndex", 0xFFFF, 0x03, {7, 1, 0, 1}, {7, 0, 3, 0}},
    // Parity enable clear: no parity bit goes out, whatever bits 4 and 5 say.
    {"parity field 2 is none", 2, 0x13, {1, 2, 3, 0}, {1, 0, 3, 0}},
    {"parity field 4 is none", 2, 0x23, {1, 2, 3, 0}, {1, 0, 3, 0}},
    {"parity field 6 is none", 2, 0x33, {1, 2, 3, 0}, {1, 0, 3, 0}},
    // Break and DLAB bits of the LCR do not disturb the fields.
    {"break bit ignored", 48, 0x5B, {1, 0, 3, 0}, {6, 2, 3, 0}},
};

class CaptureTest : public ::testing::TestWithParam<CaptureCase> {
 protected:
  TestMachine tm;
};

// The tables are seeded first and the UART second, then the capture has to overwrite the one from
// the other. The register checks at the end catch a capture that leaves a changed divisor or LCR
// behind.
TEST_P(CaptureTest, TakesOverWhatTheUartWasSetTo) {
  const CaptureCase& c = GetParam();
  SetSettings(0, c.before);
  reg::Set(0, c.divisor, c.lcr);
  CapturePortSettings(0);
  EXPECT_EQ(SettingsOf(0), c.expected);
  // Reading back leaves the UART as it was.
  EXPECT_EQ(reg::Divisor(0), c.divisor);
  // The mask drops bit 7, the DLAB switch, from the expected value. The break bit stays in the
  // comparison, so 0x5B has to come back as 0x5B.
  EXPECT_EQ(reg::Lcr(0), c.lcr & 0x7F);
}

INSTANTIATE_TEST_SUITE_P(Uart, CaptureTest, ::testing::ValuesIn(kCaptureCases),
                         [](const auto& param_info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "300 baud 7E1" becomes "300_baud_7E1". Names must
                           // still differ from one another after this replacement.
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             // The cast matters where char is signed: isalnum is undefined for
                             // negative values other than EOF.
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The rate is 115200 / divisor, rounded down: 1047 gives 110 and 0x7FFF gives 3. Divisor 0 has no
// rate, and from 0x8000 on the answer is 0 as well, although the division alone would still give
// 3.
TEST(ReadUartBaud, DivisorsThatGiveNoRate) {
  TestMachine tm;
  struct {
    uint16_t divisor;
    int32_t baud;
  } const cases[] = {{1, 115200}, {384, 300}, {1047, 110}, {0x7FFF, 3},
                     {0, 0},      {0x8000, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    reg::Set(1, c.divisor, 0x03);
    EXPECT_EQ(ReadUartBaud(1), c.baud) << "divisor " << c.divisor;
  }
}

// The divisor latch shares its addresses with the data register and IER, and the DLAB bit of the
// LCR selects between them. Reading the rate therefore has to switch the LCR over and put it back
// without harming IER.
TEST(ReadUartBaud, RestoresIerAndLcr) {
  TestMachine tm;
  reg::Set(0, 12, 0x1A);
  // A nonzero IER makes a cleared register show up in the check below.
  OutPort(static_cast<uint16_t>(reg::Base(0) + reg::kIer), 0x03);
  EXPECT_EQ(ReadUartBaud(0), 9600);
  EXPECT_EQ(reg::Ier(0), 0x03);
  EXPECT_EQ(reg::Lcr(0), 0x1A);
}

// The parity given back is the raw LCR field, not a table index: 0x2F has 5 in bits 3-5, which the
// capture cases above store as index 3. Its low two bits give word 3 and bit 2 gives stop 1.
TEST(ReadUartLine, SplitsTheLcrAndRefusesBadIndices) {
  TestMachine tm;
  reg::Set(1, 384, 0x2F);
  // -7 is no valid result for any of the outputs, so it shows whether a call wrote to them.
  int32_t baud = -7;
  int16_t parity = -7, word = -7, stop = -7;
  EXPECT_EQ(ReadUartLine(1, &baud, &parity, &word, &stop), 0);
  EXPECT_EQ(baud, 300);
  EXPECT_EQ(parity, 5);
  EXPECT_EQ(word, 3);
  EXPECT_EQ(stop, 1);

  for (int16_t bad : {int16_t{-1}, int16_t{2}, int16_t{3}}) {
    baud = -7;
    parity = word = stop = -7;
    EXPECT_EQ(ReadUartLine(bad, &baud, &parity, &word, &stop), -1);
    EXPECT_EQ(baud, -7);
    EXPECT_EQ(parity, -7);
    EXPECT_EQ(word, -7);
    EXPECT_EQ(stop, -7);
  }
  // ReadUartBaud has no separate error code: a refused index gives rate 0, just as a divisor
  // without a rate does.
  EXPECT_EQ(ReadUartBaud(2), 0);
  EXPECT_EQ(ReadUartBaud(-1), 0);
}

// The two UARTs differ in rate, parity and word length, so a mix-up of the ports would show.
TEST(CaptureAllPortSettings, TakesBothPorts) {
  TestMachine tm;
  reg::Set(0, 384, 0x1A);
  reg::Set(1, 12, 0x0B);
  CaptureAllPortSettings();
  EXPECT_EQ(SettingsOf(0), (Indices{9, 2, 2, 0}));
  EXPECT_EQ(SettingsOf(1), (Indices{4, 1, 3, 0}));
}

// Both ports are first seeded with other indices. The expected values can then only come from the
// UARTs, not from tables that already held them.
TEST(CaptureAllPortSettings, UntouchedUartsAre57600EightNoneOne) {
  TestMachine tm;
  SetSettings(0, {5, 1, 0, 1});
  SetSettings(1, {8, 4, 2, 1});
  CaptureAllPortSettings();
  EXPECT_EQ(SettingsOf(0), (Indices{1, 0, 3, 0}));
  EXPECT_EQ(SettingsOf(1), (Indices{1, 0, 3, 0}));
}

TEST(CaptureAllPortSettings, PortWithoutUartKeepsItsSettings) {
  TestMachineOptions options;
  options.config.com_present[1] = false;
  TestMachine tm(options);
  // Base address 0 marks a port without a UART. The checks below mean nothing unless the option
  // really removed COM2.
  ASSERT_EQ(reg::Base(1), 0);
  reg::Set(0, 384, 0x1A);
  CaptureAllPortSettings();
  EXPECT_EQ(SettingsOf(0), (Indices{9, 2, 2, 0}));
  EXPECT_EQ(SettingsOf(1), (Indices{1, 0, 3, 0}));
  EXPECT_EQ(ReadUartBaud(1), 0);
}

TEST(ApplyLineSettings, SlowRateIsSetAndOpenPortKeepsIt) {
  TestMachine tm;
  EXPECT_EQ(ApplyLineSettings(0, 300, 0, 8, 1), 0);
  EXPECT_EQ(reg::Divisor(0), 384);
  EXPECT_EQ(reg::Lcr(0), 0x03);
  EXPECT_EQ(tm.Peer(0).Framing().divisor, 384);

  // Mind the two conventions: OpenPort counts ports from 1 and takes data bits before parity,
  // while ApplyLineSettings counts from 0 and takes parity first. Both calls here concern COM1,
  // which is Peer(0).
  EXPECT_EQ(OpenPort(1, 300, 8, 0, 1), kPortOk);
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_EQ(reg::Divisor(0), 384);
  EXPECT_EQ(tm.Peer(0).Framing().divisor, 384);
}

// The divisor is programmed before the frame is checked. A refused frame thus leaves 9600 baud
// (divisor 12) in the UART next to the old LCR 0x1A, and callers cannot take an error to mean that
// nothing changed.
TEST(ApplyLineSettings, RefusedFrameKeepsTheNewDivisorAndTheOldLcr) {
  TestMachine tm;
  struct {
    int16_t parity, dataBits, stopBits;
    int16_t result;
  } const cases[] = {
      {5, 8, 1, kBadParity},
      {-1, 8, 1, kBadParity},
      {0, 9, 1, kBadDataBits},
      {0, 4, 1, kBadDataBits},
      {0, 8, 3, kBadStopBits},
      {0, 8, 0, kBadStopBits},
  };
  for (const auto& c : cases) {
    // Set anew in each round; otherwise divisor 12 from the round before would satisfy the check
    // even if this call had written nothing.
    reg::Set(1, 2, 0x1A);
    EXPECT_EQ(ApplyLineSettings(1, 9600, c.parity, c.dataBits, c.stopBits), c.result)
        << "parity " << c.parity << " data " << c.dataBits << " stop " << c.stopBits;
    EXPECT_EQ(reg::Divisor(1), 12);
    EXPECT_EQ(reg::Lcr(1), 0x1A);
  }
}

// Rate, data bits and stop bits are passed as plain values, parity as its table index. Example:
// 2400 baud gives 115200 / 2400 = 48, and space parity (0x38), two stop bits (0x04) and 5 data
// bits (0x00) make LCR 0x3C.
TEST(ApplyLineSettings, FramesOfTheTable) {
  TestMachine tm;
  struct {
    int32_t baud;
    int16_t parity, dataBits, stopBits;
    uint16_t divisor;
    uint8_t lcr;
  } const cases[] = {
      {115200, 0, 8, 1, 1, 0x03}, {57600, 2, 7, 1, 2, 0x1A},   {19200, 1, 5, 2, 6, 0x0C},
      {2400, 4, 5, 2, 48, 0x3C},  {1200, 3, 6, 1, 96, 0x29},  {600, 0, 8, 2, 192, 0x07},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyLineSettings(0, c.baud, c.parity, c.dataBits, c.stopBits), 0);
    EXPECT_EQ(reg::Divisor(0), c.divisor) << c.baud;
    EXPECT_EQ(reg::Lcr(0), c.lcr) << c.baud;
  }
}

// In contrast to a refused frame, a refused index must not even change the divisor. The change
// counters are compared too, because registers that were altered and then restored would look
// untouched.
TEST(ApplyLineSettings, BadIndexTouchesNothing) {
  TestMachine tm;
  reg::Set(0, 12, 0x1A);
  reg::Set(1, 6, 0x0B);
  const int changes0 = tm.Peer(0).FramingChanges();
  const int changes1 = tm.Peer(1).FramingChanges();
  for (int16_t bad : {int16_t{2}, int16_t{-1}, int16_t{3}}) {
    EXPECT_EQ(ApplyLineSettings(bad, 9600, 0, 8, 1), -1);
  }
  EXPECT_EQ(tm.Peer(0).FramingChanges(), changes0);
  EXPECT_EQ(tm.Peer(1).FramingChanges(), changes1);
  EXPECT_EQ(reg::Divisor(0), 12);
  EXPECT_EQ(reg::Lcr(0), 0x1A);
  EXPECT_EQ(reg::Divisor(1), 6);
  EXPECT_EQ(reg::Lcr(1), 0x0B);
}

// With base 0 the register addresses would come out as 0 to 5, so the refusal has to come before
// any port access.
TEST(ApplyLineSettings, PortWithoutUartIsRefusedWithoutIo) {
  TestMachineOptions options;
  options.config.com_present[1] = false;
  TestMachine tm(options);
  reg::Set(0, 12, 0x1A);
  EXPECT_EQ(ApplyLineSettings(1, 9600, 0, 8, 1), -1);
  EXPECT_EQ(WriteUartBaud(1, 9600), -1);
  // Nothing reached I/O addresses 0..5: COM1 is untouched too.
  EXPECT_EQ(reg::Divisor(0), 12);
  EXPECT_EQ(reg::Lcr(0), 0x1A);
}

// 230400 lies above the 115200 base rate, so the integer division would give divisor 0, and rate 0
// cannot be divided by at all. The closing 4800 (divisor 24) shows that a valid call still works
// after the refusals.
TEST(WriteUartBaud, RefusesIndicesAndRatesItCannotProgram) {
  TestMachine tm;
  reg::Set(0, 12, 0x03);
  EXPECT_EQ(WriteUartBaud(4, 9600), -1);
  EXPECT_EQ(WriteUartBaud(-1, 9600), -1);
  // COM3 and COM4 are listed as absent on this PC.
  EXPECT_EQ(WriteUartBaud(2, 9600), -1);
  EXPECT_EQ(WriteUartBaud(0, 0), -1);
  EXPECT_EQ(WriteUartBaud(0, 230400), -1);
  EXPECT_EQ(reg::Divisor(0), 12);
  EXPECT_EQ(WriteUartBaud(0, 4800), 0);
  EXPECT_EQ(reg::Divisor(0), 24);
}

// Data is sent on both sides of the change: "ab" before it and "cd" after it. All four characters
// must arrive in order, so changing the settings may neither drop what was already received nor
// leave reception switched off.
TEST(ApplyLineSettings, OpenPortKeepsReceivingWithTheNewSettings) {
  TestMachine tm;
  ASSERT_EQ(OpenPort(1, 57600, 8, 0, 1), 0);
  tm.Peer(0).Send("ab");
  EXPECT_EQ(ApplyLineSettings(0, 9600, 2, 7, 1), 0);
  tm.Peer(0).Send("cd");

  std::string received;
  // The limit of 1000 rounds turns a lost character into a failed comparison instead of an endless
  // wait.
  for (int tries = 0; tries < 1000 && received.size() < 4; ++tries) {
    if (CharReady(1)) {
      received += static_cast<char>(ReceiveChar(1));
    } else {
      Halt();  // idle, as the program is: a halted machine takes what the line has
    }
  }
  EXPECT_EQ(received, "abcd");
  EXPECT_TRUE(PortIsOpen(1));
  EXPECT_EQ(reg::Ier(0), 0x01) << "the driver's receive interrupt is back on";
  EXPECT_EQ(tm.Peer(0).Framing().divisor, 12);
  EXPECT_EQ(tm.Peer(0).Framing().data_bits, 7);
  EXPECT_EQ(tm.Peer(0).Framing().parity, Parity::kEven);
  ClosePort(1);
}

}  // namespace
