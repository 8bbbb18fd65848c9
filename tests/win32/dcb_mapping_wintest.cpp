// The DCB a COM line hands SetCommState for the UART's framing and modem
// lines (a pty under wine cannot show DTR, RTS, parity or data bits, so
// they are checked here on the values themselves).
#include <gtest/gtest.h>

#include "host/lines/win32/dcb_mapping.h"
#include "tests/support/line_framing.h"

namespace {

// What a port might report before we touch it: hardware flow control on.
DCB PortDefaults() {
  // The zeroed DCB means no parity, one stop bit and fBinary off. The flow control, error and
  // handshake fields are then set to the opposite of what the tests expect, so a mapping that
  // forgets to write one of them fails.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = TRUE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fErrorChar = TRUE;
  dcb.fAbortOnError = TRUE;
  return dcb;
}

// The first number of a Framing is the UART's divisor of 115200, and baud is the rate it must
// become: 2 gives 57600, 12 gives 9600 and 384 gives 300.
struct FramingCase {
  LineFraming framing;
  DWORD baud;
  BYTE byte_size, parity, stop_bits;
  bool parity_on;
};

TEST(DcbMappingTest, FramingSetsRateWordParityAndStopBits) {
  // Each parity appears once with the fParity flag that goes with it, and only kNone leaves the
  // flag off. In the last row two stop bits on a five-bit word become ONE5STOPBITS, since the UART
  // sends one and a half there.
  const FramingCase cases[] = {
      {Framing(2, 8, Parity::kNone, 1), 57600, 8, NOPARITY, ONESTOPBIT, false},
      {Framing(1, 7, Parity::kEven, 1), 115200, 7, EVENPARITY, ONESTOPBIT, true},
      {Framing(12, 8, Parity::kOdd, 2), 9600, 8, ODDPARITY, TWOSTOPBITS, true},
      {Framing(384, 6, Parity::kMark, 1), 300, 6, MARKPARITY, ONESTOPBIT, true},
      {Framing(48, 7, Parity::kSpace, 2), 2400, 7, SPACEPARITY, TWOSTOPBITS, true},
      {Framing(3, 5, Parity::kNone, 2), 38400, 5, NOPARITY, ONE5STOPBITS, false},
  };
  for (const auto& c : cases) {
    const DCB dcb = DcbForFraming(PortDefaults(), c.framing);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.ByteSize, c.byte_size) << c.baud;
    EXPECT_EQ(dcb.Parity, c.parity) << c.baud;
    EXPECT_EQ(dcb.StopBits, c.stop_bits) << c.baud;
    EXPECT_EQ(dcb.fParity != 0, c.parity_on) << c.baud;
  }
}

TEST(DcbMappingTest, TheLineIsRawWithoutFlowControl) {
  const DCB dcb = DcbForFraming(PortDefaults(), Framing(2, 8, Parity::kNone, 1));
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fErrorChar);
  EXPECT_FALSE(dcb.fNull);
  EXPECT_FALSE(dcb.fAbortOnError);
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
}

// Divisor 0 has no rate and cannot be divided by, so the 9600 already in the DCB stays.
TEST(DcbMappingTest, NoClockKeepsThePortsRate) {
  EXPECT_EQ(DcbForFraming(PortDefaults(), Framing(0, 8, Parity::kNone, 1)).BaudRate, 9600u);
}

// Both lines start as HANDSHAKE, so each of the four combinations has to replace both fields.
// DcbForFraming must then pass them through, or a later change of rate would move DTR or RTS.
TEST(DcbMappingTest, ModemLinesFollowTheUartAndStayHeldInTheDcb) {
  struct {
    bool dtr, rts;
    DWORD dtr_control, rts_control;
  } cases[] = {{true, true, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
               {true, false, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
               {false, true, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
               {false, false, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE}};
  for (const auto& c : cases) {
    const DCB dcb = DcbForModemLines(PortDefaults(), c.dtr, c.rts);
    EXPECT_EQ(dcb.fDtrControl, c.dtr_control) << c.dtr << c.rts;
    EXPECT_EQ(dcb.fRtsControl, c.rts_control) << c.dtr << c.rts;
    // Framing changes later keep them.
    const DCB framed = DcbForFraming(dcb, Framing(1, 8, Parity::kNone, 1));
    EXPECT_EQ(framed.fDtrControl, c.dtr_control);
    EXPECT_EQ(framed.fRtsControl, c.rts_control);
  }
}

// The reverse mapping: 115200 / 19200 is divisor 6. For 230400 the whole-number division would
// give 0, which means no clock, so the result is held at 1. fParity is still off in this DCB, so
// the parity must be read from the Parity field alone.
TEST(DcbMappingTest, ThePortsSettingsBecomeTheUartsAtPowerOn) {
  DCB dcb = PortDefaults();
  dcb.BaudRate = 19200;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  EXPECT_EQ(FramingOfDcb(dcb), Framing(6, 7, Parity::kEven, 2));
  dcb.BaudRate = 230400;  // beyond the UART: its top rate
  dcb.Parity = SPACEPARITY;
  dcb.StopBits = ONESTOPBIT;
  EXPECT_EQ(FramingOfDcb(dcb), Framing(1, 7, Parity::kSpace, 1));
  // There and back must lose nothing. The second framing is the delicate one: its two stop bits on
  // five data bits travel as ONE5STOPBITS and must return as 2.
  for (const auto& f : {Framing(2, 8, Parity::kNone, 1), Framing(384, 5, Parity::kMark, 2),
                        Framing(12, 6, Parity::kOdd, 1)}) {
    EXPECT_EQ(FramingOfDcb(DcbForFraming(PortDefaults(), f)), f);
  }
}

}  // namespace
