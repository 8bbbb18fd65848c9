// The OS image download (ALT_U) against a scripted controller: the chunks
// and their sums, the replies, ESC, a missing image, the poll count, and the
// other port during the download on the full screen and in two windows.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/twowin/image_controller.h"
#include "tests/twowin/twowin_fixture.h"
#include "transfer/download_outcome.h"

namespace {

using twowin::ImageController;

// The i / 256 term makes the chunks differ. Since 7 * 256 is a multiple of 256, i * 7 + 3 alone
// would repeat every 256 bytes; with the term, byte 0 is 3 and byte 256 is 4. A chunk skipped,
// repeated or swapped therefore shows up when the received bytes are compared.
std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3 + i / 256);
  return bytes;
}

// The tests share one order of steps: the image is written first, then the terminal is started,
// then an ImageController is attached to the port, and only then is ALT_U pressed. A controller
// attached after the key would miss the start of the first chunk.
class ImageTest : public TwoWinTest {
 protected:
  // The stream closes on return, so the bytes are in the file before a download opens it. An empty
  // vector still creates main.img with length 0, which is a different case from no file at all.
  void WriteImage(const std::vector<uint8_t>& bytes) {
    std::ofstream out(tm.Dir() / "main.img", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The number after "Test count=", or -1.
  long TestCount() const {
    // The search finds the first label on the screen, so with two downloads on view it would
    // return the older count. A test that reads a second count has to clear the screen in between.
    const std::string screen = tm.Screen();
    const std::string label = "Test count=";
    const size_t at = screen.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(screen.c_str() + at + label.size(), nullptr, 10);
  }
  bool Shown(const std::string& text) const { return CountOnScreen(text) > 0; }
};

// chunkLengths holds the data bytes of each expected chunk, without the 'S', the length byte and
// the sum.
struct SizeCase {
  const char* name;
  size_t length;
  std::vector<int> chunkLengths;
  std::string result;
};

// ImageTest already brings in ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class ImageSizeTest : public ImageTest, public ::testing::WithParamInterface<SizeCase> {};

// The controller accepts by itself, so the whole exchange has run by the time Press returns and
// the checks look at its final state.
TEST_P(ImageSizeTest, SendsFullChunksThenTheRestThenQ) {
  const SizeCase& c = GetParam();
  const std::vector<uint8_t> image = Pattern(c.length);
  WriteImage(image);
  StartTerminal();
  ImageController receiver(tm.Peer(0));
  Press(key::kAltU);

  // This has to be an ASSERT: the loop below indexes Chunks() by the expected count.
  ASSERT_EQ(receiver.Chunks().size(), c.chunkLengths.size());
  for (size_t i = 0; i < c.chunkLengths.size(); ++i) {
    const ImageController::Chunk& chunk = receiver.Chunks()[i];
    EXPECT_EQ(chunk.data.size(), static_cast<size_t>(c.chunkLengths[i])) << "chunk " << i;
    // The length travels as n - 1 so that a full chunk fits in one byte: 256 is sent as 255 and 1
    // as 0. A chunk of no bytes cannot be expressed, which is why the empty case expects none.
    EXPECT_EQ(chunk.lengthByte, c.chunkLengths[i] - 1) << "chunk " << i;
    EXPECT_TRUE(chunk.sumOk) << "chunk " << i;
  }
  EXPECT_EQ(receiver.Accepted(), image);
  EXPECT_EQ(receiver.EndBytes(), 1);
  EXPECT_TRUE(receiver.Stray().empty());
  EXPECT_TRUE(Shown("PC-filename=main.img"));
  EXPECT_TRUE(Shown(c.result)) << tm.Screen();
  EXPECT_TRUE(Shown("Transfer time is: "));
  EXPECT_TRUE(Shown("Back to Terminal mode"));
  // At least the start value and one per chunk sent.
  EXPECT_GE(TestCount(), 1 + static_cast<long>(c.chunkLengths.size()));
}

// The lengths sit around the 256-byte boundary. 300 ends with a short chunk of 44, while 256 and
// 768 end on a full one, so there no short chunk marks the end.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageSizeTest,
    ::testing::Values(SizeCase{"Empty", 0, {}, "Download 0 Bytes OK."},
                      SizeCase{"OneByte", 1, {1}, "Download 1 Bytes OK."},
                      SizeCase{"OneFullChunk", 256, {256}, "Download 256 Bytes OK."},
                      SizeCase{"FullAndPart", 300, {256, 44}, "Download 300 Bytes OK."},
                      SizeCase{"ThreeFull", 768, {256, 256, 256}, "Download 768 Bytes OK."}),
    [](const ::testing::TestParamInfo<SizeCase>& param) { return param.param.name; });

// No controller is attached, so the raw bytes on the port are compared and nothing can hide before
// or after the 'Q'. The count stays at its start value of 1 because no reply is ever waited for.
TEST_F(ImageTest, EmptyImageSendsQAloneAndCountsNothing) {
  WriteImage({});
  StartTerminal();
  Press(key::kAltU);
  EXPECT_EQ(Sent(0), "Q");
  EXPECT_TRUE(Shown("Download 0 Bytes OK."));
  EXPECT_EQ(TestCount(), 1);
}

TEST_F(ImageTest, SizeLineShowsTheBytesOfTheChunksBefore) {
  WriteImage(Pattern(300));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 1u);
  EXPECT_GE(FirstRowWith("Size=0"), 0);

  // The reply goes straight from the peer, one per step, so the screen can be looked at between
  // two chunks. The controller still parses what arrives, but its Accepted() does not see replies
  // sent this way.
  FromPeer(0, "\xAA");
  ASSERT_EQ(receiver.Chunks().size(), 2u);
  EXPECT_GE(FirstRowWith("Size=256"), 0);
  EXPECT_EQ(FirstRowWith("Size=0"), -1) << "the progress line is rewritten in place";
  EXPECT_EQ(receiver.EndBytes(), 0);

  // The short chunk's 0xAA ends the exchange at once.
  FromPeer(0, "\xAA");
  EXPECT_EQ(receiver.Chunks().size(), 2u);
  EXPECT_EQ(receiver.EndBytes(), 1);
  EXPECT_TRUE(Shown("Download 300 Bytes OK."));
}

// The figures follow from 91 ticks at 18.2 a second, which is 5 seconds: 256 of 600 bytes is 42%,
// 256 / 5 is 51 B/s, and the 344 bytes left need about 6.7 seconds, shown as 0:07.
TEST_F(ImageTest, SizeLineGoesOnWithTotalPercentRateAndTimeLeft) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  const int row = FirstRowWith("Size=0");
  ASSERT_GE(row, 0);
  EXPECT_EQ(tm.RowTrimmed(row), "Size=0 of 600  0%  -.- KB/s  -:-- left  Esc cancels");
  tm.AdvanceTicks(91);  // 5 seconds
  FromPeer(0, "\xAA");
  // 256 bytes in 5 seconds, 344 to go.
  EXPECT_EQ(tm.RowTrimmed(row), "Size=256 of 600  42%  51 B/s  0:07 left  Esc cancels");
  FromPeer(0, "\xAA");
  // Only the byte count moves on, since this reply comes at the same tick as the one before. The
  // closing line below is worked out afresh even so: 600 bytes in 5 seconds is 120 B/s.
  EXPECT_EQ(tm.RowTrimmed(row), "Size=512 of 600  42%  51 B/s  0:07 left  Esc cancels")
      << "the figures wait for the clock to move";
  // The last 0xAA: the line ends with the whole image in.
  FromPeer(0, "\xAA");
  EXPECT_EQ(tm.RowTrimmed(row), "Size=600 of 600  100%  120 B/s  done");
  EXPECT_EQ(tm.RowTrimmed(row + 1), "Download 600 Bytes OK.");
}

// 512 is two full chunks, so the end is found only by a read that returns nothing. The line must
// still finish at 512 and not at the 256 it showed while the second chunk was out.
TEST_F(ImageTest, SizeLineEndsAtTheWholeImageAfterAnEmptyRead) {
  WriteImage(Pattern(512));
  StartTerminal();
  ImageController receiver(tm.Peer(0));
  Press(key::kAltU);
  const int row = FirstRowWith("Size=");
  ASSERT_GE(row, 0) << tm.Screen();
  // rfind with position 0 tests for a prefix. The rate after it is left open because the test
  // never moves the clock.
  EXPECT_EQ(tm.RowTrimmed(row).rfind("Size=512 of 512  100%  ", 0), 0u) << tm.RowTrimmed(row);
  EXPECT_NE(tm.RowTrimmed(row).find("  done"), std::string::npos) << tm.RowTrimmed(row);
  EXPECT_EQ(tm.RowTrimmed(row).find("Esc cancels"), std::string::npos) << tm.RowTrimmed(row);
}

TEST_F(ImageTest, FullLastChunkEndsAfterAnEmptyRead) {
  WriteImage(Pattern(256));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 1u);
  EXPECT_EQ(receiver.EndBytes(), 0);
  // The only chunk is full, so its 0xAA leads to one more read, which finds nothing; 'Q' then
  // follows without another chunk.
  FromPeer(0, "\xAA");
  EXPECT_EQ(receiver.Chunks().size(), 1u);
  EXPECT_EQ(receiver.EndBytes(), 1);
  EXPECT_EQ(tm.Peer(0).Sent().back(), 'Q');
  EXPECT_TRUE(Shown("Download 256 Bytes OK."));
}

TEST_F(ImageTest, SendAgainRepeatsTheChunkWithItsHeaderAndCountsItsBytesOnce) {
  const std::vector<uint8_t> image = Pattern(300);
  WriteImage(image);
  StartTerminal();
  ImageController receiver(tm.Peer(0));
  // 0x55 asks for the same chunk again. The script gives three sendings of the first chunk and two
  // of the second, five in all, yet the result must still say 300 bytes.
  receiver.Script({0x55, 0x55, 0xAA, 0x55, 0xAA});
  Press(key::kAltU);

  ASSERT_EQ(receiver.Chunks().size(), 5u);
  const std::vector<uint8_t> first(image.begin(), image.begin() + 256);
  const std::vector<uint8_t> second(image.begin() + 256, image.end());
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(receiver.Chunks()[i].data, first) << "sending " << i;
    EXPECT_EQ(receiver.Chunks()[i].lengthByte, 255);
    EXPECT_TRUE(receiver.Chunks()[i].sumOk);
  }
  for (int i : {3, 4}) {
    EXPECT_EQ(receiver.Chunks()[i].data, second) << "sending " << i;
    EXPECT_EQ(receiver.Chunks()[i].lengthByte, 43);
  }
  EXPECT_EQ(receiver.Accepted(), image);
  EXPECT_TRUE(Shown("Download 300 Bytes OK."));
  EXPECT_GE(TestCount(), 1 + 5);
}

// The reply must be neither 0xAA (accepted) nor 0x55 (send again), as both of those let the
// exchange go on.
struct FailureCase {
  const char* name;
  uint8_t reply;
};

class ImageFailureTest : public ImageTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImageFailureTest, AnyOtherReplyEndsWithTheErrorAndQ) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0));
  // The first chunk is accepted so that the failure falls in the middle. 600 bytes make three
  // chunks; seeing only two shows that nothing more was sent after the bad reply.
  receiver.Script({0xAA, GetParam().reply});
  Press(key::kAltU);
  EXPECT_EQ(receiver.Chunks().size(), 2u);
  EXPECT_EQ(receiver.EndBytes(), 1);
  EXPECT_EQ(tm.Peer(0).Sent().back(), 'Q');
  EXPECT_TRUE(Shown("Error,Please reset Zarn hardware."));
  EXPECT_TRUE(Shown("Download Error."));
  EXPECT_FALSE(Shown("Bytes OK."));
  EXPECT_TRUE(Shown("Transfer time is: "));
  EXPECT_GE(TestCount(), 3);
}

// 0xAB lies one above 0xAA and 0x06 is the ACK of the block download; neither may pass for
// acceptance here.
INSTANTIATE_TEST_SUITE_P(
    Replies, ImageFailureTest,
    ::testing::Values(FailureCase{"Zero", 0x00}, FailureCase{"Ack", 0x06},
                      FailureCase{"Nak", 0x15}, FailureCase{"Q", 'Q'},
                      FailureCase{"AlmostAccepted", 0xAB}, FailureCase{"High", 0xFF}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(ImageTest, EscWhileWaitingSendsNoQAndShowsNoResult) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 1u);
  Press('x');  // any other key is read and dropped
  EXPECT_FALSE(Shown("Transfer time is: "));
  Press(key::kEsc);
  EXPECT_EQ(receiver.EndBytes(), 0);
  EXPECT_EQ(receiver.Chunks().size(), 1u);
  EXPECT_FALSE(Shown("Bytes OK."));
  EXPECT_FALSE(Shown("Download Error."));
  EXPECT_TRUE(Shown("Transfer time is: "));
  EXPECT_GE(TestCount(), 2);
  EXPECT_TRUE(Shown("Back to Terminal mode"));
  // The terminal is back: typing reaches the port again.
  const size_t before = tm.Peer(0).Sent().size();
  TypeText("k");
  EXPECT_EQ(tm.Peer(0).Sent().size(), before + 1);
}

TEST_F(ImageTest, EscSaysCancelledBelowTheTransferTime) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 1u);
  Press(key::kEsc);
  const int row = RowWith("Transfer time is: ");
  ASSERT_GE(row, 0) << tm.Screen();
  EXPECT_EQ(tm.RowTrimmed(row + 1), "Image download cancelled by Esc at chunk 1");
  EXPECT_EQ(tm.RowTrimmed(row + 2),
            "No end byte was sent: the controller is left waiting for the image.");
  EXPECT_TRUE(Shown("Test count="));
  EXPECT_EQ(LastDownload.kind, DownloadKind::kImage);
  EXPECT_EQ(LastDownload.result, DownloadResult::kCancelled);
  // Chunk 1 was sent but never accepted, so block is 1 while bytes stays 0. The total of 3 is 600
  // / 256 rounded up: 256, 256 and 88.
  EXPECT_EQ(LastDownload.block, 1);
  EXPECT_EQ(LastDownload.bytes, 0u);
  EXPECT_EQ(LastDownload.total_blocks, 3);
}

TEST_F(ImageTest, TheOutcomeRecordFollowsTheExchange) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0));
  // Exactly four replies for four sendings: one repeat and three acceptances. One left over would
  // be used up by the second download below and shift its script.
  receiver.Script({0x55, 0xAA, 0xAA, 0xAA});
  Press(key::kAltU);
  EXPECT_EQ(LastDownload.result, DownloadResult::kOk);
  EXPECT_EQ(LastDownload.bytes, 600u);
  EXPECT_EQ(LastDownload.blocks, 3);
  EXPECT_EQ(LastDownload.naks, 1);
  EXPECT_STREQ(LastDownload.file, "main.img");
  EXPECT_FALSE(Shown("Image download")) << "\"Download 600 Bytes OK.\" says it already";

  receiver.Script({0xAA, 0x12});
  Press(key::kAltU);
  EXPECT_EQ(LastDownload.result, DownloadResult::kFailed);
  EXPECT_EQ(LastDownload.cause, DownloadCause::kImageError);
  EXPECT_EQ(LastDownload.reply, 0x12);
  EXPECT_EQ(LastDownload.block, 2);
  EXPECT_EQ(LastDownload.bytes, 256u);
  EXPECT_STREQ(LastDownload.reason, "reply 0x12: the controller reported an error");
}

// No reply can come over a line the host lost: the download ends at once,
// sends no end byte and says why.
TEST_F(ImageTest, ALostLineEndsTheDownloadAndSaysSo) {
  WriteImage(Pattern(600));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  // One scripted reply with autoAccept off: chunk 1 is accepted at once and chunk 2 stays
  // unanswered, so the line is lost during a wait. That is why 256 bytes count as received.
  receiver.Script({0xAA});
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 2u) << "waits for the reply to chunk 2";
  tm.Peer(0).Lose("tcp:10.0.0.7:4001 closed by the far end; reconnecting");
  tm.RunUntilIdle();

  const int row = RowWith("Transfer time is: ");
  ASSERT_GE(row, 0) << tm.Screen();
  // Too long for one row: it goes on at a blank.
  EXPECT_EQ(tm.RowTrimmed(row + 1), "Image download failed at chunk 2: line lost (tcp:10.0.0.7:4001 closed by the");
  EXPECT_EQ(tm.RowTrimmed(row + 2), "far end)");
  EXPECT_TRUE(Shown("Back to Terminal mode"));
  EXPECT_EQ(receiver.EndBytes(), 0);
  EXPECT_EQ(LastDownload.result, DownloadResult::kFailed);
  EXPECT_EQ(LastDownload.cause, DownloadCause::kLineLost);
  EXPECT_EQ(LastDownload.bytes, 256u);
}

// Unlike an empty image, a missing one does not even send 'Q', and the count stays at its start
// value of 1.
TEST_F(ImageTest, MissingImageSendsNothingAndStillReportsTimeAndCount) {
  StartTerminal();
  Press(key::kAltU);
  EXPECT_EQ(Sent(0), "");
  EXPECT_TRUE(Shown("Cannot find file:main.img"));
  EXPECT_TRUE(Shown("Transfer time is: "));
  EXPECT_EQ(TestCount(), 1);
  EXPECT_FALSE(Shown("Download"));
}

TEST_F(ImageTest, TransferTimeIsTheElapsedTicksOverEighteenPointTwo) {
  WriteImage(Pattern(10));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  tm.AdvanceTicks(91);  // 5 seconds
  tm.RunUntilIdle();
  FromPeer(0, "\xAA");
  EXPECT_TRUE(Shown("Transfer time is: 5.000000 seconds")) << tm.Screen();
}

TEST_F(ImageTest, WaitingPassesAreCountedOnePerWakeNotPerSpin) {
  // Two downloads in one run: the same exchange, once answered at once and
  // once after the waiting program was woken twenty times with nothing
  // there. Each wake is one pass; a busy wait would count far more.
  WriteImage(Pattern(10));
  StartTerminal();
  ImageController controller(tm.Peer(0), false);
  Press(key::kAltU);
  FromPeer(0, "\xAA");
  const long quick = TestCount();
  ASSERT_GE(quick, 2);
  Press(key::kCtrlF2);  // clear the screen so the next count is the only one
  // Ctrl+F2 has switched to two windows, and here Alt+X leads back to the full screen. The order
  // matters: on the full screen Alt+X quits the program.
  Press(key::kAltX);
  ASSERT_EQ(TestCount(), -1);

  Press(key::kAltU);
  for (int i = 0; i < 20; ++i) {
    tm.AdvanceMs(3000);
    tm.RunUntilIdle();
  }
  FromPeer(0, "\xAA");
  // The comparison is exact: one pass more or less per wake would show as a difference of 20.
  EXPECT_EQ(TestCount(), quick + 20);
}

TEST_F(ImageTest, PollCountIsShownAtColumn70Row10EveryTwoHundredFiftySixPasses) {
  // Every key pressed while waiting wakes the wait; the passes it costs
  // drive the count up to 256.
  WriteImage(Pattern(10));
  StartTerminal();
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  // Row 10 grows past 70 characters once a digit stands at column 70, counted from 0, and that
  // ends the loop. The limit of 300 keeps the test finite if the count never appears.
  for (int i = 0; i < 300 && tm.RowTrimmed(10).size() < 71; ++i) Press('x');
  const std::string row = tm.Row(10);
  EXPECT_EQ(row.substr(70, 3), "256") << row;
  // The cursor went back to the download's line.
  EXPECT_NE(tm.CursorRow(), 10);
}

TEST_F(ImageTest, FullScreenLeavesTheOtherPortAloneAndKeepsItsWindow) {
  WriteImage(Pattern(300));
  StartTerminal();
  Press(key::kAlt2);
  Press(key::kAlt1);  // COM2 stays open behind COM1
  ImageController controller(tm.Peer(0), false);
  Press(key::kAltU);
  const int row = tm.CursorRow();
  const int column = tm.CursorColumn();
  // The text arrives in the middle of the download, while the reply to chunk 1 is awaited. It must
  // neither show nor move the cursor, and it must not turn up after the download either.
  FromPeer(1, "other port");
  EXPECT_FALSE(Shown("other port"));
  EXPECT_EQ(tm.CursorRow(), row);
  EXPECT_EQ(tm.CursorColumn(), column);
  FromPeer(0, "\xAA");
  FromPeer(0, "\xAA");
  EXPECT_TRUE(Shown("Download 300 Bytes OK."));
  EXPECT_FALSE(Shown("other port"));

  // The terminal window is still the full one (rows 0-23), not a half
  // window of two-window mode: enough lines reach its last row.
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line" + std::to_string(i) + "\r\n";
  FromPeer(0, lines);
  // Each line ends with CR LF, so after the last one the cursor stands on row 23 and line29 is
  // just above it. A half window would have ended at row 11.
  EXPECT_EQ(tm.RowTrimmed(22), "line29");
  EXPECT_EQ(tm.CursorRow(), 23);
  EXPECT_EQ(tm.Row(24).find("COM1:"), 62u);
}

TEST_F(ImageTest, TwoWindowsKeepTheOtherWindowLiveAndTheDownloadCursor) {
  const std::vector<uint8_t> image = Pattern(300);
  WriteImage(image);
  StartTwoWindows(1);
  ImageController receiver(tm.Peer(0), false);
  Press(key::kAltU);
  ASSERT_EQ(receiver.Chunks().size(), 1u);
  const int row = tm.CursorRow();
  const int column = tm.CursorColumn();
  // Rows 0 to 11 are COM1's window, so the download's cursor has to be within them before the
  // other port writes.
  ASSERT_LE(row, 11);

  FromPeer(1, "live\r\nstill");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top), "live");
  EXPECT_EQ(tm.RowTrimmed(kCom2Top + 1), "still");
  EXPECT_EQ(tm.CursorRow(), row);
  EXPECT_EQ(tm.CursorColumn(), column);

  FromPeer(0, "\xAA");
  FromPeer(0, "\xAA");
  EXPECT_EQ(receiver.Accepted().size(), 0u);  // answered by hand
  EXPECT_GE(FirstRowWith("Download 300 Bytes OK.", 0, 11), 0);
  EXPECT_GE(FirstRowWith("Back to Terminal mode", 0, 11), 0);
  EXPECT_EQ(tm.Row(kCom1Status).find("COM1:"), 0u);
  EXPECT_EQ(tm.Row(kCom2Status).find("COM2:"), 0u);
  EXPECT_EQ(FirstRowWith("Download", kCom2Top, kCom2Bottom), -1);

  // Both windows go on: COM2's window continues after "still", typing goes
  // to COM1.
  FromPeer(1, "!");
  // The "!" lands right behind "still", which shows that COM2's window kept its own write position
  // while the download held the cursor.
  EXPECT_EQ(tm.RowTrimmed(kCom2Top + 1), "still!");
  const size_t before = tm.Peer(0).Sent().size();
  TypeText("k");
  EXPECT_EQ(tm.Peer(0).Sent().size(), before + 1);
}

// The mirror case: the image goes out on COM2. 40 bytes are a single short chunk, so one automatic
// 0xAA ends the exchange, and COM1 must have been sent nothing.
TEST_F(ImageTest, TwoWindowsDownloadToCom2WritesInTheLowerWindow) {
  const std::vector<uint8_t> image = Pattern(40);
  WriteImage(image);
  StartTwoWindows(2);
  ImageController receiver(tm.Peer(1));
  FromPeer(0, "upper");
  Press(key::kAltU);
  EXPECT_EQ(receiver.Accepted(), image);
  EXPECT_GE(FirstRowWith("Download 40 Bytes OK.", kCom2Top, kCom2Bottom), 0);
  EXPECT_EQ(FirstRowWith("Download", 0, 11), -1);
  EXPECT_EQ(tm.RowTrimmed(0), "upper");
  EXPECT_EQ(Sent(0), "");
}

}  // namespace
