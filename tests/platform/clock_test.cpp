// The tick clock, the calendar, pauses and when a halted machine wakes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/machine_state.h"
#include "platform/serial_hw.h"
#include "platform/tick_clock.h"
#include "tests/support/test_machine.h"
#include "tests/support/case_name.h"

namespace {

// Checks time as the program sees it, from the bare tick counter up to a running machine. Ticks
// are derived from milliseconds since the start at exactly 18.2 per second. The halt tests use a
// host that only records the requested wake-up time, while the calendar and pause tests let a test
// machine move virtual time. The free functions act on the current machine, so one must be set
// before they are called.
struct TickCase {
  int64_t ms;
  uint32_t ticks;
};

class TickClockTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickClockTest, CountsEighteenPointTwoPerSecond) {
  // A start other than zero shows that ticks count from the start: 55 ms later is 55 * 18.2 / 1000
  // = 1.001, so tick 1, while 54 ms is still tick 0.
  TickClock clock(5000);
  EXPECT_EQ(clock.Ticks(5000 + GetParam().ms), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Times, TickClockTest,
                         ::testing::Values(TickCase{0, 0}, TickCase{54, 0}, TickCase{55, 1},
                                           TickCase{1000, 18}, TickCase{10000, 182},
                                           TickCase{3600000, 65520},
                                           TickCase{int64_t{86400000}, 1572480}),
                         [](const auto& p) { return "At" + std::to_string(p.param.ms) + "ms"; });

TEST(TickClock, NeverGoesBackAndKnowsWhenATickBegins) {
  TickClock clock(0);
  EXPECT_EQ(clock.Ticks(1000), 18u);
  EXPECT_EQ(clock.Ticks(500), 18u);
  EXPECT_EQ(clock.Ticks(-50), 18u);
  for (uint32_t tick = 1; tick < 400; ++tick) {
    const int64_t at = clock.TickStartMs(tick);
    // A clock never goes back, so one that has already read this moment would still answer tick a
    // millisecond earlier. Each reading needs its own clock.
    TickClock fresh(0);
    EXPECT_EQ(fresh.Ticks(at), tick);
    TickClock before(0);
    EXPECT_EQ(before.Ticks(at - 1), tick - 1);
  }
}

TEST(Calendar, StartsAtTheDefaultDateAndRunsWithTheClock) {
  TestMachine tm;
  int d, mo, y, h, mi, s;
  GetDate(&d, &mo, &y);
  GetTime(&h, &mi, &s);
  // Packed as day, month, year: 14 April 2000. The time below is packed the same way, 9:05:07.
  EXPECT_EQ(d * 10000 + mo * 100 + y % 100, 140400);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 90507);
  tm.AdvanceMs(16 * 3600 * 1000);  // past midnight
  GetDate(&d, &mo, &y);
  GetTime(&h, &mi, &s);
  EXPECT_EQ(d, 15);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 1 * 10000 + 5 * 100 + 7);
}

TEST(Clock, TicksFollowTheVirtualClock) {
  TestMachine tm;
  EXPECT_EQ(ClockTicks(), 0u);
  tm.AdvanceMs(1000);
  EXPECT_EQ(ClockTicks(), 18u);
  tm.AdvanceTicks(1);
  EXPECT_EQ(ClockTicks(), 19u);
  EXPECT_EQ(tm.Ticks(), 19u);
}

// A host that records what each wait was for.
class RecordingHost : public Host {
 public:
  int64_t NowMs() override { return now; }
  std::tm LocalTime() override { return {}; }
  // Returns at once without moving time, so a halt ends immediately and leaves only its deadline
  // behind.
  void Wait(Machine&, WaitSet& waits) override { deadlines.push_back(waits.deadline_ms); }
  int64_t now = 1000;
  std::vector<int64_t> deadlines;
};

TEST(Halt, TheTickWakesOnlyAProgramThatReadTheClock) {
  RecordingHost host;
  Machine machine(host);
  SetCurrentMachine(&machine);
  Halt();
  ASSERT_EQ(host.deadlines.size(), 1u);
  EXPECT_EQ(host.deadlines[0], -1) << "nothing timed: no wake-up";
  host.now += 100;  // 1.8 ticks after the start
  EXPECT_EQ(ClockTicks(), 1u);
  EXPECT_TRUE(machine.ClockReadSinceHalt());
  Halt();
  ASSERT_EQ(host.deadlines.size(), 2u);
  EXPECT_EQ(host.deadlines[1], 1000 + 110) << "tick 2 begins at 110 ms";
  EXPECT_FALSE(machine.ClockReadSinceHalt());
  Halt();
  EXPECT_EQ(host.deadlines[2], -1) << "not read since the last halt";
  // The machine is a local object, so the global pointer must be cleared before it goes out of
  // scope.
  SetCurrentMachine(nullptr);
}

TEST(Halt, DoesNotWaitWhenSomethingHappened) {
  RecordingHost host;
  Machine machine(host);
  SetCurrentMachine(&machine);
  machine.TypeKey('k');
  Halt();
  EXPECT_TRUE(host.deadlines.empty()) << "the key entered the buffer: no wait";
  // The key is still unread, yet this halt waits: only an arrival since the last halt counts, not
  // a key left in the buffer.
  Halt();
  EXPECT_EQ(host.deadlines.size(), 1u);
  SetCurrentMachine(nullptr);
}

int pause_entries = 0;
// Serves the UART until it reports no pending interrupt, emptying the receiver each time, and only
// then signals the end of interrupt.
void CountingHandler() {
  ++pause_entries;
  while ((InPort(0x3F8 + 2) & 1) == 0) {
    while (InPort(0x3F8 + 5) & 1) InPort(0x3F8);
  }
  OutPort(kPicCommand, kPicEoi);
}

TEST(Pause, PassesInVirtualTimeAndServesInterrupts) {
  TestMachine tm;
  tm.Start([] {
    // Turns on the FIFO with a trigger level of eight, so the eight bytes sent below raise a
    // single interrupt.
    OutPort(0x3F8 + 2, 0x81);
    OutPort(0x3F8 + 1, 0x01);
    OutPort(0x3F8 + 4, 0x0B);
    // The handler must be in place before the mask bit of its interrupt is cleared on the next
    // line.
    SetVector(0x0C, HandlerAddress(&CountingHandler));
    OutPort(kPicMask, InPort(kPicMask) & 0xEF);
    const uint32_t before = ClockTicks();
    PauseMs(100);
    return static_cast<int>(ClockTicks() - before);
  });
  tm.Peer(0).Send("12345678");
  EXPECT_EQ(tm.RunUntilExit(), 1) << "100 ms is one or two ticks: 0 ms to 100 ms is one";
  EXPECT_EQ(pause_entries, 1);
  EXPECT_EQ(tm.machine().HostSide().NowMs(), 100);
}

}  // namespace
