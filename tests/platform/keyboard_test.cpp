// The BIOS keyboard buffer: full and empty, and the order of typed and
// stored keystrokes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/bios_keyboard.h"
#include "platform/clock.h"
#include "platform/keyboard_buffer.h"
#include "tests/support/test_machine.h"

namespace {

// Tests the keyboard queue by itself and then through the BIOS store, check and read services,
// where keys typed from outside enter at interrupt points. Drain takes keys until the check finds
// none, so its reads do not wait, and it confirms on the way that check and read agree on the key.
std::vector<uint16_t> Drain() {
  std::vector<uint16_t> keys;
  uint16_t k = 0;
  while (BiosCheckKey(&k)) {
    EXPECT_EQ(BiosReadKey(), k) << "check shows the key that read takes";
    keys.push_back(k);
  }
  return keys;
}

TEST(KeyboardBuffer, HoldsFifteenOfItsSixteenSlots) {
  KeyboardBuffer b;
  EXPECT_TRUE(b.Empty());
  uint16_t k = 0;
  EXPECT_FALSE(b.Pop(&k));
  for (uint16_t i = 1; i <= 15; ++i) EXPECT_TRUE(b.Push(i));
  EXPECT_TRUE(b.Full());
  // One slot stays free so that a full ring can be told from an empty one.
  EXPECT_FALSE(b.Push(99));
  // Wrap around the end of the slots several times, in order.
  for (uint16_t i = 16; i < 60; ++i) {
    ASSERT_TRUE(b.Pop(&k));
    // Each round takes one key and adds one, so the count stays at 15 and the key taken is 15
    // behind the one added: 16 goes in as 1 comes out.
    EXPECT_EQ(k, i - 15);
    EXPECT_TRUE(b.Push(i));
  }
  EXPECT_EQ(b.Count(), 15);
}

TEST(BiosKeyboard, StoreReportsAFullBufferAndCheckLeavesTheKey) {
  TestMachine tm;
  uint16_t k = 0;
  EXPECT_FALSE(BiosCheckKey(&k));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(BiosStoreKey(0x1E, static_cast<uint8_t>('a' + i)), 0);
  // The result is 0 for a stored key and 1 for a full buffer.
  EXPECT_EQ(BiosStoreKey(0x2D, 0), 1);
  ASSERT_TRUE(BiosCheckKey(&k));
  // The scan code 0x1E is the high byte and the character 'a', 0x61, the low byte.
  EXPECT_EQ(k, 0x1E61);
  EXPECT_TRUE(BiosCheckKey(&k));
  EXPECT_EQ(Drain().size(), 15u);
}

TEST(BiosKeyboard, TypedKeysThatFindTheBufferFullWaitTheirTurn) {
  TestMachine tm;
  std::vector<uint16_t> typed;
  // Forty keys are 25 more than the buffer holds. They enter as Drain frees slots, and none may be
  // lost or overtaken.
  for (uint16_t i = 0; i < 40; ++i) {
    typed.push_back(static_cast<uint16_t>(0x3B00 + i));
    tm.Type(typed.back());
  }
  Halt();
  EXPECT_EQ(tm.machine().Keyboard().Count(), 15);
  EXPECT_EQ(BiosStoreKey(0x01, 0x1B), 1) << "the buffer is full of typed keys";
  EXPECT_EQ(Drain(), typed);
}

TEST(BiosKeyboard, StoredAndTypedKeysComeOutInTheOrderTheyEntered) {
  TestMachine tm;
  tm.Type('a');                          // enters at the next interrupt point
  EXPECT_EQ(BiosStoreKey(0x78, 0), 0);   // the store is one: 'a' is already in
  tm.Type('b');
  tm.Type('c');
  EXPECT_EQ(BiosStoreKey(0x3F, 0), 0);
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{'a', 0x7800, 'b', 'c', 0x3F00}));
}

TEST(BiosKeyboard, ReadWaitsForAKeyTypedLater) {
  TestMachine tm;
  tm.Start([] { return static_cast<int>(BiosReadKey()); });
  EXPECT_TRUE(tm.RunUntilIdle()) << "no key yet: the program waits";
  tm.Type(0x48E0);
  // The whole key word comes back, scan code included.
  EXPECT_EQ(tm.RunUntilExit(), 0x48E0);
}

}  // namespace
