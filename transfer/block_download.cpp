// Placeholder until this Part lands.
#include "transfer/block_download.h"

uint16_t CrcTable[256];
uint8_t DownloadBlock[260];
int16_t MultiFilesLeft;
int16_t MultiFileIndex;
void BuildCrcTable() {}
uint16_t Crc16(const uint8_t*, int) { return 0; }
int16_t SendBlock() { return -1; }
int16_t WaitReply() { return -1; }
void BuildInfoBlock() {}
void ReadDataBlock() {}
void DownloadFile() {}
