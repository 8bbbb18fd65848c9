// The progress line of a block download as the user sees it, through ALT_E
// of the real loop on the controlled clock: "Block n" first, then the total,
// percentage, rate, time left and the Esc reminder, within 79 characters;
// worked out again only when the clock has moved.
#include <filesystem>
#include <string>

#include "tests/transfer/transfer_fixture.h"
#include "transfer/download_progress.h"

namespace {

using namespace transfertest;

class ProgressTest : public TransferTest {
 protected:
  void SetUp() override {
    loader.stay_loading = true;
    StartTerminal();
  }
  // The row that starts with "Block ", trimmed, checked to keep within 79.
  std::string ProgressRow() {
    const int row = RowWith("Block ");
    if (row < 0) return "(no progress line)";
    EXPECT_EQ(tm.Row(row)[79], ' ') << "the line reaches the last column";
    return tm.RowTrimmed(row);
  }
  void Answer(uint8_t reply) {
    tm.Peer(0).Send(std::string(1, static_cast<char>(reply)));
    tm.RunUntilIdle();
  }
  ScriptedLoader loader{tm.Peer(0), /*loading=*/true};
};

TEST_F(ProgressTest, OneBlock) {
  WriteFile("one.bin", Pattern(100));
  loader.replies = {kAckByte, ScriptedLoader::kSilent};
  DownloadByHand("one.bin");
  EXPECT_EQ(ProgressRow(), "Block 1 of 1  0%  -.- KB/s  -:-- left  Esc cancels");
  tm.AdvanceTicks(91);  // 5 seconds
  Answer(kAckByte);
  EXPECT_EQ(ProgressRow(), "Block 1 of 1  100%  20 B/s  done");
  EXPECT_EQ(RowWith("Transfer time is: 5.000000 seconds"), RowWith("Block ") + 1);
}

TEST_F(ProgressTest, EightyBlocksMoveWithTheClockOnly) {
  WriteFile("eighty.bin", Pattern(80 * 256));
  for (int i = 0; i < 40; ++i) loader.replies.push_back(kAckByte);  // info and 39 blocks
  loader.replies.push_back(ScriptedLoader::kSilent);                 // block 40
  DownloadByHand("eighty.bin");
  // No time has passed: the figures are those worked out when the counter
  // last grew a digit, at block 10 with 9 blocks in.
  EXPECT_EQ(ProgressRow(), "Block 40 of 80  11%  -.- KB/s  -:-- left  Esc cancels");

  tm.AdvanceTicks(91);
  loader.replies.push_back(ScriptedLoader::kSilent);  // block 41
  Answer(kAckByte);
  // 40 blocks (10240 bytes) in 5 seconds, 10240 bytes to go.
  EXPECT_EQ(ProgressRow(), "Block 41 of 80  50%  2.0 KB/s  0:05 left  Esc cancels");

  Answer(kAckByte);  // the rest at the same tick
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(ProgressRow(), "Block 80 of 80  100%  4.0 KB/s  done");
  EXPECT_TRUE(OnScreen("Download OK: eighty.bin, 20480 bytes in 80 blocks"));
}

TEST_F(ProgressTest, TheLargestCount) {
  const std::string name = "max.bin";
  WriteFile(name, {});
  std::filesystem::resize_file(tm.Dir() / name, 32767u * 256u);
  loader.replies = {kAckByte, ScriptedLoader::kSilent, ScriptedLoader::kSilent};
  DownloadByHand(name);
  EXPECT_EQ(ProgressRow(), "Block 1 of 32767  0%  -.- KB/s  -:-- left  Esc cancels");
  tm.AdvanceTicks(91);
  Answer(kAckByte);
  // 51.2 bytes a second: almost two days to go.
  EXPECT_EQ(ProgressRow(), "Block 2 of 32767  0%  51 B/s  45:30:30 left  Esc cancels");
  Press(key::kEsc);
  EXPECT_TRUE(OnScreen("Download cancelled by Esc at block 2 of 32767"));
}

TEST_F(ProgressTest, AFailureKeepsTheLastProgressAndSaysWhyBelow) {
  // The failure is told on lines of its own below the counter.
  WriteFile("prog.exe", Pattern(600));
  loader.replies = {kAckByte, kNakByte, kNakByte, kNakByte};
  DownloadByHand("prog.exe");
  EXPECT_EQ(ProgressRow(), "Block 1 of 3  0%  -.- KB/s  -:-- left  Esc cancels");
  EXPECT_TRUE(OnScreen("Download failed at block 1 of 3: refused 3 times (NAK)"));
}

// The widest figures any file can give keep the line within 79 characters.
struct WidthCase {
  const char* name;
  const char* counter;
  ProgressFigures figures;
};

class ProgressWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ProgressWidthTest, KeepsWithin79) {
  const WidthCase& c = GetParam();
  char tail[200];
  const int counter = static_cast<int>(std::string(c.counter).size());
  const int length = FormatProgressTail(c.figures, counter, tail, sizeof tail);
  EXPECT_EQ(length, static_cast<int>(std::string(tail).size()));
  EXPECT_LE(counter + length, 79) << c.counter << tail;
  EXPECT_EQ(std::string(tail).find(" of "), 0u) << tail;
}

INSTANTIATE_TEST_SUITE_P(
    Widest, ProgressWidthTest,
    ::testing::Values(
        WidthCase{"LastBlock", "Block 32767", {32767, 99, 99999.0 * 1024 * 10, 359999, false}},
        WidthCase{"LastBlockDone", "Block 32767", {32767, 100, 1e12, 0, true}},
        WidthCase{"SlowestLine", "Block 32767", {32767, 0, 1.0, 1LL << 40, false}},
        WidthCase{"HugeImage", "Size=2147483647", {4294967295LL, 49, 123456789.0, 359999, false}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
