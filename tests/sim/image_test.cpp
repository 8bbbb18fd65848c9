// The OS-image receiver driven chunk by chunk.
#include <gtest/gtest.h>

#include "sim/image_receiver.h"
#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// Sends an operating-system image to the controller in checksummed chunks and checks the one-byte
// reply to each, the closing report and the stored file. A chunk with a wrong sum is sent again,
// "Q" ends the transfer, and main.img is replaced only by an image that arrived and could be
// written.
constexpr uint8_t kAccepted = 0xAA;
constexpr uint8_t kAgain = 0x55;

// Builds 'S', the data length minus one, the data and the sum of the data bytes modulo 256. The
// length must be 1 to 256, so that 256 fits the byte as 255; a nonzero sum_error spoils the sum.
Bytes Chunk(const Bytes& data, int sum_error = 0) {
  Bytes chunk;
  chunk.push_back('S');
  chunk.push_back(static_cast<uint8_t>(data.size() - 1));
  uint8_t sum = 0;
  for (uint8_t b : data) {
    sum = static_cast<uint8_t>(sum + b);
    chunk.push_back(b);
  }
  chunk.push_back(static_cast<uint8_t>(sum + sum_error));
  return chunk;
}

class ImageTest : public SimLineTest {};

TEST_F(ImageTest, BadSumIsAskedForAgainAndTheImageStored) {
  OpenController();
  EXPECT_EQ(Ask("osupdate\r"), "osupdate\r\nWaiting for the OS image (Q ends)\r\n");
  const Bytes image = Pattern(300);
  const Bytes first(image.begin(), image.begin() + 256);
  const Bytes second(image.begin() + 256, image.end());
  EXPECT_EQ(Ask(Chunk(first, 1)), Text(kAgain));
  EXPECT_EQ(Ask(Chunk(first)), Text(kAccepted));
  EXPECT_EQ(Ask(Chunk(second)), Text(kAccepted));
  EXPECT_EQ(Ask("Q"),
            "OS image received: 300 bytes in 2 chunks, 1 asked for again, stored as main.img\r\n"
            "zarn> ");
  EXPECT_EQ(ReadFile(disk() / "main.img"), image);
}

TEST_F(ImageTest, ImageModeStartsReceivingAndBrokenChunksKeepTheOldImage) {
  SimOptions options;
  options.image_mode = true;
  OpenController(options);
  EXPECT_EQ(Ask(Chunk(Pattern(256))), Text(kAccepted)) << "no command needed";
  EXPECT_EQ(Ask("Q").substr(0, 18), "OS image received:");

  Ask("osupdate\r");
  EXPECT_EQ(Ask(Chunk(Pattern(10, 3))), Text(kAccepted));
  Bytes partial = Chunk(Pattern(100));
  // 50 of the 103 bytes leave the receiver inside a chunk. Without the time-out it would take the
  // next chunk as the missing data.
  partial.resize(50);
  Send(partial);
  Advance(kChunkTimeoutMs);
  EXPECT_EQ(Ask(Chunk(Pattern(1, 9))), Text(kAccepted))
      << "a half chunk is dropped after the time-out";
  EXPECT_EQ(Ask("xyz"), "") << "stray bytes between chunks are ignored";
  EXPECT_NE(Ask("Q").find("11 bytes in 2 chunks"), std::string::npos);
  Bytes expected = Pattern(10, 3);
  expected.push_back(Pattern(1, 9)[0]);
  EXPECT_EQ(ReadFile(disk() / "main.img"), expected);

  Ask("osupdate\r");
  EXPECT_EQ(Ask("Q"), "OS image empty; main.img not changed\r\nzarn> ");
  EXPECT_EQ(ReadFile(disk() / "main.img"), expected);
}

#ifndef _WIN32
// 0xAA tells the PC that a chunk is kept: a chunk the disk does not take
// gets the error reply at once, and the old image stays.
TEST_F(ImageTest, AChunkTheDiskCannotStoreGetsTheErrorReply) {
  OpenController();
  Ask("osupdate\r");
  ASSERT_EQ(Ask(Chunk(Pattern(100, 4))), Text(kAccepted));
  ASSERT_NE(Ask("Q").find("stored as main.img"), std::string::npos);

  Ask("osupdate\r");
  std::string replies;
  {
    // Two chunks make 512 bytes and fit; the third would reach 768. The fourth is refused too, so
    // the failure lasts until "Q".
    FileSizeLimit full(600);
    for (int chunk = 0; chunk < 4; ++chunk) replies += Ask(Chunk(Pattern(256, chunk)));
  }
  EXPECT_EQ(replies, Text(kAccepted) + Text(kAccepted) + Text(0xEE) + Text(0xEE));
  const std::string report = Ask("Q");
  EXPECT_EQ(report.rfind("OS image not stored: cannot write ", 0), 0u) << report;
  EXPECT_EQ(ReadFile(disk() / "main.img"), Pattern(100, 4));
}
#endif

}  // namespace
}  // namespace simtest
