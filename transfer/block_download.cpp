// DownloadFile and the stop-and-wait exchange of one block with the
// controller's loader.
#include "transfer/block_download.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "session/session_state.h"
#include "transfer/download_outcome.h"
#include "transfer/download_progress.h"

uint8_t DownloadBlock[kDownloadBlockSize];
int16_t MultiFilesLeft = 0;
int16_t MultiFileIndex = 0;
char DownloadName[kDownloadNameSize];
RawFile* DownloadSource = nullptr;

namespace {

int16_t Port() { return static_cast<int16_t>(ActivePort + 1); }

// A name that does not fit the name field is refused whole: a cut name would
// open another file than the one asked for.
void ShowNameTooLong(const char* name, bool cut) {
  WinPrintf("\n\rFile name too long (at most %d characters):", kDownloadNameSize - 1);
  WinPutString(name);
  WinPutString(cut ? "...\n\r" : "\n\r");
}

// Step 2: the name from the automation state, or asked for. Returns false
// when the name does not fit; *asked tells whether the user was asked.
bool ChooseName(bool* asked) {
  *asked = false;
  if (AutoLoadArmed && AutoFile[0] != '\0') {
    const char* name = AutoFile;
    if (MultiFilesLeft != 0 && MultiFileIndex >= 0 && MultiFileIndex < kMultiFileMax) {
      name = MultiFileList[MultiFileIndex];
    } else {
      AutoLoadArmed = 0;
    }
    if (std::strlen(name) >= sizeof DownloadName) {
      ShowNameTooLong(name, false);
      return false;
    }
    std::strcpy(DownloadName, name);
    WinPrintf("\n\rLoad file:%s\n\r", DownloadName);
    return true;
  }
  WinPutString("\n\rInput filename:");
  *asked = true;
  if (!ReadWord(DownloadName, sizeof DownloadName)) {
    ShowNameTooLong(DownloadName, true);
    return false;
  }
  return true;
}

// The block that takes the place of the info block when nothing will be
// sent: count 0 tells the loader there is no file. Its reply is not used.
void SendEmptyBlock() {
  SetBlockCount(0);
  SendBlock();
}

// The data blocks, each read to exactly the size the length promised.
// Returns whether all of them were acknowledged.
bool SendDataBlocks(uint32_t length, int32_t blocks, ProgressLine* progress) {
  for (int32_t b = 1; b <= blocks; ++b) {
    LastDownload.block = b;
    const uint32_t before = static_cast<uint32_t>(b - 1) * kBlockDataSize;
    const uint32_t rest = length - before;
    const int wanted = rest < kBlockDataSize ? static_cast<int>(rest) : kBlockDataSize;
    const int got = ReadDataBlock(wanted);
    if (got != wanted) {
      const unsigned long at = static_cast<unsigned long>(before + static_cast<uint32_t>(got));
      WinPrintf("\n\rFile ended early: %lu of %lu bytes, transfer stopped\n\r", at,
                static_cast<unsigned long>(length));
      OutcomeFailed(DownloadCause::kFileEndedEarly, "the file ended at byte %lu of %lu", at,
                    static_cast<unsigned long>(length));
      return false;
    }
    const int counter = WinPrintf("\rBlock %d", static_cast<int>(b)) - 1;
    ShowProgress(progress, counter, b - 1, blocks, LastDownload.bytes, length, false);
    if (SendBlock() != 0) return false;
    LastDownload.bytes += static_cast<uint32_t>(got);
    ++LastDownload.blocks;
  }
  // The line ends with the whole file in.
  if (blocks > 0) {
    const int counter = WinPrintf("\rBlock %d", static_cast<int>(blocks)) - 1;
    ShowProgress(progress, counter, blocks, blocks, LastDownload.bytes, length, true);
  }
  return true;
}

// The name the controller is told, and a notice when the rule cut it.
void NoteSentName() {
  bool cut = false;
  InfoBaseName(DownloadName, LastDownload.sent, &cut);
  LastDownload.name_cut = cut;
  if (cut) WinPrintf("Name cut to its last 12 characters: sent as %s\n\r", LastDownload.sent);
}

// Steps 4 to 6 for an open file.
void SendOpenFile() {
  const uint32_t length = RawLength(DownloadSource);
  const int64_t blocks64 = (static_cast<int64_t>(length) + kBlockDataSize - 1) / kBlockDataSize;
  if (blocks64 > kMaxDataBlocks) {
    SendEmptyBlock();
    WinPrintf("\n\rFile too large:%s\n\r", DownloadName);
    WinPrintf("%lu bytes, at most %ld can be sent\n\r", static_cast<unsigned long>(length),
              static_cast<long>(kMaxDataBlocks) * kBlockDataSize);
    OutcomeFailed(DownloadCause::kTooLarge, "the file has more than %ld blocks",
                  static_cast<long>(kMaxDataBlocks));
    return;
  }
  const int32_t blocks = static_cast<int32_t>(blocks64);
  LastDownload.length = length;
  LastDownload.total_blocks = blocks;
  const uint32_t start = ClockTicks();
  BuildInfoBlock();
  WinPrintf("\n\rSend file info. total %d blocks \n\r", static_cast<int>(blocks));
  NoteSentName();
  LastDownload.block = 0;
  ProgressLine progress;
  BeginProgress(&progress, start);
  const bool sent = SendBlock() == 0 && SendDataBlocks(length, blocks, &progress);
  const uint32_t end = ClockTicks();
  LastDownload.seconds = static_cast<double>(end - start) / kTicksPerSecond;
  WinPrintf("\n\rTransfer time is: %f seconds\n\r", LastDownload.seconds);
  if (sent) OutcomeOk();
  ShowOutcome(LastDownload);
}

// Step 8: go on with a multi-file run or end it.
void MultiFileStep() {
  if (MultiFilesLeft == 0) return;
  ++MultiFileIndex;
  if (MultiFileIndex < MultiFilesLeft) {
    if (QueueText("load\r")) return;
    // The next file cannot be started; the index stays, so ALT_F9 goes on
    // from it.
    WinPutString("\n\rMulti-file download paused: press ALT_F9 to go on\n\r");
    MultiFilesLeft = 0;
    AutoLoadArmed = 0;
    return;
  }
  MultiFilesLeft = 0;
  MultiFileIndex = 0;
  AutoLoadArmed = 0;
}

// Steps 3 to 7 for a chosen name.
void SendNamedFile() {
  std::snprintf(LastDownload.file, sizeof LastDownload.file, "%s", DownloadName);
  DownloadSource = RawOpen(DownloadName);
  if (DownloadSource == nullptr) {
    SendEmptyBlock();
    WinPrintf("\n\rCannot open file:%s\n\r", DownloadName);
    OutcomeFailed(DownloadCause::kNoFile, "cannot open the file");
    return;
  }
  SendOpenFile();
  RawClose(DownloadSource);
  DownloadSource = nullptr;
}

}  // namespace

int16_t WaitReply() {
  for (;;) {
    if (CharReady(Port()) != 0) {
      const int16_t byte = ReceiveChar(Port());
      return byte < 0 ? static_cast<int16_t>(-1) : static_cast<int16_t>(byte & 0xFF);
    }
    if (KeyReady() != 0) {
      if (ReadKey() == key::kEsc) return -1;
      continue;
    }
    // KeyReady is an interrupt point: a reply may have come in during it,
    // and a halt now would wait for the interrupt after that one.
    if (CharReady(Port()) != 0) continue;
    if (OutcomeLineLost(Port())) return kReplyLineLost;
    Halt();
  }
}

int16_t SendBlock() {
  int naks = 0;
  for (;;) {
    const int16_t result = SendBytes(Port(), DownloadBlock, kDownloadBlockSize);
    if (result != kPortOk) {
      // A block with a byte missing would arrive garbled: stop here.
      WinPrintf("\n\rCOM%d takes no data (error %d): transfer stopped\n\r",
                static_cast<int>(Port()), static_cast<int>(result));
      LastDownload.port_error = result;
      OutcomeFailed(DownloadCause::kPortError, "COM%d takes no data (error %d)",
                    static_cast<int>(Port()), static_cast<int>(result));
      return -1;
    }
    const int16_t reply = WaitReply();
    if (reply == kAck) return 0;
    if (reply == kReplyLineLost) return -1;
    if (reply < 0) {
      OutcomeFailed(DownloadCause::kCancelled, "cancelled by Esc");
      return -1;
    }
    if (reply != kNak) {
      LastDownload.reply = reply;
      OutcomeFailed(DownloadCause::kBadReply, "reply 0x%02X is neither ACK nor NAK",
                    static_cast<unsigned>(reply));
      return -1;
    }
    ++LastDownload.naks;
    if (++naks >= kSendsPerBlock) {
      OutcomeFailed(DownloadCause::kRefused, "refused %d times (NAK)", kSendsPerBlock);
      return -1;
    }
  }
}

void DownloadFile() {
  if (!CrcTableBuilt) BuildCrcTable();

  BeginOutcome(DownloadKind::kBlocks, "", Port());
  bool asked = false;
  if (ChooseName(&asked)) {
    SendNamedFile();
  } else {
    SendEmptyBlock();
    OutcomeFailed(DownloadCause::kNameTooLong, "the name is longer than %d characters",
                  kDownloadNameSize - 1);
  }

  // A download armed by F8 or F9 whose name had to be asked for ends the
  // arming too: otherwise every later '!' would start another download.
  if (asked && MultiFilesLeft == 0) AutoLoadArmed = 0;
  MultiFileStep();
}
