/*
 * Turns input levels into interrupt requests and in-service marks, kept as byte masks with one bit
 * per IRQ. SetInput raises a request on a rising level, Acknowledge moves it into service, and an
 * EOI through Write ends that service. Until then PendingIrq holds back the same and lower
 * priorities.
 */
#include "platform/pic.h"

uint8_t Pic::Read(uint8_t offset) const {
  if (offset & 1) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::Write(uint8_t offset, uint8_t value) {
  if (offset & 1) {
    imr_ = value;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    return;
  }
  if (value & 0x10) return;  // ICW1: initialisation is not modelled
  // OCW2
  if (value == pic::kNonSpecificEoi) {
    for (int irq = 0; irq < 8; ++irq) {
      if (isr_ & (1u << irq)) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << irq));
        break;
      }
    }
  } else if ((value & 0xF8) == pic::kSpecificEoi) {
    isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
  }
}

void Pic::SetInput(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  const bool was = (inputs_ & bit) != 0;
  if (level) {
    inputs_ |= bit;
    // An input still high after Acknowledge must fall and rise again before it requests once more.
    if (!was) irr_ |= bit;
  } else {
    inputs_ = static_cast<uint8_t>(inputs_ & ~bit);
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
  }
}

int Pic::PendingIrq() const {
  const uint8_t requests = static_cast<uint8_t>(irr_ & ~imr_);
  if (!requests) return -1;
  // With IRQ 4 in service, a request on IRQ 3 is still returned, while one on IRQ 5 stops at bit
  // 4.
  for (int irq = 0; irq < 8; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (isr_ & bit) return -1;  // same or higher priority in service
    if (requests & bit) return irq;
  }
  return -1;
}

int Pic::Acknowledge() {
  const int irq = PendingIrq();
  if (irq < 0) return -1;
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ = static_cast<uint8_t>(irr_ & ~bit);
  isr_ |= bit;
  return irq;
}
