// The controller's console: editing, the clock commands in both forms, dir
// and running stored programs.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// Types text at the simulated controller's prompt and compares what comes back: the echo, the
// output of the command and the next prompt. Each test starts with a fresh controller; files are
// put directly into the folder behind its drives, and time moves when a test advances it. Commands
// that ask a question keep the console waiting, so a test must answer before it types the next
// command.
class ConsoleTest : public SimLineTest {
 protected:
  void SetUp() override { OpenController(); }

  // Creates the folder first, as it may not exist yet; drive b: is the subfolder "b" of drive a:.
  void Store(const std::string& name, size_t size, const std::string& drive_folder = "") {
    std::filesystem::create_directories(disk() / drive_folder);
    std::ofstream(disk() / drive_folder / name, std::ios::binary)
        << std::string(size, 'x');
  }
};

TEST_F(ConsoleTest, EchoesAndEditsWithBackspace) {
  EXPECT_EQ(Ask("dox"), "dox");
  EXPECT_EQ(Ask("\b"), "\b \b");
  EXPECT_EQ(Ask("\x7f"), "\b \b") << "DEL erases too";
  // One letter of "dox" is left by now, so three backspaces bring a single erase.
  EXPECT_EQ(Ask("\b\b\b"), "\b \b") << "nothing to erase past the start";
  EXPECT_EQ(Ask("dir\r"), "dir\r\n Directory of A:\r\n  No files\r\nzarn> ");
  EXPECT_EQ(Ask("\r\n"), "\r\nzarn> ") << "an empty line gives a prompt, LF is ignored";
}

TEST_F(ConsoleTest, FullLineRingsTheBell) {
  // 126 characters fill the line; the next one is answered by the bell instead of its echo.
  Ask(std::string(126, 'a'));
  EXPECT_EQ(Ask("b"), "\a");
}

TEST_F(ConsoleTest, UnknownCommandGivesAnErrorLine) {
  EXPECT_EQ(Ask("frob 1\r"), "frob 1\r\nUnknown command or program: frob (type help)\r\nzarn> ");
  EXPECT_EQ(Ask("load now\r"), "load now\r\nload takes no parameters\r\nzarn> ");
}

TEST_F(ConsoleTest, OneLineDateAndTimeSetTheClock) {
  EXPECT_EQ(Ask("date 04/14/2000\r"), "date 04/14/2000\r\nDate is 04-14-2000\r\nzarn> ");
  EXPECT_EQ(Ask("time 09:05:07\r"), "time 09:05:07\r\nTime is 09:05:07\r\nzarn> ");
  Advance(61'000);
  const std::string shown = Ask("date\r");
  EXPECT_NE(shown.find("Current date is 04-14-2000\r\n"), std::string::npos) << shown;
  // "date" has left its question open; without this empty answer, "time" would be taken as the new
  // date.
  Ask("\r");
  EXPECT_NE(Ask("time\r").find("Current time is 09:06:08\r\n"), std::string::npos)
      << "the clock runs on";
}

TEST_F(ConsoleTest, TwoWindowFormsAskForTheValueOnTheNextLine) {
  Ask("date 01/02/1999\r");
  Ask("time 23:59:30\r");
  EXPECT_EQ(Ask("date\r"),
            "date\r\nCurrent date is 01-02-1999\r\nEnter new date (mm-dd-yyyy): ");
  EXPECT_EQ(Ask("04-14-2000\r"), "04-14-2000\r\nDate is 04-14-2000\r\nzarn> ");
  // Setting the date has kept the time, and no simulated time has passed since it was set.
  EXPECT_EQ(Ask("time\r"), "time\r\nCurrent time is 23:59:30\r\nEnter new time (hh:mm:ss): ");
  EXPECT_EQ(Ask("09:05:07\r"), "09:05:07\r\nTime is 09:05:07\r\nzarn> ");
  EXPECT_NE(Ask("date\r").find("Current date is 04-14-2000"), std::string::npos)
      << "setting the time keeps the date";
  EXPECT_EQ(Ask("\r"), "\r\nzarn> ") << "an empty answer keeps the date";
}

TEST_F(ConsoleTest, InvalidDatesAndTimesAreRefused) {
  Ask("date 04/14/2000\r");
  Ask("time 09:05:07\r");
  // Covers fields out of range, a day the month does not have, a missing year, a word for a number
  // and extra text after a good value.
  const char* bad[] = {"date 13/01/2000", "date 02/30/2001", "date 04/14/1979", "date 4/14",
                       "date 04/14/2000x", "time 24:00:00", "time 12:60:00", "time 12:00:60",
                       "time noon", "date 04/14/2000 now"};
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const std::string answer = Ask(std::string(line) + "\r");
    EXPECT_NE(answer.find("Invalid"), std::string::npos) << answer;
  }
  EXPECT_EQ(Ask("date 02/29/2004\r"), "date 02/29/2004\r\nDate is 02-29-2004\r\nzarn> ");
  // Seconds may be left out and count as 00; a one-digit hour is padded.
  EXPECT_EQ(Ask("time 7:30\r"), "time 7:30\r\nTime is 07:30:00\r\nzarn> ");
  Ask("date\r");
  EXPECT_NE(Ask("2-30-2004\r").find("Invalid date"), std::string::npos);
  EXPECT_NE(Ask("date\r").find("Current date is 02-29-2004"), std::string::npos)
      << "a refused answer leaves the date";
}

TEST_F(ConsoleTest, DirListsDrivesAAndB) {
  Store("PROG.EXE", 1234);
  Store("DATA.BIN", 10);
  Store(".PROG.EXE.part", 5);  // a file being received is not listed
  std::filesystem::create_directories(disk() / "b");
  const std::string a = Ask("dir a:\r");
  EXPECT_NE(a.find(" Directory of A:\r\n  DATA.BIN"), std::string::npos) << a;
  EXPECT_NE(a.find("PROG.EXE             1234"), std::string::npos) << a;
  // 1234 + 10 = 1244, so neither the 5-byte partial file nor the folder is counted.
  EXPECT_NE(a.find("  2 file(s), 1244 bytes\r\nzarn> "), std::string::npos) << a;
  EXPECT_EQ(a.find(".part"), std::string::npos);
  EXPECT_EQ(a.find("  b "), std::string::npos) << "the b: folder is not a file of a:";
  // The offsets skip the echoes: "dir" and its line end are 5 characters, "dir a:" and its line
  // end 8.
  EXPECT_EQ(Ask("dir\r").substr(5), a.substr(8)) << "dir alone lists a:";
  EXPECT_EQ(Ask("dir b:\r"), "dir b:\r\n Directory of B:\r\n  No files\r\nzarn> ");
  Store("LOG.TXT", 3, "b");
  EXPECT_NE(Ask("DIR B:\r").find("LOG.TXT"), std::string::npos);
  EXPECT_NE(Ask("dir c:\r").find("Invalid drive c:"), std::string::npos);
}

TEST_F(ConsoleTest, StoredProgramRunsWithItsParameters) {
  Store("PROG.EXE", 42);
  const std::string none = Ask("prog.exe\r");
  EXPECT_NE(none.find("Running PROG.EXE with no parameters\r\n"), std::string::npos) << none;
  // Four parameters are the limit; the same call with a fifth is refused below.
  const std::string four = Ask("PROG.EXE 1 2 three 4\r");
  EXPECT_NE(four.find("Running PROG.EXE with parameters 1 2 three 4\r\n[PROG.EXE] 42 bytes"),
            std::string::npos)
      << four;
  EXPECT_TRUE(four.ends_with("[PROG.EXE] finished, exit code 0\r\nzarn> "));
  EXPECT_NE(Ask("PROG.EXE 1 2 3 4 5\r").find("Too many parameters for PROG.EXE: at most 4"),
            std::string::npos);
}

TEST_F(ConsoleTest, RaisingDtrGreetsWithTheBanner) {
  line_->SetModemLines(true, true);
  const std::string banner = Read();
  EXPECT_TRUE(banner.starts_with("\r\nZarn controller")) << banner;
  EXPECT_TRUE(banner.ends_with("zarn> "));
  // This changes one line without raising the other, so no second banner may come.
  line_->SetModemLines(true, false);
  EXPECT_EQ(Read(), "") << "only a rising DTR greets";
}

TEST_F(ConsoleTest, NothingButTheLoaderSendsABang) {
  Store("A.EXE", 1);
  std::string all;
  // The empty strings answer the questions of "date" and "time", so that the entries after them
  // are read as commands. The bang is the loader's ready sign, which the PC must not see from
  // anything else.
  for (const char* line : {"help", "dir", "dir b:", "date", "", "time", "", "A.EXE 1", "x"}) {
    all += Ask(std::string(line) + "\r");
  }
  line_->SetModemLines(true, true);
  all += Read();
  EXPECT_EQ(all.find('!'), std::string::npos) << all;
}

}  // namespace
}  // namespace simtest
