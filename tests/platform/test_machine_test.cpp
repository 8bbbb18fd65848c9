// The test machine itself: lock-step running, stopping a running program,
// and clear failures instead of hangs.
#include "tests/support/test_machine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/bios_keyboard.h"
#include "platform/clock.h"

namespace {

// Tests the harness that the other platform tests rely on. Start gives it a program, RunUntilIdle
// runs that program until it waits, RunUntilExit runs it to its result, and destroying the machine
// ends a program that is still waiting. A program that cannot make progress has to end in a
// failure or an exception instead of a hang. The scripted serial peer is checked separately,
// without a machine.
TEST(TestMachine, RunsInATemporaryDirectoryThatIsRemovedAfterwards) {
  std::filesystem::path dir;
  {
    TestMachine tm;
    dir = tm.Dir();
    EXPECT_EQ(std::filesystem::current_path(), dir);
    EXPECT_TRUE(std::filesystem::exists(dir));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_NE(std::filesystem::current_path(), dir);
}

// Counts destructor runs across the program's end; global so that the captureless program and the
// test both reach it.
int unwound = 0;
struct CountsUnwinding {
  ~CountsUnwinding() { ++unwound; }
};

TEST(TestMachine, StopsAndUnwindsAProgramThatIsStillWaiting) {
  unwound = 0;
  {
    TestMachine tm;
    tm.Start([] {
      // Its destructor runs only if the program's stack is unwound, which a program cut off in its
      // endless loop would skip.
      CountsUnwinding guard;
      for (;;) BiosReadKey();
      return 0;
    });
    EXPECT_TRUE(tm.RunUntilIdle());
    tm.Type('a');
    EXPECT_TRUE(tm.RunUntilIdle());
    EXPECT_FALSE(tm.Finished());
  }
  EXPECT_EQ(unwound, 1);
}

TEST(TestMachine, ReportsTheProgramsResult) {
  TestMachine tm;
  tm.Start([] { return static_cast<int>(BiosReadKey() & 0xFF); });
  EXPECT_TRUE(tm.RunUntilIdle());
  tm.Type('x');
  EXPECT_EQ(tm.RunUntilExit(), 'x');
  EXPECT_TRUE(tm.Finished());
  EXPECT_EQ(tm.ExitCode(), 'x');
  // A finished program cannot become idle, so the answer is false and not a wait.
  EXPECT_FALSE(tm.RunUntilIdle());
}

void SpinWithoutHalting() {
  TestMachine tm;
  tm.Start([] {
    // Polls the clock for 18 ticks, about a second of PC time, without halting. The unsigned
    // difference stays right when the counter wraps.
    const uint32_t start = ClockTicks();
    while (ClockTicks() - start < 18) {
    }
    return 0;
  });
  tm.RunUntilIdle();
}

TEST(TestMachine, AProgramThatNeverIdlesFailsWithAMessage) {
  // The macro passes only if the call produces exactly one non-fatal failure whose message
  // contains this text.
  EXPECT_NONFATAL_FAILURE(SpinWithoutHalting(), "without idling");
}

void WaitForeverForAKeyOnTheTestThread() {
  TestMachine tm;
  // No program was started, so the read waits on the test's own thread, where no later line could
  // type a key.
  BiosReadKey();
}

TEST(TestMachine, ADirectWaitThatCannotEndThrowsInsteadOfHanging) {
  EXPECT_THROW(WaitForeverForAKeyOnTheTestThread(), std::runtime_error);
}

TEST(TestMachine, IdlingInsteadOfEndingFails) {
  EXPECT_NONFATAL_FAILURE(
      {
        TestMachine tm;
        tm.Start([] { return static_cast<int>(BiosReadKey()); });
        tm.RunUntilExit();
      },
      "idle");
}

TEST(ScriptedPeer, RecordsEveryByteInOrderAndAnswersFromItsResponder) {
  ScriptedPeer peer;
  peer.OnByte([](uint8_t b, ScriptedPeer& p) {
    // Answers from inside Transmit, so the '!' is queued before the bytes the test sends
    // afterwards.
    if (b == '?') p.Send("!");
  });
  const uint8_t out[] = {'a', '?', 'b'};
  EXPECT_EQ(peer.Transmit(out, 3), 3u);
  EXPECT_EQ(peer.SentText(), "a?b");
  EXPECT_EQ(peer.PendingForPc(), 1u);
  peer.Send(std::vector<uint8_t>{1, 2, 3});
  uint8_t in[2];
  EXPECT_EQ(peer.Receive(in, 2), 2u);
  EXPECT_EQ(in[0], '!');
  EXPECT_EQ(in[1], 1);
  // One answer and three sent bytes make four; two were received.
  EXPECT_EQ(peer.PendingForPc(), 2u);
}

}  // namespace
