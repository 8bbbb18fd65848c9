// ALT_E through the real terminal loop, checked byte for byte on the wire
// against a scripted loader: the info block, the data blocks, the replies,
// ESC, a missing file and the files that must not be sent.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/transfer/transfer_fixture.h"

namespace {

using namespace transfertest;

// Puts a scripted loader at the far end of COM1 of a running terminal. Tests set its replies or
// hooks, start a download with DownloadByHand and then read loader.blocks (each block as sent,
// repeats included) and loader.files.
class WireTest : public TransferTest {
 protected:
  void SetUp() override {
    // Several tests run two downloads in a row with no load command in between, so the loader has
    // to go on listening after the first.
    loader.stay_loading = true;
    StartTerminal();
    // Drops what the terminal sent while starting, so that Sent() counts from the first byte of
    // the download.
    tm.Peer(0).ClearSent();
  }
  // Bound to tm, which belongs to the base class and is therefore built before this member and
  // destroyed after it.
  ScriptedLoader loader{tm.Peer(0), /*loading=*/true};
};

// 300 bytes make one full block of 256 and one of 44, which with the info block is three on the
// wire.
TEST_F(WireTest, InfoBlockCarriesNameLengthStampAndTheCrc) {
  const Bytes source = Pattern(300);
  WriteFile("prog.exe", source);
  DownloadByHand("prog.exe");

  ASSERT_EQ(loader.blocks.size(), 3u) << tm.Screen();
  const WireBlock& info = loader.blocks[0];
  // 13 bytes of name, 4 of length and six 2-byte stamp words add up to 29.
  EXPECT_EQ(info.Count(), 29);
  EXPECT_TRUE(info.CrcGood());
  const InfoFields fields = DecodeInfo(info);
  EXPECT_EQ(fields.name, "prog.exe");
  // "prog.exe" fills bytes 0 to 7. The terminator matters because the rest of the field may hold
  // an older name.
  EXPECT_EQ(info.Data()[8], 0) << "the name is NUL-terminated";
  EXPECT_EQ(fields.length, 300u);
  const uint16_t stamp[6] = {41, 6, 15, 13, 45, 19};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fields.words[i], stamp[i]) << "stamp word " << i;

  EXPECT_EQ(loader.blocks[1].Count(), 256);
  EXPECT_EQ(loader.blocks[2].Count(), 44);
  for (const auto& block : loader.blocks) EXPECT_TRUE(block.CrcGood());
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_TRUE(loader.files[0].complete);
  EXPECT_EQ(loader.files[0].data, source);

  // The total shown counts data blocks alone, without the info block.
  EXPECT_TRUE(OnScreen("Send file info. total 2 blocks"));
  EXPECT_TRUE(OnScreen("Block 2"));
  // The clock moves only when a test advances it, so this download takes exactly no time.
  EXPECT_TRUE(OnScreen("Transfer time is: 0.000000 seconds"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
}

// A file size and the count field expected in each data block. The length of counts is also the
// number of data blocks.
struct SizeCase {
  const char* name;
  size_t size;
  std::vector<int> counts;  // of the data blocks
};

class SizeTest : public WireTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, DataBlocksFollowTheLength) {
  const SizeCase& c = GetParam();
  const Bytes source = Pattern(c.size);
  WriteFile("data.bin", source);
  DownloadByHand("data.bin");

  // One more than the data blocks, for the info block that goes first.
  ASSERT_EQ(loader.blocks.size(), c.counts.size() + 1);
  EXPECT_EQ(loader.blocks[0].Count(), 29);
  for (size_t i = 0; i < c.counts.size(); ++i) {
    EXPECT_EQ(loader.blocks[i + 1].Count(), c.counts[i]) << "data block " << i + 1;
  }
  for (const auto& block : loader.blocks) EXPECT_TRUE(block.CrcGood());
  // Holds for the empty file too: the info block alone completes it, and the loader records a file
  // with no data.
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_EQ(loader.files[0].data, source);
  EXPECT_TRUE(OnScreen("Send file info. total " + std::to_string(c.counts.size()) + " blocks"));
  EXPECT_TRUE(OnScreen("Transfer time is:"));
}

// Sizes on both sides of the block edge: 256 must not be followed by an empty block, and 257 needs
// a second block for its single byte.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
                         ::testing::Values(SizeCase{"Empty", 0, {}},
                                           SizeCase{"OneByte", 1, {1}},
                                           SizeCase{"ExactlyOneBlock", 256, {256}},
                                           SizeCase{"OneByteOver", 257, {256, 1}},
                                           SizeCase{"ThreeFull", 768, {256, 256, 256}}),
                         [](const auto& p) { return p.param.name; });

// The name typed at the prompt and the name the info block must carry for it.
struct NameCase {
  const char* test;
  const char* file;
  const char* base;
};

class NameTest : public WireTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, InfoBlockNamesTheBaseName) {
  WriteFile(GetParam().file, Pattern(10));
  DownloadByHand(GetParam().file);
  ASSERT_EQ(loader.blocks.size(), 2u);
  EXPECT_EQ(DecodeInfo(loader.blocks[0]).name, GetParam().base);
  EXPECT_TRUE(loader.files[0].complete);
}

// Drive and directory are dropped first, then the last 12 characters are kept. ABCDEFGHIJKLMN has
// 14, so A and B go; the 49-character name, the longest accepted, keeps B to M.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(NameCase{"DriveAndDirectory", "C:\\DIR\\PROG.EXE", "PROG.EXE"},
                      NameCase{"DriveOnly", "A:PROG.EXE", "PROG.EXE"},
                      NameCase{"FourteenCharacters", "ABCDEFGHIJKLMN", "CDEFGHIJKLMN"},
                      NameCase{"LongestName49", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLM",
                               "BCDEFGHIJKLM"}),
    [](const auto& p) { return p.param.test; });

// Each block goes out with all 256 data bytes, however small its count. The buffer is not cleared
// between blocks or downloads, and this test pins down what the unused part holds.
TEST_F(WireTest, BytesPastTheCountCarryOverFromEarlierBlocksAndDownloads) {
  const Bytes first = Pattern(300, 1);
  WriteFile("longname.bin", first);
  DownloadByHand("longname.bin");
  ASSERT_EQ(loader.blocks.size(), 3u);
  // Last block of the first file: 44 new bytes, then what block 1 left.
  const WireBlock d1 = loader.blocks[1];
  // Both blocks are copies, since the second download adds to loader.blocks and could invalidate
  // references into it.
  const WireBlock d2 = loader.blocks[2];
  EXPECT_TRUE(std::equal(d2.Data() + 44, d2.Data() + 256, d1.Data() + 44));
  EXPECT_TRUE(d2.CrcGood());

  WriteFile("b.bin", Pattern(10, 2));
  DownloadByHand("b.bin");
  ASSERT_EQ(loader.blocks.size(), 5u);
  const WireBlock info = loader.blocks[3];
  const WireBlock data = loader.blocks[4];
  // The info block keeps what the last block of the first file left past
  // its 29 bytes, and the name field keeps the tail of the longer name.
  EXPECT_TRUE(std::equal(info.Data() + 29, info.Data() + 256, d2.Data() + 29));
  // "longname.bin" and its NUL fill 13 bytes. "b.bin" and its NUL overwrite the first six, which
  // leaves "me.bin" and the old NUL. The explicit 13 keeps the string from ending at the first
  // NUL.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Data()), 13),
            std::string("b.bin\0me.bin\0", 13));
  // Ten new bytes, then the info block's own contents from offset 10 on.
  EXPECT_TRUE(std::equal(data.Data() + 10, data.Data() + 256, info.Data() + 10));
  EXPECT_TRUE(info.CrcGood());
  EXPECT_TRUE(data.CrcGood());
}

// blocks_sent counts the info block and every repeat. last_progress is nullptr when the transfer
// ends before any data block.
struct ReplyCase {
  const char* name;
  std::vector<int> replies;  // for the blocks in the order sent; then ACK
  size_t blocks_sent;
  bool complete;
  const char* last_progress;  // the last "Block n" shown, or nullptr
};

class ReplyTest : public WireTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, NakRepeatsTheBlockAtMostThreeTimesAndOtherBytesEnd) {
  const ReplyCase& c = GetParam();
  // Queued before the download starts, because the loader answers while DownloadByHand runs. Once
  // the queue is empty it acknowledges.
  for (int r : c.replies) loader.replies.push_back(r);
  WriteFile("prog.exe", Pattern(600));  // info and three data blocks
  DownloadByHand("prog.exe");

  ASSERT_EQ(loader.blocks.size(), c.blocks_sent);
  // The loader may have no file at all when the info block was never accepted, so that is tested
  // before files[0] is read.
  EXPECT_EQ(!loader.files.empty() && loader.files[0].complete, c.complete);
  // A NAKed block comes again unchanged.
  for (size_t k = 0; k + 1 < loader.blocks.size() && k < c.replies.size(); ++k) {
    // Reply k answers block k, so a repeat is block k + 1. After a third NAK nothing follows: with
    // three blocks sent, the loop compares k = 0 and 1 and stops before 2.
    if (c.replies[k] == kNakByte) {
      EXPECT_EQ(loader.blocks[k + 1].bytes, loader.blocks[k].bytes) << "copy after block " << k;
    }
  }
  if (c.last_progress) {
    EXPECT_TRUE(OnScreen(c.last_progress));
  } else {
    EXPECT_FALSE(OnScreen("Block 1"));
  }
  EXPECT_TRUE(OnScreen("Transfer time is:"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
}

// Four blocks is the plain case: info, 256, 256 and 88 bytes. Two NAKs add two copies, giving six.
// Three NAKs on the first data block give the info block and three copies, four in all. The reply
// 0x00 is a wrong answer, not silence.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Values(
        ReplyCase{"AllAcknowledged", {}, 4, true, "Block 3"},
        ReplyCase{"TwoNaksOnInfoThenAck", {kNakByte, kNakByte}, 6, true, "Block 3"},
        ReplyCase{"ThreeNaksOnInfo", {kNakByte, kNakByte, kNakByte}, 3, false, nullptr},
        ReplyCase{"OtherByteOnInfo", {'X'}, 1, false, nullptr},
        ReplyCase{"TwoNaksOnADataBlock", {kAckByte, kNakByte, kNakByte}, 6, true, "Block 3"},
        ReplyCase{"ThreeNaksOnADataBlock", {kAckByte, kNakByte, kNakByte, kNakByte}, 4, false,
                  "Block 1"},
        ReplyCase{"OtherByteOnTheSecondDataBlock", {kAckByte, kAckByte, 0x00}, 3, false,
                  "Block 2"}),
    [](const auto& p) { return p.param.name; });

TEST_F(WireTest, EscWhileWaitingEndsTheTransferAndOtherKeysAreDropped) {
  loader.replies = {ScriptedLoader::kSilent};
  WriteFile("prog.exe", Pattern(600));
  DownloadByHand("prog.exe");
  // One block on the wire: 256 data bytes and 4 around them.
  ASSERT_EQ(tm.Peer(0).Sent().size(), 260u);
  EXPECT_FALSE(OnScreen("Transfer time"));

  Press('a');
  EXPECT_EQ(tm.Peer(0).Sent().size(), 260u) << "a key while waiting is not sent";
  EXPECT_FALSE(OnScreen("Transfer time"));

  // 91 ticks at 18.2 a second are the 5 seconds shown below.
  tm.AdvanceTicks(91);
  Press(key::kEsc);
  EXPECT_TRUE(OnScreen("Transfer time is: 5.000000 seconds"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
  // Esc ends the transfer on this side only; no byte goes out to tell the loader.
  EXPECT_EQ(tm.Peer(0).Sent().size(), 260u);

  // The terminal is itself again: keys go to the controller.
  tm.Peer(0).ClearSent();
  Press('z');
  EXPECT_EQ(tm.Peer(0).SentText(), "z");
}

// The PC side has no time-out of its own: after 5 seconds without a reply it neither repeats the
// block nor gives up.
TEST_F(WireTest, ASlowControllerHoldsTheDownloadUntilItAnswers) {
  loader.replies = {ScriptedLoader::kSilent};
  WriteFile("prog.exe", Pattern(100));
  DownloadByHand("prog.exe");
  ASSERT_EQ(loader.blocks.size(), 1u);
  tm.AdvanceTicks(91);
  tm.RunUntilIdle();
  EXPECT_EQ(loader.blocks.size(), 1u);
  // The late ACK is sent by hand, as the scripted loader kept silent for this block. Its queue is
  // then empty, so it acknowledges the data block itself and the download completes.
  tm.Peer(0).Send(std::string(1, static_cast<char>(kAckByte)));
  tm.RunUntilIdle();
  ASSERT_EQ(loader.blocks.size(), 2u);
  EXPECT_EQ(loader.blocks[1].Count(), 100);
  EXPECT_TRUE(OnScreen("Transfer time is: 5.000000 seconds"));
}

TEST_F(WireTest, MissingFileSendsTheEmptyBlockThenSaysSo) {
  WriteFile("first.bin", Pattern(40));
  DownloadByHand("first.bin");
  ASSERT_EQ(loader.blocks.size(), 2u);

  DownloadByHand("nofile.bin");
  ASSERT_EQ(loader.blocks.size(), 3u);
  const WireBlock empty = loader.blocks[2];
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_TRUE(empty.CrcGood());
  // Only the count goes to 0. The 256 data bytes are those of the block sent before.
  EXPECT_TRUE(std::equal(empty.Data(), empty.Data() + 256, loader.blocks[1].Data()))
      << "the data area keeps its contents";
  EXPECT_TRUE(OnScreen("Cannot open file:nofile.bin"));
  EXPECT_EQ(CountOnScreen("Transfer time"), 1) << "only the first download's";
  EXPECT_EQ(CountOnScreen("Back to Terminal mode"), 2);
}

// Files whose transfer would tell the controller something else than what
// it receives are refused before the info block.
TEST_F(WireTest, NameLongerThanTheNameFieldIsRefusedNotCut) {
  const std::string longName(50, 'n');
  // Without this file a cut name would fail to open as well, and the test could not tell a refusal
  // from a cut.
  WriteFile(longName.substr(0, 49), Pattern(10));  // what a cut name would open
  DownloadByHand(longName);
  ASSERT_EQ(loader.blocks.size(), 1u);
  EXPECT_EQ(loader.blocks[0].Count(), 0) << "the loader is ended cleanly";
  EXPECT_TRUE(OnScreen("File name too long (at most 49 characters)"));
  EXPECT_FALSE(OnScreen("Send file info"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
}

TEST_F(WireTest, FileWithMoreBlocksThanTheCountHoldsIsRefused) {
  const std::string name = "big.bin";
  WriteFile(name, {});
  // Gives the file its length without writing 8 MB. 32767 blocks of 256 are 8388352 bytes, and the
  // one byte more would need block 32768, past the largest signed 16-bit number.
  std::filesystem::resize_file(tm.Dir() / name, 32767u * 256u + 1u);
  DownloadByHand(name);
  ASSERT_EQ(loader.blocks.size(), 1u);
  EXPECT_EQ(loader.blocks[0].Count(), 0);
  EXPECT_TRUE(OnScreen("File too large:big.bin"));
  EXPECT_TRUE(OnScreen("8388353 bytes, at most 8388352 can be sent"));
  EXPECT_FALSE(OnScreen("Send file info"));
}

TEST_F(WireTest, FileOfTheLargestCountIsSent) {
  const std::string name = "max.bin";
  WriteFile(name, {});
  std::filesystem::resize_file(tm.Dir() / name, 32767u * 256u);
  // Without a reply the download stops after the info block, which is enough to show that the size
  // was accepted and spares sending 8 MB.
  loader.replies = {ScriptedLoader::kSilent};
  DownloadByHand(name);
  ASSERT_EQ(loader.blocks.size(), 1u);
  EXPECT_EQ(loader.blocks[0].Count(), 29);
  EXPECT_EQ(DecodeInfo(loader.blocks[0]).length, 32767u * 256u);
  EXPECT_TRUE(OnScreen("Send file info. total 32767 blocks"));
  Press(key::kEsc);
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
}

TEST_F(WireTest, FileThatEndsBeforeItsLengthStopsWithoutAShortBlock) {
  const std::string name = "shrink.bin";
  WriteFile(name, Pattern(600));
  const std::filesystem::path path = tm.Dir() / name;
  // Shrinks the file once the info block has promised 600 bytes. A count of 29 singles that block
  // out, as the data blocks of this file would hold 256, 256 and 88.
  loader.on_block = [&](const WireBlock& block) {
    if (block.Count() == 29) std::filesystem::resize_file(path, 300);
  };
  DownloadByHand(name);
  // Info (600 bytes promised) and the first full block; the second would
  // hold 44 bytes where 256 were promised, so it is not sent.
  ASSERT_EQ(loader.blocks.size(), 2u);
  EXPECT_EQ(DecodeInfo(loader.blocks[0]).length, 600u);
  EXPECT_EQ(loader.blocks[1].Count(), 256);
  EXPECT_TRUE(OnScreen("File ended early: 300 of 600 bytes, transfer stopped"));
  EXPECT_TRUE(OnScreen("Transfer time is:"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
}

}  // namespace

namespace {

// A PC whose BIOS lists no COM1: the terminal opens no port, and a download
// must say so instead of waiting for a reply that can never come.
TestMachineOptions NoCom1() {
  TestMachineOptions options;
  // Index 0 is COM1.
  options.config.com_present[0] = false;
  return options;
}

// Builds its own machine because the port has to be missing from the start. There is no loader, as
// nothing can reach one.
class NoPortTest : public ::testing::Test {
 protected:
  TestMachine tm{NoCom1()};
};

TEST_F(NoPortTest, DownloadWithNoOpenPortEndsWithAMessage) {
  std::ofstream(tm.Dir() / "prog.exe") << "data";
  tm.Start([] { return ZovurMain(); });
  ASSERT_TRUE(tm.RunUntilIdle());
  tm.Type(key::kAltE);
  // Lets the terminal take Alt+E and put up its prompt before the name is typed.
  tm.RunUntilIdle();
  tm.TypeText("prog.exe\r");
  ASSERT_TRUE(tm.RunUntilIdle());
  const std::string screen = tm.Screen();
  EXPECT_NE(screen.find("COM1 takes no data"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Back to Terminal mode"), std::string::npos) << screen;
}

}  // namespace
