// The real program on the test machine against the in-process simulator:
// the exchanges the two sides must agree on, end to end.
#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>

#include "session/keys.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/program_test.h"
#include "tests/support/test_machine.h"

namespace simtest {
namespace {

// The shared program fixture with simulators on both ports; every key here
// lets time pass, so the simulators' timed answers and pauses complete.
class ProgramTest : public ::ProgramTest {
 protected:
  // COM1 is the controller (disk in the program's folder), COM2 the Quel module.
  void StartWith(SimOptions controller = {}, SimOptions quel = {}) {
    Host& host = tm.machine().HostSide();
    controller.disk = disk();
    com1_ = MakeSimLine(SimDevice::kController, controller, [&host] { return host.NowMs(); });
    com2_ = MakeSimLine(SimDevice::kQuel, quel, [&host] { return host.NowMs(); });
    tm.AttachLine(0, com1_.get());
    tm.AttachLine(1, com2_.get());
    StartTerminal();
  }
  std::filesystem::path disk() const { return tm.Dir() / "zarn-disk"; }
  void PressAndSettle(uint16_t keystroke) {
    tm.Type(keystroke);
    Settle();
  }
  void TypeLineAndSettle(const std::string& text) {
    tm.TypeText(text);
    Settle();
  }
  // Lets time pass in small steps so timed answers and pauses complete.
  void Settle(int ms = 300) {
    for (int i = 0; i < ms; i += 10) {
      tm.RunUntilIdle();
      tm.AdvanceMs(10);
    }
    tm.RunUntilIdle();
  }

  std::unique_ptr<SerialLine> com1_;
  std::unique_ptr<SerialLine> com2_;
};

TEST_F(ProgramTest, OpeningThePortShowsThePromptAndDirAnswers) {
  StartWith();
  EXPECT_TRUE(OnScreen("zarn>")) << tm.Screen();
  TypeLineAndSettle("dir\r");
  EXPECT_TRUE(OnScreen("Directory of A:")) << tm.Screen();
}

TEST_F(ProgramTest, DownloadedFileIsStoredWithItsStamp) {
  StartWith();
  const Bytes data = Pattern(700);
  {
    std::ofstream out(tm.Dir() / "PROG.EXE", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::tm stamp{};
  stamp.tm_year = 2021 - 1900;
  stamp.tm_mon = 5;
  stamp.tm_mday = 15;
  stamp.tm_hour = 13;
  stamp.tm_min = 45;
  stamp.tm_sec = 38;
  stamp.tm_isdst = -1;
  const std::time_t when = std::mktime(&stamp);
  utimbuf times{when, when};
  ASSERT_EQ(utime((tm.Dir() / "PROG.EXE").c_str(), &times), 0);

  TypeLineAndSettle("load\r");
  PressAndSettle(key::kAltE);
  TypeLineAndSettle("PROG.EXE\r");
  EXPECT_TRUE(OnScreen("Received PROG.EXE: 700 bytes in 3 blocks, dated 06-15-2021 13:45:38"))
      << tm.Screen();
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), data);
  TypeLineAndSettle("PROG.EXE 1 2\r");
  EXPECT_TRUE(OnScreen("Running PROG.EXE with parameters 1 2")) << tm.Screen();
}

TEST_F(ProgramTest, MissingFileEndsTheLoaderAtOnce) {
  StartWith();
  TypeLineAndSettle("load\r");
  PressAndSettle(key::kAltE);
  TypeLineAndSettle("NOSUCH.EXE\r");
  EXPECT_TRUE(OnScreen("Load cancelled: the PC sent no file")) << tm.Screen();
}

TEST_F(ProgramTest, TwoWindowDateAndTimeSetTheControllerClock) {
  StartWith();
  PressAndSettle(key::kCtrlF2);
  PressAndSettle(key::kAltD);
  PressAndSettle(key::kAltT);
  EXPECT_TRUE(OnScreen("Date is 04-14-2000")) << tm.Screen();
  EXPECT_TRUE(OnScreen("Time is 09:05:")) << tm.Screen();
}

TEST_F(ProgramTest, QuelAnswersALineWithItsChecksum) {
  StartWith();
  PressAndSettle(key::kAlt2);
  PressAndSettle(key::kAltL);
  PressAndSettle(key::kAltF12);
  TypeLineAndSettle("NAME\r");
  EXPECT_TRUE(OnScreen("Quel>NAME QUELSIM-4")) << tm.Screen();
  EXPECT_FALSE(OnScreen("TimeOut"));
}

TEST_F(ProgramTest, QuelInChecksumModeIgnoresAPlainLineAndThePcTimesOut) {
  SimOptions quel;
  quel.quel_checksum = true;
  StartWith({}, quel);
  PressAndSettle(key::kAlt2);
  PressAndSettle(key::kAltL);
  TypeLineAndSettle("NAME\r");
  Settle(1500);
  EXPECT_TRUE(OnScreen("TimeOut")) << tm.Screen();
}

}  // namespace
}  // namespace simtest
