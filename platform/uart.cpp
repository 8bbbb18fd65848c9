#include "platform/uart.h"

#include <algorithm>

using namespace uart;

namespace {

uint8_t LcrFromFraming(const LineFraming& f) {
  uint8_t lcr = static_cast<uint8_t>((f.data_bits < 5 ? 0 : f.data_bits > 8 ? 3 : f.data_bits - 5));
  if (f.stop_bits >= 2) lcr |= 0x04;
  switch (f.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: lcr |= 0x08; break;
    case Parity::kEven: lcr |= 0x18; break;
    case Parity::kMark: lcr |= 0x28; break;
    case Parity::kSpace: lcr |= 0x38; break;
  }
  if (f.break_on) lcr |= kLcrBreak;
  return lcr;
}

}  // namespace

void Uart::AttachLine(SerialLine* line) {
  line_ = line;
}

void Uart::PowerOn() {
  powered_ = true;
  rx_.Clear();
  tx_.Clear();
  ier_ = fcr_ = mcr_ = scr_ = 0;
  rx_ready_level_ = 1;
  receive_room_ = kUnboundedRoom;
  overrun_ = thre_pending_ = timeout_pending_ = false;
  LineFraming framing;
  if (line_) {
    if (auto initial = line_->InitialFraming()) framing = *initial;
  }
  divisor_ = framing.divisor;
  lcr_ = LcrFromFraming(framing);
  // The line already runs with the framing it reported.
  applied_ = Framing();
  Update();
}

LineFraming Uart::Framing() const {
  LineFraming f;
  f.divisor = divisor_;
  f.data_bits = 5 + (lcr_ & 0x03);
  f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
  if (!(lcr_ & 0x08)) {
    f.parity = Parity::kNone;
  } else {
    static constexpr Parity kByField[4] = {Parity::kOdd, Parity::kEven, Parity::kMark,
                                           Parity::kSpace};
    f.parity = kByField[(lcr_ >> 4) & 0x03];
  }
  f.break_on = (lcr_ & kLcrBreak) != 0;
  return f;
}

uint8_t Uart::ComputeMsr() const {
  if (mcr_ & kMcrLoop) {
    uint8_t msr = 0;
    if (mcr_ & kMcrRts) msr |= kMsrCts;
    if (mcr_ & kMcrDtr) msr |= kMsrDsr;
    if (mcr_ & kMcrOut1) msr |= kMsrRi;
    if (mcr_ & kMcrOut2) msr |= kMsrDcd;
    return msr;
  }
  return kMsrDcd | kMsrDsr | kMsrCts;
}

void Uart::ReportIrqChange() {
  irq_ = CausePending();
  irq_out2_seen_ = Out2();
  if (irq_wire_) {
    irq_wire_(irq_wire_context_);
  } else if (irq_listener_) {
    irq_listener_();
  }
}

uint8_t Uart::ReadOther(uint8_t offset) {
  EnsurePowered();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbrThr:
      if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
      return ReadRbr();
    case kIer:
      if (dlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case kIirFcr:
      return ReadIir();
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr:
      return ReadLsr();
    case kMsr:
      return ComputeMsr();
    default:
      return scr_;
  }
}

void Uart::WriteOther(uint8_t offset, uint8_t value) {
  EnsurePowered();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbrThr:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      WriteThr(value);
      return;
    case kIer:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
        return;
      }
      WriteIer(value);
      return;
    case kIirFcr:
      WriteFcr(value);
      return;
    case kLcr:
      WriteLcr(value);
      return;
    case kMcr:
      WriteMcr(value);
      return;
    case kLsr:
    case kMsr:
      return;  // read-only here
    default:
      scr_ = value;
      return;
  }
}

void Uart::WriteString(uint8_t offset, const uint8_t* bytes, int count) {
  EnsurePowered();
  if ((offset & 7) != kRbrThr || (lcr_ & kLcrDlab) || count <= 0) {
    for (int i = 0; i < count; ++i) Write(offset, bytes[i]);
    return;
  }
  // Into the transmit FIFO as far as it has room; THR writes beyond that
  // are lost, as one by one.
  const int taken = std::min(count, Capacity() - tx_.count);
  tx_.PushAll(bytes, taken);
  tx_dropped_ += count - taken;
  thre_pending_ = false;
  if (irq_) Update();
}

void Uart::WriteIer(uint8_t value) {
  const uint8_t old = ier_;
  ier_ = value & 0x0F;
  // Enabling the THRE interrupt with the FIFO empty raises it at once.
  if (!(old & kIerThre) && (ier_ & kIerThre) && tx_.count == 0) thre_pending_ = true;
  Update();
}

void Uart::WriteFcr(uint8_t value) {
  const bool was_on = FifoOn();
  fcr_ = value & 0xC1;
  rx_ready_level_ = FifoOn() ? TriggerLevel() : 1;
  // Switching the FIFO mode on or off resets both FIFOs, as on the chip.
  if (was_on != FifoOn() || (value & kFcrClearRx)) {
    rx_.Clear();
    timeout_pending_ = false;
  }
  if (was_on != FifoOn() || (value & kFcrClearTx)) {
    if (tx_.count > 0) thre_pending_ = true;
    tx_.Clear();
  }
  Update();
}

void Uart::WriteLcr(uint8_t value) {
  lcr_ = value;
  // Framing reaches the line only once the divisor latch is closed again,
  // and only when it changed: the driver rewrites LCR on every byte it sends.
  if (!(lcr_ & kLcrDlab)) ReportFramingIfChanged();
}

void Uart::ReportFramingIfChanged() {
  const LineFraming now = Framing();
  if (now == applied_) return;
  applied_ = now;
  if (line_) line_->ApplyFraming(now);
}

void Uart::WriteMcr(uint8_t value) {
  mcr_ = value & 0x1F;
  // Every write drives the pins, so one sets again what the host's keys
  // changed since; the line leaves out what would change nothing.
  if (line_) line_->SetModemLines((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
  Update();
}

bool Uart::ReceiveByte(uint8_t byte) {
  EnsurePowered();
  if (rx_.count >= Capacity()) {
    overrun_ = true;
    Update();
    return false;
  }
  rx_.Push(byte);
  timeout_pending_ = false;
  Update();
  return true;
}

bool Uart::Transmit() {
  if (tx_.count == 0) return false;
  uint8_t out[kFifoDepth];
  const int count = tx_.count;
  tx_.CopyOut(out);
  size_t taken;
  if (mcr_ & kMcrLoop) {
    // Loopback: the transmitter feeds the receiver; what does not fit is lost.
    for (int i = 0; i < count; ++i) {
      if (rx_.count < Capacity()) {
        rx_.Push(out[i]);
      } else {
        overrun_ = true;
      }
    }
    taken = static_cast<size_t>(count);
  } else if (line_) {
    taken = line_->Transmit(out, static_cast<size_t>(count));
    if (taken > static_cast<size_t>(count)) taken = static_cast<size_t>(count);
  } else {
    taken = static_cast<size_t>(count);  // no line: the bytes go nowhere
  }
  if (taken == 0) return false;
  tx_.Drop(static_cast<int>(taken));
  if (tx_.count == 0) thre_pending_ = true;
  return true;
}

bool Uart::Receive() {
  if (!line_ || (mcr_ & kMcrLoop)) return false;
  if (rx_.count >= Capacity()) return false;  // full: its data interrupt is pending anyway
  const int room = ReceiveLimit();
  uint8_t in[kFifoDepth];
  size_t got = 0;
  if (room > 0) {
    got = line_->Receive(in, static_cast<size_t>(room));
    if (got > static_cast<size_t>(room)) got = static_cast<size_t>(room);
  }
  if (got == 0) {
    // Held back (the line keeps its bytes) or quiet: either way what the
    // FIFO holds below the trigger level times out, so the handler takes it.
    if (rx_.count > 0 && !timeout_pending_) {
      timeout_pending_ = true;
      return true;
    }
    return false;
  }
  rx_.PushAll(in, static_cast<int>(got));
  if (receive_watcher_) receive_watcher_(in, got);
  timeout_pending_ = false;
  return true;
}

bool Uart::MoveBytesNow(bool receive) {
  EnsurePowered();
  const bool sent = Transmit();
  const bool received = receive && Receive();
  if (sent || received) Update();
  return sent || received;
}

UartRegisters Uart::Snapshot() const {
  UartRegisters r;
  r.ier = ier_;
  r.iir = ComputeIir();
  r.fcr = fcr_;
  r.lcr = lcr_;
  r.mcr = mcr_;
  r.lsr = ComputeLsr();
  r.msr = ComputeMsr();
  r.scr = scr_;
  r.divisor = divisor_;
  r.rx_count = rx_.count;
  r.tx_count = tx_.count;
  r.thre_pending = thre_pending_;
  r.timeout_pending = timeout_pending_;
  r.irq = irq_;
  return r;
}
