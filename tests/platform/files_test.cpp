// Text and raw files, and the safe replacement of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/read_file.h"
#include "tests/support/test_machine.h"

namespace fs = std::filesystem;

namespace {

// Checks the file layer through its handles: reading text by number, word or line, writing a text
// file that replaces the old one only on commit, and reading raw bytes with a time stamp. Files
// are named by relative path and land in the test machine's own directory, which several tests
// count to prove that no temporary file stays behind. Input is written in binary, so line ends
// reach the reader exactly as spelled in the test.
void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class FilesTest : public ::testing::Test {
 protected:
  // Built anew for each test, so the directory counts start from nothing.
  TestMachine tm;
};

TEST_F(FilesTest, NumbersAndWordsAreFoundAcrossBlanksAndLineEnds) {
  Put("t.ini", "  12\r\n\r\n-7 abc\t5\n  word \r\nlast");
  TextFile* f = TextOpen("t.ini");
  ASSERT_NE(f, nullptr);
  long v = 0;
  EXPECT_TRUE(TextReadInt(f, &v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(TextReadInt(f, &v));
  EXPECT_EQ(v, -7);
  // The failed read consumes abc. Otherwise the next call would meet the same word again and never
  // reach the 5.
  EXPECT_FALSE(TextReadInt(f, &v)) << "a word is not a number";
  EXPECT_TRUE(TextReadInt(f, &v)) << "and it was skipped";
  EXPECT_EQ(v, 5);
  char w[16];
  EXPECT_TRUE(TextReadWord(f, w, sizeof w));
  EXPECT_EQ(std::string(w), "word");
  EXPECT_TRUE(TextReadWord(f, w, sizeof w));
  EXPECT_EQ(std::string(w), "last");
  EXPECT_FALSE(TextReadWord(f, w, sizeof w));
  EXPECT_FALSE(TextReadInt(f, &v));
  TextClose(f);
}

TEST_F(FilesTest, LinesComeWithoutTheirEndsAndEmptyLinesAreEmpty) {
  Put("l.ini", "one\r\n\r\ntwo\nthree");
  TextFile* f = TextOpen("l.ini");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> lines;
  char line[32];
  while (TextReadLine(f, line, sizeof line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "three"}));
  TextClose(f);
}

TEST_F(FilesTest, LongLinesAndWordsAreCutAndTheRestConsumed) {
  Put("c.ini", "abcdefgh\r\nxy\r\nlongword next\r\n123456789012345678901234567890 4\r\n");
  TextFile* f = TextOpen("c.ini");
  ASSERT_NE(f, nullptr);
  // Room for four characters and the terminator, so abcdefgh is cut to abcd.
  char b[5];
  bool cut = false;
  EXPECT_TRUE(TextReadLine(f, b, sizeof b, &cut));
  EXPECT_EQ(std::string(b), "abcd");
  EXPECT_TRUE(cut);
  EXPECT_TRUE(TextReadLine(f, b, sizeof b, &cut));
  // Getting xy, not efgh, shows that the rest of the cut line was dropped along with its line end.
  EXPECT_EQ(std::string(b), "xy");
  EXPECT_FALSE(cut);
  EXPECT_TRUE(TextReadWord(f, b, sizeof b, &cut));
  EXPECT_EQ(std::string(b), "long");
  EXPECT_TRUE(cut);
  EXPECT_TRUE(TextReadWord(f, b, sizeof b, &cut));
  EXPECT_EQ(std::string(b), "next");
  EXPECT_FALSE(cut);
  long v = 0;
  // Thirty digits do not fit in a long. The whole number is consumed, so the next read finds the
  // 4.
  EXPECT_FALSE(TextReadInt(f, &v)) << "out of range";
  EXPECT_TRUE(TextReadInt(f, &v));
  EXPECT_EQ(v, 4);
  TextClose(f);
}

TEST_F(FilesTest, ALineThatJustFitsKeepsItsCrLfOutOfTheCut) {
  Put("f.ini", "abcd\r\nnext\r\n");
  TextFile* f = TextOpen("f.ini");
  char b[5];
  // Starts as true, so the check below proves that the reader clears it and does not merely leave
  // it alone.
  bool cut = true;
  EXPECT_TRUE(TextReadLine(f, b, sizeof b, &cut));
  // The four characters fill the buffer and the CR comes fifth. It belongs to the line end and
  // must not count as lost text.
  EXPECT_EQ(std::string(b), "abcd");
  EXPECT_FALSE(cut);
  EXPECT_TRUE(TextReadLine(f, b, sizeof b, &cut));
  EXPECT_EQ(std::string(b), "next");
  TextClose(f);
}

TEST_F(FilesTest, WrittenLinesEndWithCrLfAndAppearOnlyOnCommit) {
  Put("Zovur.ini", "old\r\n");
  TextFile* f = TextCreate("Zovur.ini");
  ASSERT_NE(f, nullptr);
  // The result counts characters as formatted, before each newline becomes CR LF: six here, though
  // eight bytes reach the file.
  EXPECT_EQ(TextPrintf(f, "%d\n%d %d\n", 0, 1, 2), 6);
  TextPrintf(f, "\n");
  EXPECT_EQ(ReadFile("Zovur.ini"), "old\r\n") << "not before the commit";
  std::string error;
  ASSERT_TRUE(TextCommit(f, &error)) << error;
  EXPECT_EQ(ReadFile("Zovur.ini"), "0\r\n1 2\r\n\r\n");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(tm.Dir())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "no temporary file is left";
}

TEST_F(FilesTest, AbandonedVersionLeavesTheOldFile) {
  Put("Zovur.ini", "old\r\n");
  TextFile* f = TextCreate("Zovur.ini");
  ASSERT_NE(f, nullptr);
  TextPrintf(f, "new\n");
  TextAbandon(f);
  EXPECT_EQ(ReadFile("Zovur.ini"), "old\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(tm.Dir()), fs::directory_iterator{}), 1);
}

TEST_F(FilesTest, FailedCommitSaysWhyAndKeepsWhatWasThere) {
  // Creating the new version still works with a directory in the way; the failure comes only at
  // the commit.
  fs::create_directory("Zovur.ini");  // cannot be replaced by a file
  Put("Zovur.ini/keep", "x");
  TextFile* f = TextCreate("Zovur.ini");
  ASSERT_NE(f, nullptr);
  TextPrintf(f, "new\n");
  std::string error;
  EXPECT_FALSE(TextCommit(f, &error));
  EXPECT_NE(error.find("Zovur.ini"), std::string::npos) << error;
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
  EXPECT_EQ(ReadFile("Zovur.ini/keep"), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(tm.Dir()), fs::directory_iterator{}), 1)
      << "the temporary file is removed";
}

TEST_F(FilesTest, ReplacementKeepsThePermissionsOfTheOldFile) {
  Put("Zovur.ini", "old");
  // A new file usually gets 0644, or 0600 from mkstemp, so 0640 afterwards shows that the mode was
  // carried over.
  fs::permissions("Zovur.ini", fs::perms(0640));
  TextFile* f = TextCreate("Zovur.ini");
  ASSERT_NE(f, nullptr);
  std::string error;
  ASSERT_TRUE(TextCommit(f, &error));
  EXPECT_EQ(fs::status("Zovur.ini").permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(FilesTest, MissingFilesAndDirectoriesDoNotOpen) {
  EXPECT_EQ(TextOpen("missing.ini"), nullptr);
  EXPECT_EQ(RawOpen("missing.exe"), nullptr);
  fs::create_directory("dir");
  // On Linux, fopen can open a directory for reading and only the reads fail, so a null here takes
  // more than checking the result of fopen.
  EXPECT_EQ(TextOpen("dir"), nullptr);
  EXPECT_EQ(RawOpen("dir"), nullptr);
  EXPECT_EQ(TextOpen(""), nullptr);
}

TEST_F(FilesTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  // A plain blocking open of a FIFO for reading waits until a writer appears, which would hang
  // this test.
  ASSERT_EQ(mkfifo("pipe.exe", 0600), 0);
  EXPECT_EQ(RawOpen("pipe.exe"), nullptr);
  EXPECT_EQ(TextOpen("pipe.exe"), nullptr);
}

TEST_F(FilesTest, RawReadsComeInPiecesOfAtMost256Bytes) {
  std::string bytes;
  // 7 is odd, so the low bytes run through all 256 values, including zero, CR and LF, which a text
  // translation would disturb.
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i * 7);
  Put("PROG.EXE", bytes);
  RawFile* f = RawOpen("PROG.EXE");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(RawLength(f), 600u);
  std::string got;
  uint8_t buffer[512];
  std::vector<int> sizes;
  for (int n; (n = RawRead(f, buffer, 512)) > 0;) {
    // Each call asks for 512 but gets at most 256, so 600 bytes come as 256, 256 and 88. Callers
    // have to loop until 0.
    sizes.push_back(n);
    got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
  EXPECT_EQ(sizes, (std::vector<int>{256, 256, 88}));
  EXPECT_EQ(got, bytes) << "no text translation";
  EXPECT_EQ(RawRead(f, buffer, 256), 0);
  RawClose(f);
}

TEST_F(FilesTest, StampIsLocalTimeWithEvenSeconds) {
  Put("PROG.EXE", "x");
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 6;
  local.tm_mday = 9;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // Lets mktime work out daylight saving for that date, so the hour stays 13 in any time zone.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  utimbuf times{when, when};
  ASSERT_EQ(utime("PROG.EXE", &times), 0);
  RawFile* f = RawOpen("PROG.EXE");
  ASSERT_NE(f, nullptr);
  const DosStamp s = RawStamp(f);
  EXPECT_EQ(s.year, 2021);
  EXPECT_EQ(s.month, 7);
  EXPECT_EQ(s.day, 9);
  EXPECT_EQ(s.hour, 13);
  EXPECT_EQ(s.minute, 45);
  // DOS stores seconds in steps of two, so 31 becomes 30. The month goes from 6, counted from
  // zero, to 7.
  EXPECT_EQ(s.second, 30);
  RawClose(f);
}

TEST_F(FilesTest, StampBeforeTheDosEpochIsItsFirstDay) {
  Put("OLD.EXE", "x");
  utimbuf times{86400 * 365, 86400 * 365};  // 1971
  ASSERT_EQ(utime("OLD.EXE", &times), 0);
  RawFile* f = RawOpen("OLD.EXE");
  const DosStamp s = RawStamp(f);
  // DOS dates cannot express a year before 1980, so the 1971 time is raised to 1 January 1980.
  EXPECT_EQ(s.year, 1980);
  EXPECT_EQ(s.month, 1);
  EXPECT_EQ(s.day, 1);
  RawClose(f);
}

}  // namespace
