// The block download protocol: a program file goes to the controller's
// loader in 260-byte blocks, a FileInfo block first, ACK or NAK for each.
//
// A block is a 16-bit count (low byte first), 256 data bytes and a CRC-16
// (high byte first) over the count and all 256 data bytes. The one block
// buffer is never cleared, so the bytes past the count are whatever an
// earlier block left there; they are sent as they are and the CRC covers
// them. The CRC register is run over all 260 bytes with the CRC bytes zeroed
// first, which gives the plain polynomial-0x1021 CRC of bytes 0..257; a
// receiver running it over an intact block as received gets 0.
//
// There is no block number and no end marker: the controller counts the data
// blocks from the length it was told. So nothing is ever sent that differs
// from what the info block promised: a name too long for the name field, a
// file with more blocks than the protocol's signed 16-bit count, or a file
// that ends before its length are refused with a message, never sent cut.
// A refusal before the info block sends the count-0 block that also answers
// a missing file, which ends the controller's waiting loader cleanly.
//
// There is no time-out: waiting for a reply halts the PC until the next
// interrupt, and ESC is the way out of a controller that never answers. A
// line the host has lost (unplugged, connection closed) can bring no reply,
// so the download ends then with the line's loss as its failure.
#pragma once

#include <cstdint>

struct RawFile;

inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kNak = 21;

inline constexpr int kDownloadBlockSize = 260;
inline constexpr int kBlockDataSize = 256;
inline constexpr int kBlockCrcOffset = 258;
inline constexpr int kFileInfoSize = 29;
inline constexpr int kInfoNameSize = 13;     // 12 characters and a NUL
inline constexpr int kDownloadNameSize = 50;  // 49 characters and a NUL
// The block count travels as a signed 16-bit number.
inline constexpr int32_t kMaxDataBlocks = 32767;
inline constexpr int kSendsPerBlock = 3;

extern uint16_t CrcTable[256];
extern bool CrcTableBuilt;
extern uint8_t DownloadBlock[kDownloadBlockSize];
extern uint8_t FileInfo[kFileInfoSize];
// Multi-file run: files of the run in progress (0 = none) and the index in
// MultiFileList of its next file.
extern int16_t MultiFilesLeft;
extern int16_t MultiFileIndex;

// The download under way: its file name and the file, open from the open to
// the close of one DownloadFile.
extern char DownloadName[kDownloadNameSize];
extern RawFile* DownloadSource;

// CRC.
void BuildCrcTable();
// The CRC register run over `length` bytes (table built on first use).
uint16_t Crc16(const uint8_t* bytes, int length);
// Zeroes the CRC bytes of DownloadBlock, runs Crc16 over all 260 bytes and
// stores the result high byte first.
void SealBlock();
// Sets the count field of DownloadBlock and seals it.
void SetBlockCount(uint16_t count);

// The info block. InfoBaseName gives the part of `name` after its last ':',
// '\' or '/', cut to its last 12 characters (then *cut is set, when given);
// it returns the length written to `out` (which receives a NUL too).
int InfoBaseName(const char* name, char out[kInfoNameSize], bool* cut = nullptr);
// Fills FileInfo from DownloadName and DownloadSource and places it as the
// data of a count-29 block.
void BuildInfoBlock();
// Reads up to `wanted` (at most 256) bytes of DownloadSource into the data
// area, sets the count to what was read and seals the block. Returns the
// count; below `wanted` only at the end of the file.
int ReadDataBlock(int wanted = kBlockDataSize);

// The wire.
// 0 when the controller acknowledged DownloadBlock; -1 after the third NAK,
// another reply byte, ESC, or a port that does not take the bytes.
int16_t SendBlock();
// The next byte received on the active port (0..255), -1 when ESC was
// pressed first (other keys are dropped), or kReplyLineLost once the host
// has lost the line (the outcome record then says so). The port is looked
// at first.
inline constexpr int16_t kReplyLineLost = -2;
int16_t WaitReply();

// The ALT_E command: chooses the name (from the automation state or asked
// for), sends the file and runs the multi-file step.
void DownloadFile();
