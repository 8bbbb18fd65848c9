// The UART driver: open and close with the registers saved and restored, one
// interrupt handler per port, and the rings between handler and foreground.
#include "serial/port_driver.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial_hw.h"
#include "platform/text_screen.h"

PortSettingsTable PortSettings = {
    {1, 1},  // 57600
    {0, 0},  // no parity
    {3, 3},  // 8 data bits
    {0, 0},  // 1 stop bit
};

const int32_t BaudRates[10] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
const int16_t BaudLastIndex = 9;
const char* const ParityText[5] = {"N", "O", "E", "M", "S"};
const int16_t DataBitsValues[4] = {5, 6, 7, 8};
const char* const DataBitsText[4] = {"5", "6", "7", "8"};
const int16_t StopBitsValues[2] = {1, 2};
const char* const StopBitsText[2] = {"1", "2"};

namespace {

// UART register offsets from the base address.
constexpr uint16_t kRbrThr = 0;  // divisor low while DLAB is set
constexpr uint16_t kIer = 1;     // divisor high while DLAB is set
constexpr uint16_t kIirFcr = 2;
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = 5;

constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kFcrFifoOnTrigger8 = 0x81;
constexpr uint8_t kIerReceive = 0x01;
constexpr uint8_t kIerReceiveTransmit = 0x03;
constexpr uint8_t kMcrDtrRtsOut2 = 0x0B;

// Interrupt identification, IIR bits 0..2.
constexpr uint8_t kIirMask = 0x07;
constexpr uint8_t kIirTransmitEmpty = 2;
constexpr uint8_t kIirReceivedData = 4;  // also the FIFO character time-out
constexpr uint8_t kIirLineStatus = 6;

constexpr uint16_t kRxRingSize = 4096;
constexpr uint16_t kTxRingSize = 1024;
constexpr uint16_t kRxMask = kRxRingSize - 1;
constexpr uint16_t kTxMask = kTxRingSize - 1;
constexpr int kTxBurst = 16;  // depth of the 16550 transmit FIFO
// The board hears of room the foreground freed once a FIFO load more fits.
constexpr uint16_t kRoomStep = 16;

struct PortState {
  uint16_t base;
  uint8_t rxRing[kRxRingSize];
  uint16_t rxWrite;  // handler only
  uint16_t rxRead;   // foreground only
  uint16_t toldRoom;  // the ring's room as the board last heard it
  uint8_t txRing[kTxRingSize];
  uint16_t txWrite;  // foreground only
  uint16_t txRead;   // handler only
  FarPtr savedVector;  // non-zero exactly while open
  uint8_t savedDivisorLow;
  uint8_t savedDivisorHigh;
  uint8_t savedLcr;
  uint8_t savedIer;
};

struct PortWiring {
  uint16_t biosOffset;
  uint8_t vector;
  uint8_t picBit;
};

constexpr PortWiring kWiring[2] = {
    {kBiosComBase + 0, 0x0C, 0x10},  // COM1: IRQ 4
    {kBiosComBase + 2, 0x0B, 0x08},  // COM2: IRQ 3
};

PortState Ports[2];

uint8_t PendingDivLow;
uint8_t PendingDivHigh;
uint8_t PendingLcr;

bool ValidPort(int16_t iPort) { return iPort == 1 || iPort == 2; }

// The board moves no more from a line than the ring can take, so a line
// that delivers faster than the program reads is held back instead of
// losing bytes here: it hears the ring's room after every store of the
// handler and after the foreground freed a FIFO load.
uint16_t RingRoom(const PortState& p) { return (p.rxRead - p.rxWrite - 1) & kRxMask; }

void TellRoom(PortState& p) {
  p.toldRoom = RingRoom(p);
  SetReceiveRoom(p.base, p.toldRoom);
}

void TellRoomFreed(PortState& p) {
  if (RingRoom(p) >= p.toldRoom + kRoomStep) TellRoom(p);
}

void ServeReceive(PortState& p) {
  do {
    p.rxRing[p.rxWrite] = InPort(p.base + kRbrThr);
    p.rxWrite = (p.rxWrite + 1) & kRxMask;
    // Full: the byte just stored is not counted, the next one overwrites it.
    if (p.rxWrite == p.rxRead) p.rxWrite = (p.rxWrite - 1) & kRxMask;
  } while (InPort(p.base + kLsr) & kLsrDataReady);
  TellRoom(p);
}

void ServeTransmit(PortState& p) {
  if (p.txRead == p.txWrite) {
    OutPort(p.base + kIer, kIerReceive);
    return;
  }
  // The FIFO is empty when this interrupt is raised, so 16 bytes fit; they
  // go to THR with string output, in two pieces where the ring wraps.
  const int waiting = (p.txWrite - p.txRead) & kTxMask;
  const int burst = waiting < kTxBurst ? waiting : kTxBurst;
  const int first = burst < kTxRingSize - p.txRead ? burst : kTxRingSize - p.txRead;
  OutPortString(p.base + kRbrThr, p.txRing + p.txRead, first);
  if (burst > first) OutPortString(p.base + kRbrThr, p.txRing, burst - first);
  p.txRead = static_cast<uint16_t>((p.txRead + burst) & kTxMask);
  if (p.txRead == p.txWrite) OutPort(p.base + kIer, kIerReceive);
}

// Serves every pending cause of one UART, then one end of interrupt.
void ServePort(PortState& p) {
  for (;;) {
    const uint8_t cause = InPort(p.base + kIirFcr) & kIirMask;
    if (cause == kIirReceivedData) {
      ServeReceive(p);
    } else if (cause == kIirTransmitEmpty) {
      ServeTransmit(p);
    } else if (cause == kIirLineStatus) {
      (void)InPort(p.base + kLsr);
    } else {
      // Nothing pending (bit 0 set), or modem status, which is never
      // enabled and could only be cleared by reading MSR.
      break;
    }
  }
  OutPort(kPicCommand, kPicEoi);
}

void Com1Handler() { ServePort(Ports[0]); }
void Com2Handler() { ServePort(Ports[1]); }

constexpr InterruptHandler kHandlers[2] = {Com1Handler, Com2Handler};

PortState& StateOf(int16_t iPort) { return Ports[iPort - 1]; }

// DLAB off so that the write reaches IER; the idle transmitter then raises
// its interrupt at once and the handler starts draining the ring.
void StartTransmitter(PortState& p) {
  OutPort(p.base + kLcr, InPort(p.base + kLcr) & static_cast<uint8_t>(~kLcrDlab));
  OutPort(p.base + kIer, kIerReceiveTransmit);
}

}  // namespace

int16_t BaudDivisor(int32_t baud) {
  uint16_t divisor;
  switch (baud) {
    // 600 and 300 need the divisor latch's high byte (192 and 384).
    case 300: divisor = 384; break;
    case 600: divisor = 192; break;
    case 1200: divisor = 96; break;
    case 2400: divisor = 48; break;
    case 4800: divisor = 24; break;
    case 9600: divisor = 12; break;
    case 19200: divisor = 6; break;
    case 38400: divisor = 3; break;
    case 57600: divisor = 2; break;
    case 115200: divisor = 1; break;
    default: return kBadBaud;
  }
  PendingDivLow = static_cast<uint8_t>(divisor & 0xFF);
  PendingDivHigh = static_cast<uint8_t>(divisor >> 8);
  return kPortOk;
}

int16_t ComposeLineControl(int16_t dataBits, int16_t parity, int16_t stopBits) {
  static constexpr uint8_t kParityBits[5] = {0x00, 0x08, 0x18, 0x28, 0x38};
  if (dataBits < 5 || dataBits > 8) return kBadDataBits;
  if (parity < 0 || parity > 4) return kBadParity;
  if (stopBits != 1 && stopBits != 2) return kBadStopBits;
  PendingLcr = static_cast<uint8_t>((dataBits - 5) | kParityBits[parity] | (stopBits == 2 ? 0x04 : 0));
  return kPortOk;
}

uint8_t PendingDivisorLow() { return PendingDivLow; }
uint8_t PendingDivisorHigh() { return PendingDivHigh; }
uint8_t PendingLineControl() { return PendingLcr; }

bool PortIsOpen(int16_t iPort) { return ValidPort(iPort) && StateOf(iPort).savedVector != 0; }

int16_t TransmitWaiting(int16_t iPort) {
  if (!PortIsOpen(iPort)) return 0;
  const PortState& p = StateOf(iPort);
  return static_cast<int16_t>((p.txWrite - p.txRead) & kTxMask);
}

int16_t OpenPort(int16_t iPort, int32_t baud, int16_t dataBits, int16_t parity,
                 int16_t stopBits) {
  if (!ValidPort(iPort)) {
    StdPrintf("Error:PortError,(iPort=%d)", iPort);
    GetKeyNoEcho();
    return kBadPort;
  }
  const PortWiring& wiring = kWiring[iPort - 1];
  // No UART listed: I/O addresses 0..5 are not a UART, so touch nothing.
  if (BiosDataWord(wiring.biosOffset) == 0) return kNoUart;

  PortState& p = StateOf(iPort);
  if (p.savedVector != 0) ClosePort(iPort);
  p.base = BiosDataWord(wiring.biosOffset);

  if (BaudDivisor(baud) != kPortOk) return kBadBaud;
  const int16_t frame = ComposeLineControl(dataBits, parity, stopBits);
  if (frame != kPortOk) return frame;

  DisableInterrupts();
  p.savedLcr = InPort(p.base + kLcr);
  OutPort(p.base + kLcr, kLcrDlab);
  p.savedDivisorLow = InPort(p.base + kRbrThr);
  p.savedDivisorHigh = InPort(p.base + kIer);
  OutPort(p.base + kRbrThr, PendingDivLow);
  OutPort(p.base + kIer, PendingDivHigh);
  OutPort(p.base + kLcr, PendingLcr);
  p.savedIer = InPort(p.base + kIer);
  OutPort(p.base + kIirFcr, kFcrFifoOnTrigger8);
  OutPort(p.base + kIer, kIerReceive);
  OutPort(p.base + kMcr, kMcrDtrRtsOut2);
  p.txRead = 0;
  p.txWrite = 0;
  p.rxRead = 0;
  p.rxWrite = 0;
  TellRoom(p);
  p.savedVector = GetVector(wiring.vector);
  SetVector(wiring.vector, HandlerAddress(kHandlers[iPort - 1]));
  OutPort(kPicMask, InPort(kPicMask) & static_cast<uint8_t>(~wiring.picBit));
  EnableInterrupts();
  return kPortOk;
}

int16_t ClosePort(int16_t iPort) {
  if (!ValidPort(iPort)) return kBadPort;
  PortState& p = StateOf(iPort);
  if (p.savedVector == 0) return kPortOk;
  const PortWiring& wiring = kWiring[iPort - 1];

  DisableInterrupts();
  SetVector(wiring.vector, p.savedVector);
  p.savedVector = 0;
  OutPort(p.base + kLcr, kLcrDlab);
  OutPort(p.base + kRbrThr, p.savedDivisorLow);
  OutPort(p.base + kIer, p.savedDivisorHigh);
  OutPort(p.base + kLcr, p.savedLcr & static_cast<uint8_t>(~kLcrDlab));
  OutPort(p.base + kIer, p.savedIer);
  OutPort(kPicMask, InPort(kPicMask) | wiring.picBit);
  EnableInterrupts();
  return kPortOk;
}

int16_t SendChar(int16_t iPort, uint8_t byte) {
  if (!ValidPort(iPort)) return kBadPort;
  PortState& p = StateOf(iPort);
  // A closed port has no handler to drain the ring and perhaps no UART.
  if (p.savedVector == 0) return kPortClosed;

  bool stored = false;
  int32_t tries = SendTries;
  do {
    DisableInterrupts();
    const uint16_t next = (p.txWrite + 1) & kTxMask;
    if (next != p.txRead) {
      p.txRing[p.txWrite] = byte;
      p.txWrite = next;
      stored = true;
    }
    EnableInterrupts();
    --tries;
  } while (!stored && tries > 0);
  if (!stored) return kTxRingFull;
  StartTransmitter(p);
  return kPortOk;
}

int16_t SendBytes(int16_t iPort, const uint8_t* data, int16_t count) {
  if (!ValidPort(iPort)) return kBadPort;
  PortState& p = StateOf(iPort);
  if (p.savedVector == 0) return kPortClosed;

  int queued = 0;
  int32_t tries = SendTries;
  while (queued < count) {
    DisableInterrupts();
    // As many as there is room for, copied in up to two pieces (the ring
    // may wrap); one slot always stays free, as for SendChar.
    const int room = (p.txRead - p.txWrite - 1) & kTxMask;
    const int taken = room < count - queued ? room : count - queued;
    const int first = taken < kTxRingSize - p.txWrite ? taken : kTxRingSize - p.txWrite;
    if (taken > 0) {
      std::memcpy(p.txRing + p.txWrite, data + queued, static_cast<size_t>(first));
      std::memcpy(p.txRing, data + queued + first, static_cast<size_t>(taken - first));
      p.txWrite = static_cast<uint16_t>((p.txWrite + taken) & kTxMask);
    }
    EnableInterrupts();
    if (taken > 0) {
      queued += taken;
      // Every byte gets SendTries attempts of its own, as with SendChar.
      tries = SendTries;
      StartTransmitter(p);
    } else if (--tries <= 0) {
      return kTxRingFull;
    }
  }
  return kPortOk;
}

int16_t ReceiveChar(int16_t iPort) {
  if (!ValidPort(iPort)) return kBadPort;
  PortState& p = StateOf(iPort);
  while (p.rxWrite == p.rxRead) {
    // Nothing can ever arrive on a closed port: do not wait forever.
    if (p.savedVector == 0) return kPortClosed;
    Halt();
  }
  DisableInterrupts();
  const uint8_t byte = p.rxRing[p.rxRead];
  p.rxRead = (p.rxRead + 1) & kRxMask;
  TellRoomFreed(p);
  EnableInterrupts();
  return byte;
}

int16_t ReceiveWaiting(int16_t iPort, uint8_t* buffer, int16_t size) {
  if (!ValidPort(iPort)) return kBadPort;
  PortState& p = StateOf(iPort);
  DisableInterrupts();
  // What is waiting, at most `size`, copied in up to two pieces (the ring
  // may wrap).
  const int waiting = (p.rxWrite - p.rxRead) & kRxMask;
  const int taken = size < waiting ? (size > 0 ? size : 0) : waiting;
  const int first = taken < kRxRingSize - p.rxRead ? taken : kRxRingSize - p.rxRead;
  if (taken > 0) {
    std::memcpy(buffer, p.rxRing + p.rxRead, static_cast<size_t>(first));
    std::memcpy(buffer + first, p.rxRing, static_cast<size_t>(taken - first));
  }
  p.rxRead = static_cast<uint16_t>((p.rxRead + taken) & kRxMask);
  if (taken > 0) TellRoomFreed(p);
  EnableInterrupts();
  return static_cast<int16_t>(taken);
}

int16_t CharReady(int16_t iPort) {
  if (!ValidPort(iPort)) return kBadPort;
  const PortState& p = StateOf(iPort);
  // The number of unread bytes, so a ring whose write index has wrapped below
  // the read index never reads as negative (that is, as an error).
  return static_cast<int16_t>((p.rxWrite - p.rxRead) & kRxMask);
}
