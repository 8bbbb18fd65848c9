// The 8259 model on its own: edges, mask, priority, in-service and EOI.
#include "platform/pic.h"

#include <gtest/gtest.h>

namespace {

// Drives the interrupt controller directly, without a CPU or a UART: SetInput plays the device,
// Acknowledge plays the CPU taking a request, and Write sends the mask to port 1 and commands to
// port 0. A request moves from IRR to ISR when it is acknowledged and leaves ISR with an EOI. The
// power-on mask 0xB8 has bits 3, 4, 5 and 7 set, so both serial IRQs start masked and the other
// tests unmask what they need.
TEST(Pic, PowersOnWithTheSerialIrqsMasked) {
  Pic pic;
  EXPECT_EQ(pic.Read(1), 0xB8);
  EXPECT_EQ(pic.Imr() & 0x18, 0x18);
  EXPECT_EQ(pic.PendingIrq(), -1);
}

TEST(Pic, MaskedRequestWaitsUntilUnmasked) {
  Pic pic;
  pic.SetInput(4, true);
  // The mask holds back delivery, not recording: the request is already in IRR.
  EXPECT_EQ(pic.Irr(), 0x10);
  EXPECT_EQ(pic.PendingIrq(), -1);
  pic.Write(1, 0xB8 & ~0x10);
  EXPECT_EQ(pic.Acknowledge(), 4);
  EXPECT_EQ(pic.Isr(), 0x10);
  EXPECT_EQ(pic.Irr(), 0);
}

TEST(Pic, RequestsAreEdgesAndAWithdrawnInputCancelsThem) {
  Pic pic;
  pic.Write(1, 0x00);
  pic.SetInput(3, true);
  pic.SetInput(3, false);
  EXPECT_EQ(pic.PendingIrq(), -1) << "input fell before it was taken";
  pic.SetInput(3, true);
  EXPECT_EQ(pic.Acknowledge(), 3);
  pic.Write(0, pic::kNonSpecificEoi);
  EXPECT_EQ(pic.PendingIrq(), -1) << "a level that stays high is no new edge";
  // The input has to fall before it can rise again, and that rise is the new request.
  pic.SetInput(3, false);
  pic.SetInput(3, true);
  EXPECT_EQ(pic.PendingIrq(), 3);
}

TEST(Pic, LowerPriorityWaitsForTheEndOfInterrupt) {
  Pic pic;
  pic.Write(1, 0x00);
  pic.SetInput(4, true);
  pic.SetInput(3, true);
  EXPECT_EQ(pic.Acknowledge(), 3) << "IRQ 3 outranks IRQ 4";
  EXPECT_EQ(pic.PendingIrq(), -1) << "IRQ 4 waits while IRQ 3 is in service";
  pic.Write(0, pic::kNonSpecificEoi);
  EXPECT_EQ(pic.Isr(), 0);
  EXPECT_EQ(pic.Acknowledge(), 4);
  EXPECT_EQ(pic.PendingIrq(), -1);
  pic.Write(0, pic::kNonSpecificEoi);
  EXPECT_EQ(pic.Isr(), 0);
}

TEST(Pic, NonSpecificEoiEndsTheHighestInServiceAndSpecificEoiItsOwn) {
  Pic pic;
  pic.Write(1, 0x00);
  pic.SetInput(4, true);
  ASSERT_EQ(pic.Acknowledge(), 4);
  pic.SetInput(1, true);
  ASSERT_EQ(pic.Acknowledge(), 1) << "higher priority may enter (fully nested)";
  // Bits 4 and 1: IRQ 1 has interrupted the service of IRQ 4.
  EXPECT_EQ(pic.Isr(), 0x12);
  // Names no IRQ, so it ends the highest priority in service, IRQ 1.
  pic.Write(0, pic::kNonSpecificEoi);
  EXPECT_EQ(pic.Isr(), 0x10);
  pic.SetInput(1, false);
  pic.SetInput(1, true);
  ASSERT_EQ(pic.Acknowledge(), 1);
  // Names IRQ 4 and ends it although IRQ 1 ranks higher, which leaves bit 1, 0x02.
  pic.Write(0, pic::kSpecificEoi | 4);
  EXPECT_EQ(pic.Isr(), 0x02);
}

TEST(Pic, Ocw3SelectsWhatPort20Reads) {
  Pic pic;
  pic.Write(1, 0x00);
  pic.SetInput(4, true);
  pic.SetInput(5, true);
  EXPECT_EQ(pic.Read(0), 0x30) << "IRR by default";
  // Moves IRQ 4 from IRR to ISR, so from here the two registers differ: 0x10 in service and 0x20
  // still requested.
  pic.Acknowledge();
  pic.Write(0, pic::kReadIsr);
  EXPECT_EQ(pic.Read(0), 0x10);
  pic.Write(0, pic::kReadIrr);
  EXPECT_EQ(pic.Read(0), 0x20);
}

}  // namespace
