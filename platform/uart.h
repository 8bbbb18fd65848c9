// Emulated 16550A UART: registers, FIFOs and interrupt identification, with
// no host behind it.
//
// Registers at base +0..+7 as on the 16550A: RBR/THR and the divisor latch
// low byte (DLAB), IER and the latch high byte (DLAB), IIR (read) / FCR
// (write), LCR, MCR, LSR, MSR and the scratch register. The receive and
// transmit FIFOs hold 16 bytes each; with FIFOs disabled (FCR bit 0 clear)
// both behave as one-byte holding registers, as on an 8250.
//
// Interrupt identification follows the 16550 priority order: line status
// (overrun with IER bit 2), then received data at the trigger level or a
// character time-out (IER bit 0), then THR empty (IER bit 1), then modem
// status (IER bit 3, never raised here: the modem inputs do not change).
// THR empty is pending when the transmit FIFO has emptied into the line, or
// when IER bit 1 goes from 0 to 1 while the FIFO is empty; an IIR read that
// reports it, or a THR write, clears it.
//
// Character time-out, made deterministic: it becomes pending when the
// receive FIFO holds bytes and a pull from the line found nothing more (the
// line has gone quiet), and it clears when RBR is read or a new byte comes.
//
// Device and line meet only in MoveBytes(), which the machine calls at
// interrupt points outside handlers: the transmit FIFO empties into the
// line as far as the line takes it, and the receiver asks the line for at
// most its free FIFO room, so a host line never overruns it. An overrun
// (LSR bit 1) comes only from ReceiveByte() into a full FIFO.
//
// The board's flow control: the driver may tell the board how much room its
// receive ring has left (SetReceiveRoom), and the receiver then asks the
// line for no more than the ring can still take once the FIFO's bytes are
// in it. What a line has beyond that stays with the line (in the kernel, the
// socket, the simulator), which holds its sender back; the wire is not
// touched (RTS stays as the program set it). Until a driver says, the room
// is unbounded.
//
// The IRQ output is a level; the board wires it through MCR OUT2 to the
// interrupt controller (the UART itself only reports both). Every change of
// state ends in Update(), which recomputes the IRQ level (the IIR is composed
// when read); only an RBR read or a THR write with the IRQ already low
// skips it, since either can only withdraw a cause.
//
// Not modelled: parity, framing and break errors, the modem inputs (MSR
// reads DCD, DSR and CTS asserted; in loopback the MCR outputs), timing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/serial_line.h"

namespace uart {
inline constexpr uint8_t kRbrThr = 0, kIer = 1, kIirFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                         kMsr = 6, kScr = 7;

inline constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerLineStatus = 0x04,
                         kIerModem = 0x08;

inline constexpr uint8_t kIirNone = 0x01, kIirLineStatus = 0x06, kIirRxData = 0x04,
                         kIirTimeout = 0x0C, kIirThre = 0x02, kIirModem = 0x00,
                         kIirFifoBits = 0xC0;

inline constexpr uint8_t kFcrEnable = 0x01, kFcrClearRx = 0x02, kFcrClearTx = 0x04;

inline constexpr uint8_t kLcrDlab = 0x80, kLcrBreak = 0x40;

inline constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08,
                         kMcrLoop = 0x10;

inline constexpr uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrThre = 0x20,
                         kLsrTemt = 0x40;

inline constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

inline constexpr int kFifoDepth = 16;
}  // namespace uart

// Everything a test wants to see of a UART, read without side effects.
struct UartRegisters {
  uint8_t ier = 0;
  uint8_t iir = 0;   // what an IIR read would report now
  uint8_t fcr = 0;   // last value written (bits 1 and 2 self-clear)
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t lsr = 0;
  uint8_t msr = 0;
  uint8_t scr = 0;
  uint16_t divisor = 0;
  int rx_count = 0;
  int tx_count = 0;
  bool thre_pending = false;
  bool timeout_pending = false;
  bool irq = false;  // the UART's interrupt output (before OUT2)

  friend bool operator==(const UartRegisters&, const UartRegisters&) = default;
};

class Uart {
 public:
  Uart() = default;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The line behind the UART (nullptr: sends into nothing, receives nothing).
  void AttachLine(SerialLine* line);
  SerialLine* Line() const { return line_; }
  // Power-on state, framing from the line's InitialFraming (57600 8N1 when
  // it has none). Done on first use when not called before.
  void PowerOn();

  // Register access at base + offset (0..7). RBR and LSR, which a receive
  // handler reads for every byte, are served inline.
  uint8_t Read(uint8_t offset) {
    if (powered_) {
      const uint8_t reg = offset & 7;
      if (reg == uart::kRbrThr && !(lcr_ & uart::kLcrDlab)) return ReadRbr();
      if (reg == uart::kLsr) return ReadLsr();
      if (reg == uart::kIirFcr) return ReadIir();
    }
    return ReadOther(offset);
  }
  // THR, which a transmit handler writes for every byte, is served inline.
  void Write(uint8_t offset, uint8_t value) {
    if (powered_ && (offset & 7) == uart::kRbrThr && !(lcr_ & uart::kLcrDlab)) {
      WriteThr(value);
      return;
    }
    WriteOther(offset, value);
  }
  // The same bytes written to one register one after another.
  void WriteString(uint8_t offset, const uint8_t* bytes, int count);

  // A byte arriving from the wire straight into the receiver; false (and
  // LSR overrun) when the FIFO was full and the byte is lost.
  bool ReceiveByte(uint8_t byte);
  // Moves bytes between the FIFOs and the line (the receiver only when
  // `receive`); true when any moved.
  bool MoveBytes(bool receive = true) {
    // The common case at an interrupt point, inline: nothing to send and
    // nothing that could come in.
    if (powered_ && tx_.count == 0 && (!receive || !line_)) return false;
    return MoveBytesNow(receive);
  }
  // The room left behind the receive FIFO (the driver's ring), as the
  // driver last reported it; kUnboundedRoom until it does.
  static constexpr int kUnboundedRoom = 1 << 30;
  void SetReceiveRoom(int room) { receive_room_ = room; }
  int ReceiveRoom() const { return receive_room_; }
  // Whether the receiver takes nothing from its line now (the room behind
  // the FIFO is used up, or the FIFO is full).
  bool HoldsBack() const { return ReceiveLimit() <= 0; }

  bool IrqOutput() const { return irq_; }
  bool Out2() const { return (mcr_ & uart::kMcrOut2) != 0; }
  // Called whenever IrqOutput() or Out2() changes.
  void OnIrqChange(std::function<void()> listener) {
    irq_listener_ = std::move(listener);
    irq_wire_ = nullptr;
  }
  // The same as a plain function with its context, for the board's wiring:
  // it is called twice per interrupt, so it is kept cheaper than the above.
  using IrqWire = void (*)(void* context);
  void WireIrq(IrqWire wire, void* context) {
    irq_listener_ = nullptr;
    irq_wire_ = wire;
    irq_wire_context_ = context;
  }

  // Called with every burst the receiver takes from the line (hosts that
  // wait for a controller's echo watch it); none by default.
  void WatchReceive(std::function<void(const uint8_t* data, size_t count)> watcher) {
    receive_watcher_ = std::move(watcher);
  }

  UartRegisters Snapshot() const;
  LineFraming Framing() const;
  // THR writes that found the transmit FIFO full (the bytes were lost).
  int TxDropped() const { return tx_dropped_; }

 private:
  struct Fifo {
    static constexpr unsigned kMask = uart::kFifoDepth - 1;
    static_assert((uart::kFifoDepth & kMask) == 0, "the FIFO depth is a power of two");
    uint8_t bytes[uart::kFifoDepth] = {};
    int head = 0;
    int count = 0;
    void Push(uint8_t b) {
      bytes[static_cast<unsigned>(head + count) & kMask] = b;
      ++count;
    }
    uint8_t Pop() {
      uint8_t b = bytes[head];
      head = static_cast<int>(static_cast<unsigned>(head + 1) & kMask);
      --count;
      return b;
    }
    // A burst at once (a FIFO load, a string output): `n` bytes in, with
    // room for them; all bytes out in order; the first `n` gone.
    void PushAll(const uint8_t* in, int n) {
      const int tail = static_cast<int>(static_cast<unsigned>(head + count) & kMask);
      const int first = std::min(n, uart::kFifoDepth - tail);
      std::memcpy(bytes + tail, in, static_cast<size_t>(first));
      if (n > first) std::memcpy(bytes, in + first, static_cast<size_t>(n - first));
      count += n;
    }
    void CopyOut(uint8_t* out) const {
      const int first = std::min(count, uart::kFifoDepth - head);
      std::memcpy(out, bytes + head, static_cast<size_t>(first));
      if (count > first) std::memcpy(out + first, bytes, static_cast<size_t>(count - first));
    }
    void Drop(int n) {
      head = static_cast<int>(static_cast<unsigned>(head + n) & kMask);
      count -= n;
    }
    void Clear() { head = count = 0; }
  };

  void EnsurePowered() {
    if (!powered_) PowerOn();
  }
  int Capacity() const { return FifoOn() ? uart::kFifoDepth : 1; }
  // Bytes the receiver may take from its line now.
  int ReceiveLimit() const {
    const int fifo_room = Capacity() - rx_.count;
    const int ring_room = receive_room_ - rx_.count;
    return fifo_room < ring_room ? fifo_room : ring_room;
  }
  bool FifoOn() const { return (fcr_ & uart::kFcrEnable) != 0; }
  int TriggerLevel() const {
    static constexpr int kLevels[4] = {1, 4, 8, 14};
    return kLevels[fcr_ >> 6];
  }
  uint8_t ComputeIir() const {
    uint8_t id = uart::kIirNone;
    const bool rx_ready = FifoOn() ? rx_.count >= TriggerLevel() : rx_.count > 0;
    if ((ier_ & uart::kIerLineStatus) && overrun_) {
      id = uart::kIirLineStatus;
    } else if ((ier_ & uart::kIerRx) && rx_ready) {
      id = uart::kIirRxData;
    } else if ((ier_ & uart::kIerRx) && FifoOn() && timeout_pending_ && rx_.count > 0) {
      id = uart::kIirTimeout;
    } else if ((ier_ & uart::kIerThre) && thre_pending_) {
      id = uart::kIirThre;
    }
    return static_cast<uint8_t>(id | (FifoOn() ? uart::kIirFifoBits : 0));
  }
  // Reading IIR while it names THR empty withdraws that cause.
  uint8_t ReadIir() {
    const uint8_t iir = ComputeIir();
    if ((iir & 0x0F) == uart::kIirThre) {
      thre_pending_ = false;
      Update();
    }
    return iir;
  }
  bool MoveBytesNow(bool receive);
  uint8_t ComputeLsr() const {
    uint8_t lsr = 0;
    if (rx_.count > 0) lsr |= uart::kLsrDataReady;
    if (overrun_) lsr |= uart::kLsrOverrun;
    // No shift register is modelled: a byte leaves the FIFO when the line took it.
    if (tx_.count == 0) lsr |= uart::kLsrThre | uart::kLsrTemt;
    return lsr;
  }
  // Whether an interrupt cause is pending: the same as an IIR without bit 0.
  // Without branches, since a receive handler asks after every byte.
  bool CausePending() const {
    const bool has_bytes = rx_.count > 0;
    const bool rx = (rx_.count >= rx_ready_level_) | (FifoOn() & timeout_pending_ & has_bytes);
    return (((ier_ & uart::kIerLineStatus) != 0) & overrun_) |
           (((ier_ & uart::kIerRx) != 0) & rx) | (((ier_ & uart::kIerThre) != 0) & thre_pending_);
  }
  uint8_t ReadRbr() {
    if (rx_.count > 0) last_rbr_ = rx_.Pop();
    timeout_pending_ = false;
    // Fewer bytes and no time-out can only withdraw a cause, and OUT2 stays:
    // with the IRQ low already, Update would find nothing to report.
    if (irq_) Update();
    return last_rbr_;
  }
  uint8_t ReadLsr() {
    const uint8_t lsr = ComputeLsr();
    if (overrun_) {
      overrun_ = false;
      Update();
    }
    return lsr;
  }
  uint8_t ReadOther(uint8_t offset);
  void WriteOther(uint8_t offset, uint8_t value);
  void WriteThr(uint8_t value) {
    if (tx_.count < Capacity()) {
      tx_.Push(value);
    } else {
      ++tx_dropped_;
    }
    thre_pending_ = false;
    // A byte more to send and THR empty withdrawn can only withdraw a cause,
    // and OUT2 stays: with the IRQ low already (the handler's IIR read took
    // THRE), Update would find nothing to report.
    if (irq_) Update();
  }
  uint8_t ComputeMsr() const;
  void WriteFcr(uint8_t value);
  void WriteLcr(uint8_t value);
  void WriteMcr(uint8_t value);
  void WriteIer(uint8_t value);
  void ReportFramingIfChanged();
  bool Transmit();
  bool Receive();
  // Every change of state ends here: the IRQ level and OUT2 are compared
  // with what the listener last heard.
  void Update() {
    if (CausePending() != irq_ || Out2() != irq_out2_seen_) ReportIrqChange();
  }
  void ReportIrqChange();

  SerialLine* line_ = nullptr;
  bool powered_ = false;
  Fifo rx_, tx_;
  uint8_t ier_ = 0, fcr_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  // Bytes in the receive FIFO that raise the received-data interrupt: the
  // trigger level with FIFOs on, one without; follows fcr_.
  int rx_ready_level_ = 1;
  int receive_room_ = kUnboundedRoom;
  uint16_t divisor_ = 2;
  uint8_t last_rbr_ = 0;
  bool overrun_ = false;
  bool thre_pending_ = false;
  bool timeout_pending_ = false;
  bool irq_ = false;
  bool irq_out2_seen_ = false;
  LineFraming applied_;
  int tx_dropped_ = 0;
  std::function<void()> irq_listener_;
  std::function<void(const uint8_t*, size_t)> receive_watcher_;
  IrqWire irq_wire_ = nullptr;
  void* irq_wire_context_ = nullptr;
};
