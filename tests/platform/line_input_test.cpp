// One-word line input: echo and editing, one typed line answering several
// reads, bounds.
#include <gtest/gtest.h>

#include <string>

#include "platform/bios_keyboard.h"
#include "platform/files.h"
#include "platform/text_screen.h"
#include "tests/support/test_machine.h"

namespace {

// Tests word-at-a-time input from typed lines: keys are queued on the machine, ReadWord takes them
// up to Enter, and words left on the line answer the next calls. Word wraps ReadWord for the tests
// and reports through fits whether the word fitted; size must not exceed the 64 bytes of its local
// buffer.
std::string Word(size_t size = 32, bool* fits = nullptr) {
  char buffer[64];
  const bool ok = ReadWord(buffer, size);
  if (fits) *fits = ok;
  return buffer;
}

class LineInputTest : public ::testing::Test {
 protected:
  TestMachine tm;
};

TEST_F(LineInputTest, OneTypedLineAnswersSeveralReads) {
  tm.TypeText("  load  prog.exe 7\r");
  EXPECT_EQ(Word(), "load");
  EXPECT_EQ(Word(), "prog.exe");
  EXPECT_EQ(Word(), "7");
  tm.TypeText("next\r");
  EXPECT_EQ(Word(), "next");
}

TEST_F(LineInputTest, EmptyAndBlankLinesAreSkipped) {
  // An empty line, a line of spaces and a leading tab give no word, so a single read passes over
  // them all.
  tm.TypeText("\r   \r\tword\r");
  EXPECT_EQ(Word(), "word");
}

TEST_F(LineInputTest, EchoesAtTheCursorAndEditsWithBackspace) {
  BiosSetCursor(0, 10, 5);
  // The edits run abx, ab, abc, ab, a and end as "aB d".
  tm.TypeText("abx\bc\b\bB d\r");
  EXPECT_EQ(Word(), "aB");
  EXPECT_EQ(tm.RowTrimmed(10), "     aB d");
  EXPECT_EQ(tm.CursorRow(), 10) << "Enter returns to the start of the row";
  EXPECT_EQ(tm.CursorColumn(), 0);
  // The second word was kept from the same line, so this read needs no more keys.
  EXPECT_EQ(Word(), "d");
}

TEST_F(LineInputTest, BackspaceStopsAtTheStartOfTheLine) {
  BiosSetCursor(0, 2, 3);
  // The first two backspaces and the last two find nothing to erase. The cursor therefore stays at
  // column 3 and the three cells before it are untouched.
  tm.TypeText("\b\bq\b\b\bok\r");
  EXPECT_EQ(Word(), "ok");
  EXPECT_EQ(tm.RowTrimmed(2), "   ok");
}

TEST_F(LineInputTest, AWordLongerThanTheBufferIsConsumedWhole) {
  tm.TypeText("toolongword next\r");
  bool fits = true;
  // Four bytes hold three characters and the terminator. The rest of the long word is dropped, so
  // the next read starts at "next" and not at "longword".
  EXPECT_EQ(Word(4, &fits), "too");
  EXPECT_FALSE(fits);
  EXPECT_EQ(Word(4, &fits), "nex");
  EXPECT_FALSE(fits);
  tm.TypeText("abc\r");
  EXPECT_EQ(Word(4, &fits), "abc");
  EXPECT_TRUE(fits);
}

TEST_F(LineInputTest, FunctionKeysTypeNothingAndTheLineIsBounded) {
  tm.Type(0x3B00);  // F1
  tm.Type(0x48E0);  // grey Up
  tm.TypeText(std::string(200, 'x') + " y\r");
  bool fits = true;
  char buffer[300];
  fits = ReadWord(buffer, sizeof buffer);
  // The cut at 127 happens while the line is typed, so the word itself still fits this buffer.
  EXPECT_TRUE(fits);
  EXPECT_EQ(std::string(buffer), std::string(127, 'x')) << "a typed line holds 127 characters";
}

TEST_F(LineInputTest, KeysStoredByTheProgramAnswerToo) {
  for (char c : std::string("pushed\r")) BiosStoreKey(0, static_cast<uint8_t>(c));
  EXPECT_EQ(Word(), "pushed");
}

TEST_F(LineInputTest, GetKeyNoEchoWritesNothing) {
  tm.Type(0x1E61);
  tm.Type(0x3B00);
  const std::string before = tm.Screen();
  EXPECT_EQ(GetKeyNoEcho(), 'a');
  // A function key has no character, so its low byte 0 is returned.
  EXPECT_EQ(GetKeyNoEcho(), 0);
  EXPECT_EQ(tm.Screen(), before);
}

TEST(LineInputProgram, PromptsWaitForTheLineAndTheRestAnswersLaterPrompts) {
  TestMachine tm;
  // Static because the program is a lambda without captures; cleared because a static outlives a
  // repeated run of the test.
  static std::string words;
  words.clear();
  tm.Start([] {
    for (int i = 0; i < 3; ++i) {
      StdPrintf("\n?");
      char buffer[16];
      ReadWord(buffer, sizeof buffer);
      words += std::string(buffer) + "|";
    }
    return 0;
  });
  EXPECT_TRUE(tm.RunUntilIdle());
  tm.TypeText("one tw");
  EXPECT_TRUE(tm.RunUntilIdle());
  EXPECT_EQ(words, "") << "nothing is taken before Enter";
  tm.TypeText("o\r");
  EXPECT_TRUE(tm.RunUntilIdle());
  // One Enter answers two prompts, and the third prompt then waits for a new line.
  EXPECT_EQ(words, "one|two|");
  tm.TypeText("three\r");
  EXPECT_EQ(tm.RunUntilExit(), 0);
  EXPECT_EQ(words, "one|two|three|");
}

}  // namespace
