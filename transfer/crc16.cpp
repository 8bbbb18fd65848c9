// CRC-16 of the download blocks: polynomial 0x1021, MSB first, no reflection,
// initial value 0, no final XOR. The register form below takes one table
// step per byte with the byte shifted in at the bottom, so running it over a
// block whose last two bytes are zero yields the CRC of the bytes before.
#include "transfer/block_download.h"

uint16_t CrcTable[256];
bool CrcTableBuilt = false;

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
  CrcTableBuilt = true;
}

uint16_t Crc16(const uint8_t* bytes, int length) {
  if (!CrcTableBuilt) BuildCrcTable();
  uint16_t crc = 0;
  for (int i = 0; i < length; ++i) {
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
