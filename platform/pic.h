// Emulated master 8259 interrupt controller, as the BIOS leaves it.
//
// Eight edge-triggered inputs: a rising input sets its IRR bit, and the
// request stays while the input stays high (a request whose input falls
// before it is taken is withdrawn). The mask register (IMR, port 0x21)
// blocks requests; fully nested priority, IRQ 0 highest: a request is taken
// only when no input of the same or higher priority is in service (ISR), so
// a lower priority waits for the end of interrupt. Acknowledge moves the bit
// from IRR to ISR; a non-specific EOI (0x20 to port 0x20) clears the highest
// ISR bit, a specific EOI (0x60 | n) clears bit n. OCW3 selects whether a read
// of port 0x20 gives IRR (0x0A, the default) or ISR (0x0B). Initialisation
// command words are not modelled; the vector base is fixed at 8.
#pragma once

#include <cstdint>

namespace pic {
inline constexpr uint8_t kPowerOnMask = 0xB8;  // IRQ 3, 4, 5 and 7 masked
inline constexpr uint8_t kVectorBase = 0x08;
inline constexpr uint8_t kNonSpecificEoi = 0x20;
inline constexpr uint8_t kSpecificEoi = 0x60;
inline constexpr uint8_t kReadIrr = 0x0A;
inline constexpr uint8_t kReadIsr = 0x0B;
}  // namespace pic

class Pic {
 public:
  // I/O at 0x20 (offset 0) and 0x21 (offset 1).
  uint8_t Read(uint8_t offset) const;
  void Write(uint8_t offset, uint8_t value);

  // The level of input `irq` (0..7).
  void SetInput(int irq, bool level);

  // The IRQ that would be taken now, or -1.
  int PendingIrq() const;
  bool HasPending() const { return PendingIrq() >= 0; }
  // Takes the pending IRQ (IRR -> ISR) and returns it, or -1.
  int Acknowledge();
  // Whether any unmasked input requests service: the cheap look an
  // interrupt point takes before it acknowledges.
  bool Requested() const { return (irr_ & ~imr_) != 0; }

  uint8_t Imr() const { return imr_; }
  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Inputs() const { return inputs_; }

 private:
  uint8_t imr_ = pic::kPowerOnMask;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t inputs_ = 0;
  bool read_isr_ = false;
};
