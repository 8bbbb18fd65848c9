/*
 * Translates between the UART's line settings and a DCB, working on copies and touching no port.
 * Both functions that build a DCB also make it raw, so no later change can bring flow control
 * back. Framing leaves the DTR and RTS fields as they were in the base.
 */
#include "host/lines/win32/dcb_mapping.h"

namespace {

BYTE ParityCode(Parity parity) {
  switch (parity) {
    case Parity::kOdd: return ODDPARITY;
    case Parity::kEven: return EVENPARITY;
    case Parity::kMark: return MARKPARITY;
    case Parity::kSpace: return SPACEPARITY;
    case Parity::kNone: break;
  }
  return NOPARITY;
}

void MakeRaw(DCB* dcb) {
  dcb->DCBlength = sizeof(DCB);
  dcb->fBinary = TRUE;
  dcb->fOutxCtsFlow = FALSE;
  dcb->fOutxDsrFlow = FALSE;
  dcb->fDsrSensitivity = FALSE;
  dcb->fTXContinueOnXoff = TRUE;
  dcb->fOutX = FALSE;
  dcb->fInX = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
  // If this were on, a line error would stop all reads and writes until ClearCommError is called.
  dcb->fAbortOnError = FALSE;
}

}  // namespace

DCB DcbForFraming(const DCB& base, const LineFraming& framing) {
  DCB dcb = base;
  MakeRaw(&dcb);
  // A rate of 0 keeps the base's own.
  if (framing.Baud() != 0) dcb.BaudRate = framing.Baud();
  dcb.ByteSize = static_cast<BYTE>(framing.data_bits < 5 ? 5 : framing.data_bits > 8 ? 8 : framing.data_bits);
  dcb.Parity = ParityCode(framing.parity);
  dcb.fParity = framing.parity != Parity::kNone;
  // With 5 data bits the UART's second stop bit is one and a half.
  dcb.StopBits = framing.stop_bits < 2 ? ONESTOPBIT : dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  return dcb;
}

DCB DcbForModemLines(const DCB& base, bool dtr, bool rts) {
  DCB dcb = base;
  MakeRaw(&dcb);
  dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  return dcb;
}

LineFraming FramingOfDcb(const DCB& dcb) {
  LineFraming framing;
  const DWORD baud = dcb.BaudRate;
  // Also keeps a zero rate out of the division below.
  if (baud >= 115200 || baud == 0) {
    framing.divisor = 1;
  } else {
    // Adding half the rate rounds to the nearest divisor: 56000 gives 143200 / 56000 = 2, which is
    // 57600 baud.
    const DWORD divisor = (115200 + baud / 2) / baud;
    framing.divisor = static_cast<uint16_t>(divisor < 1 ? 1 : divisor > 0xFFFF ? 0xFFFF : divisor);
  }
  framing.data_bits = dcb.ByteSize < 5 ? 5 : dcb.ByteSize > 8 ? 8 : dcb.ByteSize;
  switch (dcb.Parity) {
    case ODDPARITY: framing.parity = Parity::kOdd; break;
    case EVENPARITY: framing.parity = Parity::kEven; break;
    case MARKPARITY: framing.parity = Parity::kMark; break;
    case SPACEPARITY: framing.parity = Parity::kSpace; break;
    default: framing.parity = Parity::kNone; break;
  }
  // One and a half stop bits count as 2, which DcbForFraming turns back into one and a half at 5
  // data bits.
  framing.stop_bits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
  return framing;
}
