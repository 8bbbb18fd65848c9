// The block CRC against an independent bit-by-bit implementation and the
// published check value, and the base-name rule of the info block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/transfer/transfer_fixture.h"
#include "transfer/block_download.h"
#include "tests/support/case_name.h"

namespace {

using transfertest::BitwiseCrc;

TEST(CrcTest, TableMatchesTheBitwiseCrcOfEachByte) {
  BuildCrcTable();
  EXPECT_EQ(CrcTable[1], 0x1021);
  for (int i = 0; i < 256; ++i) {
    const uint8_t byte[1] = {static_cast<uint8_t>(i)};
    // Entry i is the plain CRC of the single byte i.
    EXPECT_EQ(CrcTable[i], BitwiseCrc(byte, 1)) << "entry " << i;
  }
}

TEST(CrcTest, CheckValueOfTheStandardString) {
  // Run over the text and two zero bytes, the register holds the CRC of the
  // text: 0x31C3 for "123456789".
  const char* text = "123456789";
  uint8_t bytes[11] = {};
  std::memcpy(bytes, text, 9);
  EXPECT_EQ(BitwiseCrc(bytes, 9), 0x31C3);
  EXPECT_EQ(Crc16(bytes, 11), 0x31C3);
}

TEST(CrcTest, SealedBlockCarriesTheCrcOfItsFirst258BytesAndChecksToZero) {
  for (int seed = 1; seed <= 5; ++seed) {
    const auto pattern = transfertest::Pattern(260, static_cast<uint8_t>(seed));
    std::memcpy(DownloadBlock, pattern.data(), 260);  // stale CRC bytes too
    SealBlock();
    const uint16_t expected = BitwiseCrc(DownloadBlock, 258);
    EXPECT_EQ(DownloadBlock[258], expected >> 8);
    EXPECT_EQ(DownloadBlock[259], expected & 0xFF);
    EXPECT_EQ(Crc16(DownloadBlock, 260), 0) << "a receiver's check over the block";
    DownloadBlock[100] ^= 0x01;
    EXPECT_NE(Crc16(DownloadBlock, 260), 0) << "one flipped bit must show";
  }
}

struct BaseNameCase {
  const char* name;
  const char* base;
  bool cut = false;  // the base name was longer than 12
};

class BaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(BaseNameTest, PartAfterTheLastSeparatorKeepingTwelve) {
  char out[kInfoNameSize];
  std::memset(out, 'x', sizeof out);
  bool cut = true;
  const int length = InfoBaseName(GetParam().name, out, &cut);
  EXPECT_STREQ(out, GetParam().base);
  EXPECT_EQ(length, static_cast<int>(std::strlen(GetParam().base)));
  EXPECT_EQ(cut, GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BaseNameTest,
    ::testing::Values(BaseNameCase{"PROG.EXE", "PROG.EXE"},
                      BaseNameCase{"C:\\DIR\\PROG.EXE", "PROG.EXE"},
                      BaseNameCase{"A:PROG.EXE", "PROG.EXE"},
                      BaseNameCase{"ABCDEFGHIJKLMN", "CDEFGHIJKLMN", true},
                      BaseNameCase{"C:\\ABCDEFGHIJKL", "ABCDEFGHIJKL"},
                      BaseNameCase{"C:\\ABCDEFGHIJKLM", "BCDEFGHIJKLM", true},
                      BaseNameCase{"dir/prog.exe", "prog.exe"},
                      BaseNameCase{"/home/me/firmware/prog.exe", "prog.exe"},
                      BaseNameCase{"a/b\\c:prog.exe", "prog.exe"},
                      BaseNameCase{"firmware/ABCDEFGHIJKLMN", "CDEFGHIJKLMN", true},
                      BaseNameCase{"dir/", ""},
                      BaseNameCase{"C:\\DIR\\", ""},
                      BaseNameCase{"", ""}),
                         ByName());

}  // namespace
