#include "serial/line_settings.h"

#include "platform/serial_hw.h"
#include "serial/port_driver.h"

namespace {

// UART register offsets and LCR fields (8250/16550 layout).
constexpr uint16_t kIer = 1;
constexpr uint16_t kLcr = 3;
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLcrParityField = 0x38;
constexpr uint8_t kLcrStopBit = 0x04;
constexpr uint8_t kLcrWordLength = 0x03;
constexpr int32_t kUartClock = 115200;  // baud at divisor 1

// The BIOS lists four COM ports; the terminal only ever uses the first two.
constexpr int16_t kBiosComPorts = 4;
constexpr int16_t kTerminalPorts = 2;

bool IsTerminalPort(int16_t port) { return port >= 0 && port < kTerminalPorts; }

// Read at every call: the driver's copy is not used here.
uint16_t BiosBase(int16_t port) {
  return BiosDataWord(static_cast<uint16_t>(kBiosComBase + 2 * port));
}

// The saved IER and LCR while the divisor latch is visible. The UART's own
// interrupts are held off (IER 0) so the port's handler never reads the
// divisor latch as data; processor interrupts stay enabled.
struct DivisorLatchWindow {
  explicit DivisorLatchWindow(uint16_t base_port) : base(base_port) {
    savedIer = InPort(static_cast<uint16_t>(base + kIer));
    OutPort(static_cast<uint16_t>(base + kIer), 0);
    savedLcr = InPort(static_cast<uint16_t>(base + kLcr));
    OutPort(static_cast<uint16_t>(base + kLcr), static_cast<uint8_t>(savedLcr | kLcrDlab));
  }
  ~DivisorLatchWindow() {
    OutPort(static_cast<uint16_t>(base + kLcr), savedLcr);
    OutPort(static_cast<uint16_t>(base + kIer), savedIer);
  }
  DivisorLatchWindow(const DivisorLatchWindow&) = delete;
  DivisorLatchWindow& operator=(const DivisorLatchWindow&) = delete;

  uint16_t base;
  uint8_t savedIer = 0;
  uint8_t savedLcr = 0;
};

// The LCR parity field (bits 3..5) as a ParityIndex. With the parity-enable
// bit clear (fields 2, 4 and 6) the UART sends no parity bit, whatever bits 4
// and 5 say, so those read as "none".
int16_t ParityIndexOfField(int16_t field) {
  switch (field) {
    case 1: return 1;  // odd
    case 3: return 2;  // even
    case 5: return 3;  // mark
    case 7: return 4;  // space
    default: return 0;
  }
}

}  // namespace

int32_t ReadUartBaud(int16_t port) {
  if (!IsTerminalPort(port)) return 0;
  const uint16_t base = BiosBase(port);
  if (base == 0) return 0;  // no UART: I/O addresses 0..5 belong to others
  uint16_t divisor = 0;
  {
    DivisorLatchWindow latch(base);
    divisor = InPortWord(base);
  }
  const int16_t signedDivisor = static_cast<int16_t>(divisor);
  return signedDivisor > 0 ? kUartClock / signedDivisor : 0;
}

int16_t WriteUartBaud(int16_t port, int32_t baud) {
  if (port < 0 || port >= kBiosComPorts) return -1;
  // A rate of 0 would divide by zero and one above the clock would stop it.
  if (baud <= 0 || baud > kUartClock) return -1;
  const uint16_t base = BiosBase(port);
  if (base == 0) return -1;
  DivisorLatchWindow latch(base);
  OutPortWord(base, static_cast<uint16_t>(kUartClock / baud));
  return 0;
}

int16_t ApplyLineSettings(int16_t port, int32_t baud, int16_t parity, int16_t dataBits,
                          int16_t stopBits) {
  if (!IsTerminalPort(port)) return -1;
  if (WriteUartBaud(port, baud) != 0) return -1;
  // A refused frame leaves the new divisor in place and the LCR as it was.
  const int16_t composed = ComposeLineControl(dataBits, parity, stopBits);
  if (composed != 0) return composed;
  OutPort(static_cast<uint16_t>(BiosBase(port) + kLcr), PendingLineControl());
  return 0;
}

int16_t ReadUartLine(int16_t port, int32_t* baud, int16_t* parityField,
                     int16_t* wordLengthCode, int16_t* stopCode) {
  if (!IsTerminalPort(port)) return -1;
  const uint16_t base = BiosBase(port);
  if (base == 0) return -1;
  const int32_t rate = ReadUartBaud(port);
  const uint8_t lcr = InPort(static_cast<uint16_t>(base + kLcr));
  if (baud) *baud = rate;
  if (parityField) *parityField = static_cast<int16_t>((lcr & kLcrParityField) >> 3);
  if (wordLengthCode) *wordLengthCode = static_cast<int16_t>(lcr & kLcrWordLength);
  if (stopCode) *stopCode = static_cast<int16_t>((lcr & kLcrStopBit) >> 2);
  return 0;
}

void CapturePortSettings(int16_t port) {
  if (!IsTerminalPort(port)) return;
  if (BiosBase(port) == 0) return;  // no UART: the settings stay as they are

  int32_t baud = 0;
  int16_t parityField = 0;
  int16_t wordLength = 0;
  int16_t stopCode = 0;
  if (ReadUartLine(port, &baud, &parityField, &wordLength, &stopCode) != 0) return;

  PortSettings.ParityIndex[port] = ParityIndexOfField(parityField);
  PortSettings.DataBitsIndex[port] = wordLength;  // 0..3 by construction
  PortSettings.StopBitsIndex[port] = stopCode;    // 0..1 by construction
  // A rate outside the table (110 baud, a stopped clock) keeps BaudIndex.
  for (int16_t i = 0; i <= BaudLastIndex; ++i) {
    if (BaudRates[i] == baud) {
      PortSettings.BaudIndex[port] = i;
      break;
    }
  }
}

void CaptureAllPortSettings() {
  CapturePortSettings(0);
  CapturePortSettings(1);
}
