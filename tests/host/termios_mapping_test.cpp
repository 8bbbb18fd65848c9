// The UART's framing as tty settings: computed flags for every word length,
// parity and stop bit setting, and standard and arbitrary rates.
#include "host/lines/posix/termios_mapping.h"

#include <gtest/gtest.h>
#include <termios.h>

#include "tests/support/case_name.h"
#include "tests/support/line_framing.h"

#ifndef CMSPAR
// An octal value, bit 30, used only where termios.h does not give the name; the mark and space
// rows below need it.
#define CMSPAR 010000000000
#endif

namespace {

// One row: the framing that goes in, and the tty flags and rate that must come out.
struct FramingCase {
  LineFraming framing;
  uint32_t csize;
  uint32_t parity_bits;  // of PARENB | PARODD | CMSPAR
  bool two_stop;
  uint32_t speed_code;   // CBAUD bits
  uint32_t baud;
};

class FramingToFlags : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingToFlags, SetsSizeParityStopAndSpeed) {
  const FramingCase& c = GetParam();
  TtyFlags current;
  // The starting flags differ on purpose from what a raw line needs, so a bit that is merely left
  // alone shows up. PARENB, for one, would fail every kNone row if it were not cleared, while
  // HUPCL must survive.
  current.cflag = HUPCL | CRTSCTS | B9600 | CS8 | PARENB;
  current.lflag = ECHO | ICANON | ISIG;
  current.iflag = ICRNL | IXON;
  current.oflag = OPOST;
  TtyFlags t = FlagsForFraming(c.framing, current);
  EXPECT_EQ(t.cflag & CSIZE, c.csize);
  EXPECT_EQ(t.cflag & (PARENB | PARODD | CMSPAR), c.parity_bits);
  EXPECT_EQ((t.cflag & CSTOPB) != 0, c.two_stop);
  EXPECT_EQ(t.cflag & CBAUD, c.speed_code);
  // The rate is also given as a plain number, for standard codes as well as for kBother, where the
  // code alone does not tell the speed.
  EXPECT_EQ(t.ospeed, c.baud);
  EXPECT_EQ(t.ispeed, c.baud);
  // Always raw, receiver on, modem status ignored, no flow control; other
  // cflag bits kept.
  EXPECT_EQ(t.lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(t.oflag & OPOST, 0u);
  EXPECT_EQ(t.cflag & CRTSCTS, 0u);
  EXPECT_NE(t.cflag & CREAD, 0u);
  EXPECT_NE(t.cflag & CLOCAL, 0u);
  EXPECT_NE(t.cflag & HUPCL, 0u);
  // And back: the tty's settings read as the same framing.
  auto back = FramingFromFlags(t);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data_bits, c.framing.data_bits);
  EXPECT_EQ(back->parity, c.framing.parity);
  EXPECT_EQ(back->stop_bits, c.framing.stop_bits);
  // The divisor survives a rounded rate: 115200 / 7 gives 16457, and 115200 / 16457 is just over
  // 7, which reads back as 7.
  EXPECT_EQ(back->divisor, c.framing.divisor);
}

// The first argument of Framing divides 115200, so 12 gives 9600 and 96 gives 1200. Mark and space
// both set CMSPAR, and PARODD tells them apart: set for mark, clear for space.
INSTANTIATE_TEST_SUITE_P(
    Framings, FramingToFlags,
    ::testing::Values(
        FramingCase{Framing(2, 8, Parity::kNone, 1), CS8, 0, false, B57600, 57600},
        FramingCase{Framing(1, 8, Parity::kNone, 1), CS8, 0, false, B115200, 115200},
        FramingCase{Framing(12, 7, Parity::kEven, 1), CS7, PARENB, false, B9600, 9600},
        FramingCase{Framing(96, 7, Parity::kOdd, 2), CS7, PARENB | PARODD, true, B1200, 1200},
        FramingCase{Framing(384, 5, Parity::kSpace, 2), CS5, PARENB | CMSPAR, true, B300, 300},
        FramingCase{Framing(192, 6, Parity::kMark, 1), CS6, PARENB | PARODD | CMSPAR, false, B600, 600},
        // 115200 / 7 = 16457 baud has no standard code: the arbitrary rate.
        FramingCase{Framing(7, 8, Parity::kNone, 1), CS8, 0, false, kBother, 16457},
        FramingCase{Framing(5, 8, Parity::kEven, 2), CS8, PARENB, true, kBother, 23040}),
                         [](const auto& p) {
                           const LineFraming& f = p.param.framing;
                           // The parity letter is picked by the enum's numeric value, so the order
                           // of Parity has to match the string. The rates differ from row to row,
                           // which keeps the names unique, as gtest requires.
                           return "Baud" + std::to_string(p.param.baud) + "_" + std::to_string(f.data_bits) +
                                  "NOEMS"[static_cast<int>(f.parity)] + std::to_string(f.stop_bits);
                         });

TEST(FramingFromFlags, TakesOverATtysCurrentSettings) {
  TtyFlags t;
  // Only cflag is filled in, so the divisor has to come from the speed code: 115200 / 19200 = 6.
  t.cflag = B19200 | CS7 | PARENB | CSTOPB;
  auto f = FramingFromFlags(t);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->divisor, 6);
  EXPECT_EQ(f->data_bits, 7);
  EXPECT_EQ(f->parity, Parity::kEven);
  EXPECT_EQ(f->stop_bits, 2);
}

TEST(FramingFromFlags, RatesAboveTheUartsClockTakeTheFastestDivisor) {
  TtyFlags t;
  // 115200 / 921600 is 0.125, which would round to 0; the result is held at 1 instead.
  t.cflag = B921600 | CS8;
  EXPECT_EQ(FramingFromFlags(t)->divisor, 1);
  t.cflag = kBother | CS8;
  // With kBother the rate is read from ospeed. 115200 / 250000 is about 0.46, so this too would
  // round to 0 without the lower limit.
  t.ospeed = 250000;
  EXPECT_EQ(FramingFromFlags(t)->divisor, 1);
  t.ospeed = 10000;  // 11.52 rounds to 12
  EXPECT_EQ(FramingFromFlags(t)->divisor, 12);
}

TEST(FramingFromFlags, HungUpSpeedGivesNothing) {
  TtyFlags t;
  // B0 is the termios code for hanging up, not a rate, so no divisor can be worked out and the
  // result is empty.
  t.cflag = B0 | CS8;
  EXPECT_FALSE(FramingFromFlags(t));
}

TEST(FlagsForFraming, NoClockIsTheSlowestRateNotZero) {
  // A divisor of 0 has no quotient, so the mapping must choose a rate itself: 50 baud, the lowest
  // standard one.
  TtyFlags t = FlagsForFraming(Framing(0, 8, Parity::kNone, 1), TtyFlags{});
  EXPECT_NE(t.cflag & CBAUD, static_cast<uint32_t>(B0));  // B0 would hang the line up
  EXPECT_EQ(t.ospeed, 50u);
}

}  // namespace
