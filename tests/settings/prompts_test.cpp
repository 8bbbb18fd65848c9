// F2, F6 and ALT_F2 in the running terminal: one word per answer, the rest
// of a typed line answering the next prompts, answers too long refused.
#include <gtest/gtest.h>

#include <string>

#include "terminal/settings_file.h"
#include "tests/settings/settings_fixture.h"

namespace {

// A file with an auto-run file and four parameters to see what is kept.
constexpr std::string_view kIniWithParams =
    "0\r\n1 1\r\n0 0\r\n3 3\r\n0 0\r\nprog.exe\r\na\r\nb\r\nc\r\nd\r\n";

class PromptsTest : public SettingsTest {
 protected:
  // The file has to be written before the terminal starts, because it is loaded at start-up.
  void StartWith(std::string_view ini) {
    WriteIni(ini);
    StartTerminal();
  }
  // The lines 6 onward of the saved file.
  std::string SavedTexts() {
    // The file is written on quitting, so this ends the terminal. Call it last, after the checks
    // on the screen.
    Quit();
    const std::string ini = ReadIni();
    size_t at = 0;
    // Steps past five CRLF pairs, the start port and the four index lines, so that at lands on the
    // auto-run file. This relies on the saved file having those five lines.
    for (int line = 0; line < 5; ++line) at = ini.find("\r\n", at) + 2;
    return ini.substr(at);
  }
};

TEST_F(PromptsTest, F2SetsTheAutoRunFile) {
  StartTerminal();
  Press(key::kF2);
  EXPECT_TRUE(OnScreen("Input filename:"));
  TypeLine("hello.bin\r");
  EXPECT_STREQ(AutoFile, "hello.bin");
  EXPECT_TRUE(OnScreen("Input filename:hello.bin"));
  EXPECT_TRUE(OnScreen("When Press F8/F9 will auto download the file:hello.bin"));
  EXPECT_EQ(SavedTexts(), "hello.bin\r\n\r\n\r\n\r\n\r\n");
}

// 119 characters is the longest name accepted and 120 the first refused. The second name uses
// another letter, so even a partly copied answer would change AutoFile and be noticed.
TEST_F(PromptsTest, F2TakesANameThatJustFitsAndRefusesALongerOne) {
  StartWith(kIniWithParams);
  const std::string fits(119, 'f');
  Press(key::kF2);
  TypeLine(fits + "\r");
  EXPECT_EQ(std::string(AutoFile), fits);

  Press(key::kF2);
  TypeLine(std::string(120, 'g') + "\r");
  EXPECT_EQ(std::string(AutoFile), fits) << "a cut name would download the wrong file";
  EXPECT_TRUE(OnScreen("File name too long: at most 119 characters. The old name is kept."));
}

// Rows 0 to 23 form the scrolling window and row 24 holds the hints and status. The prompt begins
// on row 23, so the long echo, the refusal and the closing message each push it further up, to row
// 19 in the end.
TEST_F(PromptsTest, AnAnswerOnTheWindowsLastRowScrollsInsideTheWindow) {
  StartTerminal();
  const std::string bottom = tm.Row(24);
  // The controller's output brings the cursor to the window's last row.
  for (int i = 0; i < 30; ++i) FromPeer(0, "line " + std::to_string(i) + "\r\n");
  ASSERT_EQ(tm.CursorRow(), 23);
  Press(key::kF2);
  const std::string answer = std::string(60, 'a') + std::string(60, 'b');  // one too long
  TypeLine(answer + "\r");
  EXPECT_EQ(tm.Row(24), bottom) << "the key hints and the status line stay";
  // The echo wrapped at the window's edge and scrolled the window up.
  EXPECT_EQ(tm.RowTrimmed(19), "Input filename:" + answer.substr(0, 65));
  EXPECT_EQ(tm.RowTrimmed(20), answer.substr(65));
  EXPECT_EQ(tm.RowTrimmed(21),
            "File name too long: at most 119 characters. The old name is kept.");
  EXPECT_EQ(tm.RowTrimmed(22), "When Press F8/F9 will auto download the file:");
  Press(key::kF2);
  TypeLine("short.bin\r");
  EXPECT_EQ(tm.Row(24), bottom);
  EXPECT_STREQ(AutoFile, "short.bin");
  EXPECT_EQ(tm.RowTrimmed(21), "Input filename:short.bin");
  EXPECT_EQ(tm.RowTrimmed(22), "When Press F8/F9 will auto download the file:short.bin");
}

// A prompt takes one word, and what remains of the line outlives the command that asked. F6
// therefore stores "second" without waiting for a key and stops at its second prompt.
TEST_F(PromptsTest, RestOfTheLineAnswersALaterCommand) {
  StartWith(kIniWithParams);
  Press(key::kF2);
  TypeLine("first.bin second\r");
  EXPECT_STREQ(AutoFile, "first.bin");
  // F6's first prompt is answered by the word left over from F2.
  Press(key::kF6);
  EXPECT_STREQ(AutoParams[0], "second");
  EXPECT_TRUE(OnScreen("Input parameters 2('*'or ',' to quit):"));
  TypeLine("*\r");
  EXPECT_TRUE(OnScreen("When Press F5 to run file, the command is:first.bin second"));
}

// The star empties the field it answers and ends the questions. Field 2 loses "b" while "c" and
// "d" stay stored, but the command shown stops at the first empty field: "prog.exe x".
TEST_F(PromptsTest, F6OneWordThenStarKeepsTheFieldsAfterIt) {
  StartWith(kIniWithParams);
  Press(key::kF6);
  // The cursor standing on the prompt's row shows that the prompt is still waiting for an answer.
  EXPECT_EQ(RowWith("Input parameters 1('*'or ',' to quit):"), tm.CursorRow());
  TypeLine("x\r");
  TypeLine("*\r");
  EXPECT_STREQ(AutoParams[0], "x");
  EXPECT_STREQ(AutoParams[1], "");
  EXPECT_STREQ(AutoParams[2], "c");
  EXPECT_STREQ(AutoParams[3], "d");
  EXPECT_FALSE(OnScreen("Input parameters 3"));
  const int row = RowWith("When Press F5 to run file, the command is:");
  // RowWith gives a negative row when the text is absent, so this has to hold before the row is
  // read.
  ASSERT_GE(row, 0);
  EXPECT_EQ(tm.RowTrimmed(row), "When Press F5 to run file, the command is:prog.exe x");
  EXPECT_EQ(SavedTexts(), "prog.exe\r\nx\r\n\r\nc\r\nd\r\n");
}

// In F6 a comma ends the questions just as a star does. "b" stays in field 2 but drops out of the
// command, because the empty field 1 comes before it.
TEST_F(PromptsTest, F6CommaFirstEmptiesTheFirstField) {
  StartWith(kIniWithParams);
  Press(key::kF6);
  TypeLine(",\r");
  EXPECT_STREQ(AutoParams[0], "");
  EXPECT_STREQ(AutoParams[1], "b");
  EXPECT_EQ(tm.RowTrimmed(RowWith("command is:")),
            "When Press F5 to run file, the command is:prog.exe");
}

// Filling the fourth field ends the command by itself; no star is needed.
TEST_F(PromptsTest, F6FourWordsFillAllFieldsAndAskNoFifth) {
  StartWith(kIniWithParams);
  Press(key::kF6);
  TypeLine("1 2 3 4\r");
  EXPECT_STREQ(AutoParams[3], "4");
  EXPECT_TRUE(OnScreen("Input parameters 4('*'or ',' to quit):"));
  EXPECT_FALSE(OnScreen("Input parameters 5"));
  EXPECT_TRUE(OnScreen("the command is:prog.exe 1 2 3 4"));
}

// Three words waiting in one line answer three prompts in turn: "p1", "p2", then the star, which
// empties field 3 and leaves "d" in field 4.
TEST_F(PromptsTest, F6TwoWordsAndStarOnOneLineAnswerThreePrompts) {
  StartWith(kIniWithParams);
  Press(key::kF6);
  TypeLine("p1 p2 *\r");
  EXPECT_STREQ(AutoParams[0], "p1");
  EXPECT_STREQ(AutoParams[1], "p2");
  EXPECT_STREQ(AutoParams[2], "");
  EXPECT_STREQ(AutoParams[3], "d");
  // Each prompt text is still shown, on a line of its own.
  const int second = RowWith("Input parameters 2('*'or ',' to quit):");
  const int third = RowWith("Input parameters 3('*'or ',' to quit):");
  ASSERT_GE(second, 0);
  EXPECT_EQ(third, second + 1);
  EXPECT_FALSE(OnScreen("Input parameters 4"));
  EXPECT_TRUE(OnScreen("the command is:prog.exe p1 p2"));
}

// A parameter of 20 characters is refused whole, field 1 keeps "a", and the same prompt appears
// again. In the second answer the 19 letters fill field 1 and the star then empties field 2.
TEST_F(PromptsTest, F6ParameterTooLongIsAskedAgain) {
  StartWith(kIniWithParams);
  Press(key::kF6);
  TypeLine(std::string(20, 'p') + "\r");
  EXPECT_STREQ(AutoParams[0], "a") << "nothing stored cut";
  EXPECT_TRUE(OnScreen("Parameter too long: at most 19 characters."));
  EXPECT_EQ(RowWith("Input parameters 1('*'or ',' to quit):"), tm.CursorRow());
  TypeLine(std::string(19, 'q') + " *\r");
  EXPECT_EQ(std::string(AutoParams[0]), std::string(19, 'q'));
  EXPECT_STREQ(AutoParams[1], "");
}

// The list holds ten names, and the tenth ends the command without a star. "extra" is not lost: it
// stays queued and answers the next F2.
TEST_F(PromptsTest, AltF2TenNamesAskNoEleventh) {
  StartTerminal();
  Press(key::kAltF2);
  TypeLine("n1 n2 n3 n4 n5 n6 n7 n8 n9 n10 extra\r");
  EXPECT_EQ(MultiFileCount, 10);
  EXPECT_STREQ(MultiFileList[9], "n10");
  EXPECT_TRUE(OnScreen("Input filename 10('*' to end):"));
  EXPECT_FALSE(OnScreen("Input filename 11"));
  EXPECT_TRUE(OnScreen("Press AL_F9 will auto download these files:"));
  EXPECT_TRUE(OnScreen("[1]n1"));
  EXPECT_TRUE(OnScreen("[10]n10"));
  // The word after the tenth stays for the next prompt.
  Press(key::kF2);
  EXPECT_STREQ(AutoFile, "extra");
}

// Unlike F6, which keeps the fields after the star, ending this list at once drops both old names.
// The saved file then stops after the four parameters.
TEST_F(PromptsTest, AltF2StarFirstEmptiesTheList) {
  StartWith(std::string(kIniWithParams) + "old1\r\nold2\r\n");
  ASSERT_EQ(MultiFileCount, 2);
  Press(key::kAltF2);
  TypeLine("*\r");
  EXPECT_EQ(MultiFileCount, 0);
  EXPECT_STREQ(MultiFileList[0], "");
  const int row = RowWith("Press AL_F9 will auto download these files:");
  ASSERT_GE(row, 0);
  EXPECT_EQ(tm.RowTrimmed(row + 1), "");
  EXPECT_EQ(SavedTexts(), "prog.exe\r\na\r\nb\r\nc\r\nd\r\n");
}

// The comma, which ends F6, is an ordinary name here. A star ends the list even with more text
// behind it, so "*end" is not stored. The saved file has five blank lines for the empty file name
// and parameters, then the two names.
TEST_F(PromptsTest, AltF2CommaIsANameAndAnyStarWordEnds) {
  StartTerminal();
  Press(key::kAltF2);
  TypeLine(", a.bin *end\r");
  EXPECT_EQ(MultiFileCount, 2);
  EXPECT_STREQ(MultiFileList[0], ",");
  EXPECT_STREQ(MultiFileList[1], "a.bin");
  EXPECT_STREQ(MultiFileList[2], "");
  EXPECT_TRUE(OnScreen("[1],"));
  EXPECT_TRUE(OnScreen("[2]a.bin"));
  EXPECT_EQ(SavedTexts(), "\r\n\r\n\r\n\r\n\r\n,\r\na.bin\r\n");
}

// List names have a tighter limit than the auto-run file: 39 characters instead of 119. After a
// refusal the prompt keeps its number, so the next answer still becomes entry 1.
TEST_F(PromptsTest, AltF2NameTooLongIsAskedAgain) {
  StartTerminal();
  Press(key::kAltF2);
  TypeLine(std::string(40, 'n') + "\r");
  EXPECT_TRUE(OnScreen("File name too long: at most 39 characters. Type it again."));
  EXPECT_EQ(RowWith("Input filename 1('*' to end):"), tm.CursorRow());
  TypeLine(std::string(39, 'm') + " *\r");
  EXPECT_EQ(MultiFileCount, 1);
  EXPECT_EQ(std::string(MultiFileList[0]), std::string(39, 'm'));
}

}  // namespace
