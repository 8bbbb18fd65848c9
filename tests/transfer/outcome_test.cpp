// What a download came to, as the user reads it on the screen (the result
// line right below the transfer time) and as the outcome record keeps it:
// each way a block download can end, driven through ALT_E of the real loop.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/transfer/transfer_fixture.h"
#include "transfer/download_outcome.h"

namespace {

using namespace transfertest;

// Same arrangement as a loader on COM1 of a running terminal, but the tests read the screen and
// LastDownload, the record of the latest download, instead of the bytes on the wire.
class OutcomeTest : public TransferTest {
 protected:
  void SetUp() override {
    loader.stay_loading = true;
    StartTerminal();
  }
  // The row right below the (last) transfer time.
  std::string LineAfterTransferTime() const {
    // Rows count from 0 to 24, so a match on row 24 has no row below it. The text returned then
    // equals no expected line and shows up in the failure message.
    const int row = RowWith("Transfer time is:");
    return row < 0 || row >= 24 ? std::string("(no transfer time)") : tm.RowTrimmed(row + 1);
  }
  ScriptedLoader loader{tm.Peer(0), /*loading=*/true};
};

// Block 0 stands for the info block. bytes counts acknowledged data alone, so a block that was
// sent but refused adds nothing.
struct EndCase {
  const char* name;
  std::vector<int> replies;  // for the blocks in the order sent; then ACK
  DownloadResult result;
  DownloadCause cause;
  const char* line;  // the row below the transfer time
  int32_t block;     // where it ended
  uint32_t bytes;    // data bytes acknowledged
  int32_t naks;
};

class EndTest : public OutcomeTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, ResultLineFollowsTheTransferTime) {
  const EndCase& c = GetParam();
  // The replies must be queued before DownloadByHand, which runs the transfer up to its end or to
  // a silent reply.
  for (int r : c.replies) loader.replies.push_back(r);
  WriteFile("prog.exe", Pattern(600));  // info and three data blocks
  DownloadByHand("prog.exe");

  EXPECT_EQ(LineAfterTransferTime(), c.line) << tm.Screen();
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
  EXPECT_EQ(LastDownload.kind, DownloadKind::kBlocks);
  EXPECT_EQ(LastDownload.result, c.result);
  EXPECT_EQ(LastDownload.cause, c.cause);
  EXPECT_EQ(LastDownload.block, c.block);
  EXPECT_EQ(LastDownload.bytes, c.bytes);
  EXPECT_EQ(LastDownload.naks, c.naks);
  // Known from the file's length before anything is sent, so it is 3 even when the info block is
  // refused.
  EXPECT_EQ(LastDownload.total_blocks, 3);
  EXPECT_EQ(LastDownload.length, 600u);
  // file is the name as typed and sent the name given to the controller. They are equal here, as
  // "prog.exe" has no path and fits in 12 characters.
  EXPECT_STREQ(LastDownload.file, "prog.exe");
  EXPECT_STREQ(LastDownload.sent, "prog.exe");
  // Ports count from 1 in the record, while tm.Peer counts from 0.
  EXPECT_EQ(LastDownload.port, 1);
}

// The 600 bytes go as 256, 256 and 88, so an end at block 2 leaves 256 bytes acknowledged and one
// at block 3 leaves 512. naks counts every NAK: two before an ACK mean two repeats, while three
// mean two repeats and then the end. 0xFF checks that a reply with its top bit set is not shown as
// a negative number.
INSTANTIATE_TEST_SUITE_P(
    Ends, EndTest,
    ::testing::Values(
        EndCase{"AllAcknowledged", {}, DownloadResult::kOk, DownloadCause::kNone,
                "Download OK: prog.exe, 600 bytes in 3 blocks", 3, 600, 0},
        EndCase{"AcknowledgedAfterNaks", {kAckByte, kNakByte, kNakByte}, DownloadResult::kOk,
                DownloadCause::kNone, "Download OK: prog.exe, 600 bytes in 3 blocks, 2 sent again",
                3, 600, 2},
        EndCase{"ThreeNaksOnInfo", {kNakByte, kNakByte, kNakByte}, DownloadResult::kFailed,
                DownloadCause::kRefused,
                "Download failed at the info block: refused 3 times (NAK)", 0, 0, 3},
        EndCase{"ThreeNaksOnTheSecondDataBlock",
                {kAckByte, kAckByte, kNakByte, kNakByte, kNakByte}, DownloadResult::kFailed,
                DownloadCause::kRefused, "Download failed at block 2 of 3: refused 3 times (NAK)",
                2, 256, 3},
        EndCase{"OtherByteOnInfo", {'X'}, DownloadResult::kFailed, DownloadCause::kBadReply,
                "Download failed at the info block: reply 0x58 is neither ACK nor NAK", 0, 0, 0},
        EndCase{"OtherByteOnTheLastDataBlock", {kAckByte, kAckByte, kAckByte, 0xFF},
                DownloadResult::kFailed, DownloadCause::kBadReply,
                "Download failed at block 3 of 3: reply 0xFF is neither ACK nor NAK", 3, 512, 0}),
    [](const auto& p) { return p.param.name; });

// Zero is a reply like any other and must be reported as one, not taken for the lack of a reply.
TEST_F(OutcomeTest, BadReplyKeepsTheByte) {
  loader.replies = {kAckByte, 0x00};
  WriteFile("prog.exe", Pattern(600));
  DownloadByHand("prog.exe");
  EXPECT_EQ(LastDownload.reply, 0x00);
  EXPECT_EQ(LineAfterTransferTime(), "Download failed at block 1 of 3: reply 0x00 is neither ACK nor NAK");
}

TEST_F(OutcomeTest, EscSaysCancelledAndThatTheLoaderWaitsOnItsOwnTimeOut) {
  // The info block is accepted and block 1 gets no answer, so Esc arrives while block 1 is
  // waiting.
  loader.replies = {kAckByte, ScriptedLoader::kSilent};
  WriteFile("prog.exe", Pattern(600));
  DownloadByHand("prog.exe");
  tm.AdvanceTicks(91);
  Press(key::kEsc);

  const int row = RowWith("Transfer time is: 5.000000 seconds");
  // Stops here if the row is missing, since the next checks read the rows right below it.
  ASSERT_GE(row, 0) << tm.Screen();
  EXPECT_EQ(tm.RowTrimmed(row + 1), "Download cancelled by Esc at block 1 of 3");
  EXPECT_EQ(tm.RowTrimmed(row + 2),
            "The controller's loader waits for the next block until its own time-out.");
  EXPECT_EQ(LastDownload.result, DownloadResult::kCancelled);
  EXPECT_EQ(LastDownload.cause, DownloadCause::kCancelled);
  EXPECT_STREQ(LastDownload.reason, "cancelled by Esc");
  EXPECT_EQ(LastDownload.block, 1);
  // Block 1 went out but was never acknowledged, so its 256 bytes do not count.
  EXPECT_EQ(LastDownload.bytes, 0u);
  // The record keeps the seconds worked out from the tick count, 91 / 18.2, which is 5.
  EXPECT_DOUBLE_EQ(LastDownload.seconds, 91 / 18.2);
}

// No reply can come over a line the host lost: the download ends at once
// and says why, instead of waiting for ESC.
TEST_F(OutcomeTest, ALostLineEndsTheDownloadAndSaysSo) {
  // ACKs for the info block and block 1, then silence: the line is lost while block 2 waits.
  loader.replies = {kAckByte, kAckByte, ScriptedLoader::kSilent};
  WriteFile("prog.exe", Pattern(600));
  DownloadByHand("prog.exe");
  // Makes sure the download is still running; otherwise the loss would hit an idle terminal and
  // prove nothing.
  ASSERT_FALSE(OnScreen("Transfer time is:")) << "waits for the reply to block 2";
  // Only the part before the semicolon belongs in the result line. The rest tells of waiting for
  // the line to return, which the ended download does not do.
  tm.Peer(0).Lose("/dev/ttyUSB0 unplugged; waiting for it to return");
  tm.RunUntilIdle();

  EXPECT_EQ(LineAfterTransferTime(), "Download failed at block 2 of 3: line lost (/dev/ttyUSB0 unplugged)")
      << tm.Screen();
  EXPECT_FALSE(OnScreen("cancelled"));
  EXPECT_TRUE(OnScreen("Back to Terminal mode"));
  EXPECT_EQ(LastDownload.result, DownloadResult::kFailed);
  EXPECT_EQ(LastDownload.cause, DownloadCause::kLineLost);
  EXPECT_EQ(LastDownload.block, 2);
  // Block 1 alone was acknowledged; block 2 was lost with the line.
  EXPECT_EQ(LastDownload.bytes, 256u);
}

TEST_F(OutcomeTest, FileThatEndsEarlyNamesTheByteItEndedAt) {
  const std::filesystem::path path = tm.Dir() / "shrink.bin";
  WriteFile("shrink.bin", Pattern(600));
  // The shrink has to follow the info block, which has then promised 600 bytes. Done earlier, the
  // download would simply send a file of 300.
  loader.on_block = [&](const WireBlock& block) {
    if (block.Count() == 29) std::filesystem::resize_file(path, 300);
  };
  DownloadByHand("shrink.bin");
  // Block 2 would start at byte 256 and finds only 44 bytes, so the message names byte 300, the
  // real end of the file.
  EXPECT_EQ(LineAfterTransferTime(), "Download failed at block 2 of 3: the file ended at byte 300 of 600");
  EXPECT_EQ(LastDownload.cause, DownloadCause::kFileEndedEarly);
  // Three numbers that differ: the file ended at byte 300, but 256 bytes were acknowledged, and
  // one block was finished although the end came at block 2.
  EXPECT_EQ(LastDownload.bytes, 256u);
  EXPECT_EQ(LastDownload.blocks, 1);
}

// Three refusals in one session. Each overwrites LastDownload, so its cause is checked before the
// next download starts.
TEST_F(OutcomeTest, RefusalsBeforeTheInfoBlockAreRecordedWithTheirOwnMessage) {
  DownloadByHand("nofile.bin");
  EXPECT_TRUE(OnScreen("Cannot open file:nofile.bin"));
  EXPECT_EQ(LastDownload.result, DownloadResult::kFailed);
  EXPECT_EQ(LastDownload.cause, DownloadCause::kNoFile);
  EXPECT_STREQ(LastDownload.file, "nofile.bin");

  DownloadByHand(std::string(50, 'n'));
  EXPECT_EQ(LastDownload.cause, DownloadCause::kNameTooLong);

  WriteFile("big.bin", {});
  // One byte past the limit of 32767 blocks.
  std::filesystem::resize_file(tm.Dir() / "big.bin", 32767u * 256u + 1u);
  DownloadByHand("big.bin");
  EXPECT_EQ(LastDownload.cause, DownloadCause::kTooLarge);
  // Checked last, so it covers all three refusals: none of them may add the general result line to
  // its own message.
  EXPECT_FALSE(OnScreen("Download failed")) << "each has its own message already";
}

TEST_F(OutcomeTest, NameWithSlashesSendsThePartAfterTheLastOne) {
  // The directories have to be there before the file can be written into them.
  std::filesystem::create_directories(tm.Dir() / "firmware" / "v2");
  WriteFile("firmware/v2/prog.exe", Pattern(300));
  DownloadByHand("firmware/v2/prog.exe");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_EQ(loader.files[0].info.name, "prog.exe");
  EXPECT_TRUE(loader.files[0].complete);
  // Dropping the directories is no cut. The notice is for a base name longer than 12 characters,
  // and "prog.exe" has 8.
  EXPECT_FALSE(OnScreen("Name cut"));
  EXPECT_EQ(LineAfterTransferTime(), "Download OK: prog.exe, 300 bytes in 2 blocks");
  // The record keeps the path as it was typed, though the controller and the result line get the
  // base name.
  EXPECT_STREQ(LastDownload.file, "firmware/v2/prog.exe");
}

// The 14 characters lose their first two. The user has to learn the new name, as the controller
// stores the file under it, so the notice and the result line both show the name as sent.
TEST_F(OutcomeTest, NameCutToTwelveIsShownAsSent) {
  WriteFile("ABCDEFGHIJKLMN", Pattern(10));
  DownloadByHand("ABCDEFGHIJKLMN");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_EQ(loader.files[0].info.name, "CDEFGHIJKLMN");
  // This line keeps its plural for one block, while the result line below says "1 block".
  const int info = RowWith("Send file info. total 1 blocks");
  ASSERT_GE(info, 0);
  EXPECT_EQ(tm.RowTrimmed(info + 1), "Name cut to its last 12 characters: sent as CDEFGHIJKLMN");
  EXPECT_TRUE(LastDownload.name_cut);
  EXPECT_EQ(LineAfterTransferTime(), "Download OK: CDEFGHIJKLMN, 10 bytes in 1 block");
}

}  // namespace

namespace {

// The machine has to be built with these options, as the terminal looks for its ports when it
// starts.
TestMachineOptions NoCom1() {
  TestMachineOptions options;
  options.config.com_present[0] = false;
  return options;
}

// A port that takes no data: the result line names the port's error.
TEST(OutcomePortTest, APortThatTakesNoDataIsTheCause) {
  // Uses a machine of its own instead of the fixture, whose COM1 is present and has a loader on
  // it.
  TestMachine tm{NoCom1()};
  std::ofstream(tm.Dir() / "prog.exe") << "data";
  tm.Start([] { return ZovurMain(); });
  ASSERT_TRUE(tm.RunUntilIdle());
  tm.Type(key::kAltE);
  // The prompt for the name must be up before the name is typed.
  tm.RunUntilIdle();
  tm.TypeText("prog.exe\r");
  ASSERT_TRUE(tm.RunUntilIdle());
  const std::string screen = tm.Screen();
  EXPECT_NE(screen.find("Transfer time is:"), std::string::npos) << screen;
  // The match stops before the error number, whose value is not fixed here. The record below only
  // has to hold one that is not zero.
  EXPECT_NE(screen.find("Download failed at the info block: COM1 takes no data (error "),
            std::string::npos)
      << screen;
  EXPECT_EQ(LastDownload.cause, DownloadCause::kPortError);
  EXPECT_NE(LastDownload.port_error, 0);
}

}  // namespace
