// CRC-16 of the download blocks: polynomial 0x1021, MSB first, no reflection,
// initial value 0, no final XOR. The register form below takes one table
// step per byte with the byte shifted in at the bottom, so running it over a
// block whose last two bytes are zero yields the CRC of the bytes before.
//
// Two bytes go in per step: the CRC is linear in XOR, so the register after
// bytes b0 b1 is (b0 b1) ^ CrcTable[low] ^ CrcPairTable[high], where
// CrcPairTable[h] is what the high byte h becomes after two steps. Half the
// steps of byte by byte, with the same result.
#include "transfer/block_download.h"

uint16_t CrcTable[256];
bool CrcTableBuilt = false;

namespace {

uint16_t CrcPairTable[256];

}  // namespace

void BuildCrcTable() {
  for (int i = 0; i < 256; ++i) {
    uint16_t c = 0;
    uint16_t v = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      const bool top = ((c ^ v) & 0x8000) != 0;
      c = static_cast<uint16_t>(c << 1);
      if (top) c ^= 0x1021;
      v = static_cast<uint16_t>(v << 1);
    }
    CrcTable[i] = c;
  }
  for (int h = 0; h < 256; ++h) {
    const uint16_t once = CrcTable[h];
    CrcPairTable[h] = static_cast<uint16_t>(static_cast<uint16_t>(once << 8) ^ CrcTable[once >> 8]);
  }
  CrcTableBuilt = true;
}

uint16_t Crc16(const uint8_t* bytes, int length) {
  if (!CrcTableBuilt) BuildCrcTable();
  uint16_t crc = 0;
  int i = 0;
  for (; i + 1 < length; i += 2) {
    const uint16_t pair = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
    crc = static_cast<uint16_t>(pair ^ CrcTable[crc & 0xFF] ^ CrcPairTable[crc >> 8]);
  }
  if (i < length) {
    crc = static_cast<uint16_t>(CrcTable[crc >> 8] ^ static_cast<uint16_t>(crc << 8) ^ bytes[i]);
  }
  return crc;
}

void SealBlock() {
  DownloadBlock[kBlockCrcOffset] = 0;
  DownloadBlock[kBlockCrcOffset + 1] = 0;
  const uint16_t crc = Crc16(DownloadBlock, kDownloadBlockSize);
  DownloadBlock[kBlockCrcOffset] = static_cast<uint8_t>(crc >> 8);
  DownloadBlock[kBlockCrcOffset + 1] = static_cast<uint8_t>(crc & 0xFF);
}

void SetBlockCount(uint16_t count) {
  DownloadBlock[0] = static_cast<uint8_t>(count & 0xFF);
  DownloadBlock[1] = static_cast<uint8_t>(count >> 8);
  SealBlock();
}
