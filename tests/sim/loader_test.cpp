// The block loader driven from the PC side, block by block.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/crc16.h"
#include "sim/loader.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// Plays the PC's side of a file load: start the loader, send a block that describes the file, then
// its data in blocks of up to 256 bytes, and check the ACK or NAK for each. Three bad copies of
// one block end the load. The loader answers the last block only after it has tried to store the
// file, then prints a report and hands the line back to the console. So each load needs its own
// start, and the tests check the disk folder as well as the replies.
constexpr Stamp kStamp{2000, 4, 14, 9, 5, 6};

TEST(LoaderCrc, TestCrcMatchesKnownVectorAndSimulator) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  // The test's own CRC and the simulator's are separate routines; a shared known value shows that
  // they agree, so blocks built here are a fair check of the loader.
  EXPECT_EQ(BitwiseCrc(bytes, check.size()), 0x31C3);
  EXPECT_EQ(SimCrc16(bytes, check.size()), 0x31C3);
  const Bytes block = DataBlock(Pattern(256));
  // The CRC is appended to the block, and running the same CRC over both leaves 0.
  EXPECT_EQ(SimCrc16(block.data(), block.size()), 0) << "an intact block checks to 0";
}

class LoaderTest : public SimLineTest {
 protected:
  void SetUp() override { OpenController(); }

  // Sends a whole file the way the PC does and returns the replies and the
  // report that followed the last one.
  std::string SendFile(const std::string& name, const Bytes& data, Stamp stamp = kStamp) {
    // The description goes first and announces the full length. For an empty file it is also the
    // last block, since the loop below does not run.
    std::string replies = Ask(InfoBlock(name, static_cast<uint32_t>(data.size()), stamp));
    for (size_t at = 0; at < data.size(); at += 256) {
      // The last block carries the rest: 1000 bytes go out as three blocks of 256 and one of 232.
      const size_t n = std::min<size_t>(256, data.size() - at);
      // Sending goes on whatever the reply was, so this helper suits loads in which no block is
      // refused.
      replies += Ask(DataBlock(Bytes(data.begin() + at, data.begin() + at + n)));
    }
    return replies;
  }
};

TEST_F(LoaderTest, StoresFilesByteIdenticalWithTheirStamp) {
  // Sizes at the block boundaries: no data block, one short, one full, one
  // full plus one byte.
  for (size_t size : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(size);
    StartLoad();
    const std::string name = "P" + std::to_string(size) + ".EXE";
    const Bytes data = Pattern(size, static_cast<uint8_t>(size));
    const std::string replies = SendFile(name, data);
    // Rounds up: 256 gives 1 block, 257 gives 2 and 0 gives none. The description is acknowledged
    // as well, hence one ACK more than there are blocks.
    const size_t blocks = (size + 255) / 256;
    EXPECT_EQ(replies.substr(0, blocks + 1), std::string(blocks + 1, kAck));
    EXPECT_EQ(replies.substr(blocks + 1),
              "Received " + name + ": " + std::to_string(size) + " bytes in " +
                  std::to_string(blocks) + " blocks, dated 04-14-2000 09:05:06\r\nzarn> ");
    EXPECT_EQ(ReadFile(disk() / name), data);
    const Stamp got = StampOf(disk() / name);
    EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
              std::tie(kStamp.year, kStamp.month, kStamp.day, kStamp.hour, kStamp.minute,
                       kStamp.second));
  }
}

TEST_F(LoaderTest, CorruptedBlockIsRefusedAndTheNextCopyAccepted) {
  StartLoad();
  const Bytes data = Pattern(4 * 256);
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 4 * 256, kStamp)), Text(kAck));
  // One block each with a bad count, data byte, CRC high and CRC low byte.
  const size_t corrupt_at[] = {0, 100, 258, 259};
  for (size_t b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    const Bytes good = DataBlock(Bytes(data.begin() + 256 * b, data.begin() + 256 * (b + 1)));
    Bytes bad = good;
    bad[corrupt_at[b]] ^= 0x10;
    EXPECT_EQ(Ask(bad), Text(kNak));
    // Four bad copies in one load do not end it, because bad copies are counted per block. Just
    // the first character is compared, as the report follows the last ACK.
    EXPECT_EQ(Ask(good).substr(0, 1), Text(kAck));
  }
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), data);
}

TEST_F(LoaderTest, ThreeBadCopiesEndTheLoaderWithoutAFile) {
  StartLoad();
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 600, kStamp)), Text(kAck));
  EXPECT_EQ(Ask(DataBlock(Pattern(256))), Text(kAck));
  Bytes bad = DataBlock(Pattern(256, 9));
  bad[7] ^= 1;
  EXPECT_EQ(Ask(bad), Text(kNak));
  EXPECT_EQ(Ask(bad), Text(kNak));
  // The description is block 0, so the second data block is the one reported as block 2. The
  // report follows the third NAK directly.
  EXPECT_EQ(Ask(bad), Text(kNak) + "Load failed: block 2 bad 3 times (bad CRC); file not stored\r\n" +
                          "zarn> ");
  EXPECT_FALSE(std::filesystem::exists(disk() / "PROG.EXE"));
  EXPECT_TRUE(std::filesystem::is_empty(disk())) << "no partial file is left behind";
  EXPECT_EQ(Ask("dir\r"), "dir\r\n Directory of A:\r\n  No files\r\nzarn> ");
}

TEST_F(LoaderTest, BadFirstBlockThreeTimesEndsTheLoader) {
  StartLoad();
  Bytes bad = InfoBlock("PROG.EXE", 10, kStamp);
  // Changes a byte after the two count bytes, so the CRC no longer matches.
  bad[3] ^= 0x40;
  EXPECT_EQ(Ask(bad) + Ask(bad), Text(kNak) + Text(kNak));
  EXPECT_EQ(Ask(bad), Text(kNak) + "Load failed: block 0 bad 3 times (bad CRC)\r\nzarn> ");
}

TEST_F(LoaderTest, FirstBlockWithCountZeroEndsTheLoaderAtOnce) {
  StartLoad();
  // A count of zero in the first block means that no file will come; it is acknowledged, not
  // treated as a bad copy.
  EXPECT_EQ(Ask(Block(Pattern(256), 0)),
            Text(kAck) + "Load cancelled: the PC sent no file\r\nzarn> ");
  EXPECT_EQ(Ask("x"), "x") << "the console has the line again";
}

TEST_F(LoaderTest, HostileNamesAreRefusedAndNothingIsWritten) {
  struct Case {
    std::string field;
    std::string reason;
  };
  // The explicit lengths include the terminating zero: "../evil" has 7 characters and is given 8.
  // The last entry fills all 13 bytes of the field with letters and so has no terminator.
  const Case cases[] = {
      {std::string("../evil", 8), "name contains \"..\""},
      {std::string("..", 3), "name contains \"..\""},
      {std::string("/etc/passwd", 12), "path separator in name"},
      {std::string("a/b", 4), "path separator in name"},
      {std::string("a\\b", 4), "path separator in name"},
      {std::string("C:PROG.EXE", 11), "drive in name"},
      {std::string("x\x01y", 4), "control character in name"},
      {std::string("", 1), "empty name"},
      {std::string(".hidden", 8), "name starts with '.'"},
      {std::string("b", 2), "name is the folder of drive b:"},
      {std::string("B", 2), "name is the folder of drive b:"},
      {std::string("ABCDEFGHIJKLM", 13), "file name is not terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintableName(c.field));
    StartLoad();
    const Bytes info = InfoBlock(c.field, 10, kStamp);
    // The CRC is good here, yet a refused name is handled like a bad copy: three NAKs, and the
    // reason after the third.
    EXPECT_EQ(Ask(info), Text(kNak));
    EXPECT_EQ(Ask(info), Text(kNak));
    const std::string last = Ask(info);
    EXPECT_EQ(last.substr(0, 1), Text(kNak));
    EXPECT_NE(last.find("Load refused: "), std::string::npos) << last;
    EXPECT_NE(last.find(c.reason), std::string::npos) << last;
    EXPECT_EQ(last.find('!'), std::string::npos) << "no second ready sign";
    EXPECT_TRUE(last.ends_with("zarn> "));
  }
  EXPECT_FALSE(std::filesystem::exists(disk()) && !std::filesystem::is_empty(disk()));
  // The disk folder lies directly in the test's folder, so "../evil" would have ended up here.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "evil"));
  // Only the disk folder (if created at all) is in the test's folder.
  for (const auto& item : std::filesystem::directory_iterator(temp_.path())) {
    EXPECT_EQ(item.path(), disk());
  }
}

TEST_F(LoaderTest, NameWithBangIsShownEscapedSoThePcSeesOneReadySign) {
  StartLoad();
  const std::string replies = SendFile(std::string("GO!.EXE", 8), Pattern(5));
  // Only the printed name is escaped; the file keeps its real name on the disk.
  EXPECT_EQ(replies.find('!'), std::string::npos) << replies;
  EXPECT_NE(replies.find("GO\\x21.EXE"), std::string::npos) << replies;
  EXPECT_EQ(ReadFile(disk() / "GO!.EXE"), Pattern(5));
}

TEST_F(LoaderTest, LengthThatDoesNotMatchTheBlocksIsNotStored) {
  // An older good copy must survive a broken replacement, and the PC is not
  // told that the broken one went well.
  StartLoad();
  SendFile("PROG.EXE", Pattern(20));
  StartLoad();
  // 300 bytes need a second block of 44, but one of 10 follows, which makes 266.
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 300, kStamp)), Text(kAck));
  EXPECT_EQ(Ask(DataBlock(Pattern(256))), Text(kAck));
  const Bytes last = DataBlock(Pattern(10));
  // The CRC is right, so it is the total length that gets this block refused.
  EXPECT_EQ(Ask(last) + Ask(last), Text(kNak) + Text(kNak));
  EXPECT_EQ(Ask(last),
            Text(kNak) + "Load failed: PROG.EXE announced 300 bytes but 266 came; file not stored\r\n" +
                "zarn> ");
  // The new data did not touch the old file, which is replaced only once a load is complete.
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), Pattern(20));
}

#ifndef _WIN32
// The ACK of the last block is all the PC learns of the load: a file the
// disk does not take, in the middle or at the close, is refused instead.
TEST_F(LoaderTest, AFileTheDiskCannotStoreIsRefusedNotAcknowledged) {
  struct Case {
    const char* what;
    size_t size;
    rlim_t room;           // bytes the disk takes
    size_t refused_block;  // the first block NAKed
    const char* reason;
  };
  // With room for 1024 bytes, four blocks fit exactly and the last 76 bytes of 1100 do not. With
  // room for 1000, three blocks take 768 and the fourth would reach 1024.
  const Case cases[] = {
      // Full by less than a write buffer: the last block does not fit.
      {"disk full at the last block", 1100, 1024, 5, "File too large"},
      // Full in the middle: the load stops there, not at the end.
      {"disk full in the middle", 3000, 1000, 4, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartLoad();
    const Bytes data = Pattern(c.size);
    std::string replies;
    {
      // The limit holds for this scope only and is gone before the disk is inspected.
      FileSizeLimit full(c.room);
      replies = Ask(InfoBlock("PROG.EXE", static_cast<uint32_t>(c.size), kStamp));
      for (size_t b = 1; b < c.refused_block; ++b) {
        replies += Ask(DataBlock(Bytes(data.begin() + 256 * (b - 1), data.begin() + 256 * b)));
      }
      // Block 1 starts at offset 0, so block 5 starts at 1024; the minimum cuts it off at the end
      // of the file, at 1100.
      const size_t at = 256 * (c.refused_block - 1);
      const Bytes refused =
          DataBlock(Bytes(data.begin() + at, data.begin() + std::min(c.size, at + 256)));
      for (int copy = 0; copy < 3; ++copy) replies += Ask(refused);
    }
    // The ACK for the description makes up for the refused block, so the number of ACKs equals
    // refused_block.
    EXPECT_EQ(replies.substr(0, c.refused_block), std::string(c.refused_block, kAck));
    EXPECT_EQ(replies.substr(c.refused_block, 3), std::string(3, kNak));
    const std::string report = replies.substr(c.refused_block + 3);
    EXPECT_EQ(report.rfind("Load failed: cannot write ", 0), 0u) << report;
    EXPECT_NE(report.find(std::string(c.reason) + "; file not stored\r\nzarn> "), std::string::npos)
        << report;
    EXPECT_FALSE(std::filesystem::exists(disk() / "PROG.EXE"));
    EXPECT_TRUE(std::filesystem::is_empty(disk())) << "no partial file is left behind";
  }
}
#endif

TEST_F(LoaderTest, AFileThatCannotTakeItsNameIsRefusedAtTheLastBlock) {
  // The rename into place is part of storing it: a folder of that name
  // stands in the way.
  std::filesystem::create_directories(disk() / "PROG.EXE");
  StartLoad();
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 300, kStamp)), Text(kAck));
  EXPECT_EQ(Ask(DataBlock(Pattern(256))), Text(kAck));
  const Bytes last = DataBlock(Pattern(44));
  // The data is complete and correct; the NAK comes from the failed rename, so the ACK must wait
  // until the file has its name.
  EXPECT_EQ(Ask(last) + Ask(last), Text(kNak) + Text(kNak));
  const std::string report = Ask(last);
  EXPECT_EQ(report.rfind(Text(kNak) + "Load failed: cannot store ", 0), 0u) << report;
  EXPECT_NE(report.find("; file not stored\r\nzarn> "), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::is_directory(disk() / "PROG.EXE"));

  // An empty file is stored with its description, so the same goes for it.
  StartLoad();
  const Bytes info = InfoBlock("PROG.EXE", 0, kStamp);
  EXPECT_EQ(Ask(info) + Ask(info), Text(kNak) + Text(kNak));
  EXPECT_EQ(Ask(info).rfind(Text(kNak) + "Load failed: cannot store ", 0), 0u);
}

TEST_F(LoaderTest, PlantedLinkInPlaceOfTheWorkFileIsNotFollowed) {
  std::filesystem::create_directories(disk());
  const std::filesystem::path outside = temp_.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  // Stands where the loader keeps its partial file. Writing through the link would overwrite
  // "keep" in the file outside the disk folder.
  std::filesystem::create_symlink(outside, disk() / ".PROG.EXE.part");
  StartLoad();
  SendFile("PROG.EXE", Pattern(30));
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), Pattern(30));
  EXPECT_EQ(ReadFile(outside), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(LoaderTest, OversizedCountIsABadCopy) {
  StartLoad();
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 256, kStamp)), Text(kAck));
  // A block holds at most 256 data bytes, so 257 cannot be right. It costs one of the three
  // copies, and the load goes on.
  EXPECT_EQ(Ask(Block(Pattern(256), 257)), Text(kNak));
  EXPECT_EQ(Ask(DataBlock(Pattern(256))).substr(0, 1), Text(kAck));
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), Pattern(256));
}

TEST_F(LoaderTest, InvalidStampStoresTheFileAndSaysSo) {
  StartLoad();
  // Month 13, day 40 and hour 25 do not exist, but a bad stamp is no reason to refuse good data.
  const std::string replies = SendFile("PROG.EXE", Pattern(3), Stamp{2000, 13, 40, 25, 0, 0});
  EXPECT_NE(replies.find("its date is invalid"), std::string::npos) << replies;
  EXPECT_EQ(ReadFile(disk() / "PROG.EXE"), Pattern(3));
}

TEST_F(LoaderTest, PcThatStopsSendingIsTimedOut) {
  StartLoad();
  // One millisecond short of the limit nothing may be reported yet.
  Advance(kFirstBlockTimeoutMs - 1);
  EXPECT_EQ(Read(), "");
  EXPECT_EQ(NextWake(), now_ms_ + 1) << "the time-out wakes a halted machine";
  Advance(1);
  EXPECT_EQ(Read(), "Load timed out: no file came from the PC\r\nzarn> ");

  StartLoad();
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 600, kStamp)), Text(kAck));
  const Bytes block = DataBlock(Pattern(256));
  // The first data block breaks off after 100 of its 260 bytes. From here the limit for blocks
  // applies, not the one for the first block.
  Send(Bytes(block.begin(), block.begin() + 100));
  Advance(kBlockTimeoutMs);
  EXPECT_EQ(Read(), "Load timed out in block 1; file not stored\r\nzarn> ");
  EXPECT_FALSE(std::filesystem::exists(disk() / "PROG.EXE"));
}

TEST_F(LoaderTest, NakProbabilityRefusesGoodBlocks) {
  SimOptions options;
  options.nak_probability = 1;
  // Replaces the controller opened in SetUp with one that refuses good blocks too.
  OpenController(options);
  StartLoad();
  EXPECT_EQ(Ask(InfoBlock("PROG.EXE", 10, kStamp)), Text(kNak));
}

}  // namespace
}  // namespace simtest
