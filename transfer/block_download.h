// The block download protocol: 260-byte blocks with a CRC-16, a FileInfo
// block first, ACK or NAK for every block.
#pragma once

#include <cstdint>

inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kNak = 21;

extern uint16_t CrcTable[256];
extern uint8_t DownloadBlock[260];
extern int16_t MultiFilesLeft;
extern int16_t MultiFileIndex;

void BuildCrcTable();
uint16_t Crc16(const uint8_t* bytes, int length);
int16_t SendBlock();
int16_t WaitReply();
void BuildInfoBlock();
void ReadDataBlock();
void DownloadFile();
