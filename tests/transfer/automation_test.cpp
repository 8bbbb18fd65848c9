// F9, F8, F5 and ALT_F9 through the real terminal loop, against a scripted
// controller that starts its loader on "load\r" and answers with '!'.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "session/keyboard.h"
#include "terminal/settings_file.h"
#include "tests/transfer/transfer_fixture.h"
#include "transfer/block_download.h"
#include "tests/support/case_name.h"

namespace {

using namespace transfertest;

// Drives the automation keys through the terminal loop and checks both ends: what the peer on port
// 0 received, and what the screen and the global state show afterwards. A test fills the globals
// AutoFile, AutoParams and MultiFileList, presses a key, and lets the scripted loader react to the
// typed load line and collect the blocks. These settings must be in place before the key is
// pressed, because the key handling reads them. After a run the tests expect the arming flags and
// counters back at 0, so that a later '!' starts nothing.
class AutomationTest : public TransferTest {
 protected:
  void SetUp() override {
    StartTerminal();
    // Drops whatever startup sent, so that exact comparisons with SentText() see only what the
    // test's own keys caused.
    tm.Peer(0).ClearSent();
  }
  static void SetAutoFile(const std::string& name) {
    std::snprintf(AutoFile, sizeof AutoFile, "%s", name.c_str());
  }
  // Takes the list by value because it is resized to exactly four: missing parameters become empty
  // strings and overwrite older ones, so {"7"} gives "7", "", "", "". Anything past the fourth is
  // dropped.
  static void SetParams(std::vector<std::string> params) {
    params.resize(4);
    for (int i = 0; i < 4; ++i) std::snprintf(AutoParams[i], kAutoParamSize, "%s", params[i].c_str());
  }
  // The caller keeps the list within the capacity of MultiFileList; an over-long name is cut to
  // kMultiFileSize - 1 characters. Slots past the new count keep their old text, so MultiFileCount
  // alone marks the end.
  static void SetList(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::snprintf(MultiFileList[i], kMultiFileSize, "%s", names[i].c_str());
    }
    MultiFileCount = static_cast<int16_t>(names.size());
  }
  // Each name is followed by a blank, the last one too, so two complete files give "a.bin b.bin ".
  // An incomplete file shows as "(cut)", which lets one comparison check order, number and
  // completeness.
  std::string Names() const {
    std::string names;
    for (const auto& f : loader.files) names += f.info.name + (f.complete ? " " : "(cut) ");
    return names;
  }

  // Built before SetUp() runs, so the loader is already attached to the peer when the terminal
  // starts.
  ScriptedLoader loader{tm.Peer(0)};
};

TEST_F(AutomationTest, F9TypesLoadAndTheLoadersSignStartsTheDownload) {
  const Bytes source = Pattern(700);
  WriteFile("prog.exe", source);
  SetAutoFile("prog.exe");
  Press(key::kF9);

  EXPECT_EQ(loader.loads, 1);
  EXPECT_EQ(loader.console, "load\r");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(loader.files[0].data, source);
  EXPECT_TRUE(OnScreen("Load file:prog.exe"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(RunAfterLoad, 0);

  // Disarmed: a later '!' is only shown.
  tm.Peer(0).Send("!");
  tm.RunUntilIdle();
  EXPECT_FALSE(OnScreen("Input filename:"));
  // Still the four blocks of the first download: the info block and three for the 700 bytes. A
  // second download would have raised the count.
  EXPECT_EQ(loader.blocks.size(), 4u);
}

TEST_F(AutomationTest, F8DownloadsThenTypesTheRunLine) {
  WriteFile("prog.exe", Pattern(300));
  SetAutoFile("prog.exe");
  // "old" stands behind an empty parameter and must not reach the run line.
  SetParams({"1", "2", "", "old"});
  Press(key::kF8);

  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(loader.console, "load\rprog.exe 1 2\r") << "the run line follows the download";
  EXPECT_EQ(RunAfterLoad, 0);
  EXPECT_EQ(AutoLoadArmed, 0);
}

TEST_F(AutomationTest, F8WithAMissingFileStillRuns) {
  SetAutoFile("missing.exe");
  Press(key::kF8);
  ASSERT_EQ(loader.blocks.size(), 1u);
  // A single block with count 0 is all that goes out for a file that cannot be opened, yet the run
  // line below is still typed.
  EXPECT_EQ(loader.blocks[0].Count(), 0);
  EXPECT_TRUE(OnScreen("Cannot open file:missing.exe"));
  EXPECT_EQ(loader.console, "load\rmissing.exe\r");
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct RunCase {
  const char* name;
  std::string file;
  std::vector<std::string> params;
  std::string typed;
};

class RunLineTest : public AutomationTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunLineTest, F5TypesTheFileAndTheParametersBeforeTheFirstEmpty) {
  SetAutoFile(GetParam().file);
  SetParams(GetParam().params);
  Press(key::kF5);
  // An exact match, so the empty-file case also proves that not even a lone CR is sent.
  EXPECT_EQ(tm.Peer(0).SentText(), GetParam().typed);
  EXPECT_FALSE(OnScreen("too long"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RunLineTest,
    ::testing::Values(
        RunCase{"TwoParameters", "prog.exe", {"1", "2", "", "x"}, "prog.exe 1 2\r"},
        RunCase{"NoParameters", "prog.exe", {}, "prog.exe\r"},
        RunCase{"FirstEmptyHidesTheRest", "prog.exe", {"", "1", "2", "3"}, "prog.exe\r"},
        RunCase{"FourParameters", "p", {"a", "b", "c", "d"}, "p a b c d\r"},
        RunCase{"EmptyFileTypesNothing", "", {"1", "2"}, ""},
        // 119 + blank + 6 + CR: the longest line the type-ahead holds, whole.
        RunCase{"LongestThatFits", std::string(119, 'f'), {"abcdef"},
                std::string(119, 'f') + " abcdef\r"}),
    [](const auto& p) { return p.param.name; });

TEST_F(AutomationTest, F5RefusesALineTooLongToTypeInsteadOfCuttingIt) {
  SetAutoFile(std::string(119, 'f'));
  SetParams({"abcdefg"});  // 128 characters with the CR
  Press(key::kF5);
  // Nothing at all was sent: the line is refused whole, without a part of it reaching the
  // controller.
  EXPECT_EQ(tm.Peer(0).SentText(), "");
  EXPECT_TRUE(OnScreen("Run command too long to type (128 characters, at most 127)"));
  // Still usable afterwards.
  SetParams({"x"});
  Press(key::kF5);
  EXPECT_EQ(tm.Peer(0).SentText(), std::string(119, 'f') + " x\r");
}

// Each '!' of a burst pushes an ALT_E. The first one downloads and disarms;
// the second is a key like any other while the download waits for replies,
// so it is dropped there: no second download, no surprise prompt, and the
// extra '!' is never taken as a reply.
TEST_F(AutomationTest, SeveralSignsInOneBurstDownloadOnce) {
  WriteFile("prog.exe", Pattern(600, 1));
  SetAutoFile("prog.exe");
  // Keeps the loader from answering by itself, so that the test decides when the signs arrive and
  // can send them in one burst.
  loader.answer_load = false;
  Press(key::kF9);
  ASSERT_EQ(loader.console, "load\r");

  // Must come before the burst, since the download runs inside RunUntilIdle() and needs the loader
  // ready to take blocks.
  loader.ExpectBlocks();
  tm.Peer(0).Send("!!!");
  tm.RunUntilIdle();
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(loader.files[0].data, Pattern(600, 1));
  EXPECT_EQ(loader.blocks.size(), 4u);
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_FALSE(OnScreen("Input filename:"));
  EXPECT_EQ(CountOnScreen("Back to Terminal mode"), 1);

  // The terminal is itself again.
  tm.Peer(0).ClearSent();
  Press('x');
  EXPECT_EQ(tm.Peer(0).SentText(), "x");
}

TEST_F(AutomationTest, F9WithNoAutoFileAsksAndThenDisarms) {
  WriteFile("asked.bin", Pattern(20));
  Press(key::kF9);
  EXPECT_EQ(loader.loads, 1);
  EXPECT_TRUE(OnScreen("Input filename:"));
  TypeLine("asked.bin\r");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(AutoLoadArmed, 0) << "no download may start by itself on a later '!'";

  tm.Peer(0).Send("!");
  tm.RunUntilIdle();
  // The prompt answered earlier is still on screen, so the test counts prompts instead of
  // expecting none.
  EXPECT_EQ(CountOnScreen("Input filename:"), 1);
}

TEST_F(AutomationTest, AltF9SendsTheWholeListInOrder) {
  SetAutoFile("prog.exe");
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
  for (size_t i = 0; i < names.size(); ++i) {
    // Sizes 100, 300 and 500 with seeds 1, 2 and 3: each file differs in length and content, so a
    // swapped or repeated file shows.
    WriteFile(names[i], Pattern(100 + 200 * i, static_cast<uint8_t>(i + 1)));
  }
  SetList(names);
  Press(key::kAltF9);

  EXPECT_EQ(loader.loads, 3);
  EXPECT_EQ(Names(), "a.bin b.bin c.bin ");
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(loader.files[i].data, Pattern(100 + 200 * i, static_cast<uint8_t>(i + 1)));
    EXPECT_EQ(loader.files[i].info.name, names[i]);
  }
  // The first file's lines have scrolled away by now; the last ones stand.
  EXPECT_TRUE(OnScreen("Load file:c.bin"));
  EXPECT_TRUE(OnScreen("Download OK: b.bin, 300 bytes in 2 blocks"));
  EXPECT_TRUE(OnScreen("Download OK: c.bin, 500 bytes in 2 blocks"));
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(MultiFilesLeft, 0);
  EXPECT_EQ(MultiFileIndex, 0);
  EXPECT_EQ(loader.console, "load\rload\rload\r");
}

TEST_F(AutomationTest, AltF9WithAnEmptyListTypesNothing) {
  // With a file name set, the empty list is the only reason left for typing nothing.
  SetAutoFile("prog.exe");
  Press(key::kAltF9);
  EXPECT_EQ(tm.Peer(0).SentText(), "");
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(MultiFilesLeft, 0);
}

TEST_F(AutomationTest, AMissingFileInARunStillAdvancesIt) {
  SetAutoFile("prog.exe");
  WriteFile("a.bin", Pattern(10, 1));
  WriteFile("c.bin", Pattern(10, 3));
  SetList({"a.bin", "missing.bin", "c.bin"});
  Press(key::kAltF9);

  // Three loads but two files: the missing one also costs a load line, and the run then goes on to
  // c.bin.
  EXPECT_EQ(loader.loads, 3);
  EXPECT_EQ(Names(), "a.bin c.bin ");
  EXPECT_TRUE(OnScreen("Cannot open file:missing.bin"));
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(MultiFilesLeft, 0);
}

TEST_F(AutomationTest, AltF9WithNoAutoFileAsksForEveryFile) {
  const std::vector<std::string> names = {"a.bin", "b.bin"};
  for (const auto& n : names) WriteFile(n, Pattern(10));
  // The list still sets the length of the run, two files here. Its names match no file written, so
  // using them would show in Names().
  SetList({"x.bin", "y.bin"});  // not used: every name is asked for
  Press(key::kAltF9);
  for (const auto& n : names) {
    EXPECT_TRUE(OnScreen("Input filename:"));
    EXPECT_EQ(AutoLoadArmed, 1) << "a run stays armed";
    TypeLine(n + "\r");
  }
  EXPECT_EQ(loader.loads, 2);
  EXPECT_EQ(Names(), "a.bin b.bin ");
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(MultiFilesLeft, 0);
}

TEST_F(AutomationTest, F8InTwoWindowModeDownloadsAndRunsWithoutTheFullScreenText) {
  WriteFile("prog.exe", Pattern(300));
  SetAutoFile("prog.exe");
  SetParams({"7"});
  Press(key::kCtrlF2);  // both windows, COM1 current
  Press(key::kF8);

  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(loader.console, "load\rprog.exe 7\r");
  EXPECT_TRUE(OnScreen("Load file:prog.exe"));
  EXPECT_FALSE(OnScreen("Back to Terminal mode"));
  EXPECT_EQ(RunAfterLoad, 0);
  EXPECT_EQ(AutoLoadArmed, 0);
}

// When "load\r" cannot be queued, nothing may stay armed: the loader never
// starts, and a '!' from the controller much later must not start a
// download or a run the user no longer expects.
class RefusedLoadTest : public AutomationTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(RefusedLoadTest, FullTypeAheadArmsNothing) {
  SetAutoFile("prog.exe");
  // Gives ALT_F9 a file to send; with an empty list it would type nothing anyway and the case
  // would prove little.
  SetList({"a.bin"});
  // The type-ahead full, and the BIOS buffer full behind the key, so that
  // nothing moves on before the key is handled.
  ASSERT_TRUE(QueueText(std::string(kTypeAheadSize - 1, 'a').c_str()));
  tm.Type(GetParam());
  // With the key under test this makes 15 keystrokes, all that a BIOS keyboard buffer of 16 slots
  // can hold.
  for (int i = 0; i < 14; ++i) tm.Type('b');
  tm.RunUntilIdle();

  EXPECT_TRUE(OnScreen("Type-ahead full: command not sent"));
  EXPECT_EQ(AutoLoadArmed, 0);
  EXPECT_EQ(RunAfterLoad, 0);
  EXPECT_EQ(MultiFilesLeft, 0);
  EXPECT_EQ(loader.loads, 0);

  tm.Peer(0).Send("!");
  tm.RunUntilIdle();
  EXPECT_TRUE(loader.blocks.empty());
  EXPECT_FALSE(OnScreen("Input filename:"));
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedLoadTest,
                         ::testing::Values(key::kF8, key::kF9, key::kAltF9),
                         [](const auto& p) {
                           switch (p.param) {
                             case key::kF8: return std::string("F8");
                             case key::kF9: return std::string("F9");
                             // The fallback serves only ALT_F9. Another key added to the list
                             // needs its own case, or two tests would get the same name, which
                             // GoogleTest rejects.
                             default: return std::string("AltF9");
                           }
                         });

}  // namespace
