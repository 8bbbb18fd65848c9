#include "transfer/image_download.h"

#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "platform/files.h"
#include "screen/port_windows.h"
#include "screen/status_line.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/session_state.h"
#include "transfer/download_outcome.h"
#include "transfer/download_progress.h"

namespace {

constexpr int kChunkSize = 256;
constexpr uint8_t kChunkStart = 'S';
constexpr uint8_t kEndOfImage = 'Q';
constexpr uint8_t kAccepted = 0xAA;
constexpr uint8_t kSendAgain = 0x55;
constexpr uint16_t kEsc = 27;
constexpr int16_t kPollColumn = 70;
constexpr int16_t kPollRow = 10;

// Closes the image however the download is left, unwinding included.
struct RawCloser {
  void operator()(RawFile* file) const { RawClose(file); }
};
using ImageFile = std::unique_ptr<RawFile, RawCloser>;

enum class ImageState { SendHeader, SendData, AwaitReply, Failed, Finished };

struct ImageDownload {
  ImageFile file;
  ImageState state = ImageState::SendHeader;
  uint8_t chunk[kChunkSize] = {};
  int length = 0;  // n, 1 to 256
  int index = 0;   // next byte of the chunk to send
  uint8_t sum = 0;
  int32_t bytesSent = 0;
  int32_t PollCount = 1;
  bool done = false;
  int16_t port = 1;  // iPort of the ActivePort
  ProgressLine progress;
};

void Send(const ImageDownload& d, uint8_t byte) { SendChar(d.port, byte); }

void StartChunk(ImageDownload& d) {
  Send(d, kChunkStart);
  Send(d, static_cast<uint8_t>(d.length - 1));
  d.index = 0;
  d.sum = 0;
  d.state = ImageState::SendData;
}

void ReadNextChunk(ImageDownload& d) {
  int got = RawRead(d.file.get(), d.chunk, kChunkSize);
  if (got <= 0) {
    d.state = ImageState::Finished;
    return;
  }
  d.length = got;
  ++LastDownload.block;
  StartChunk(d);
  const int counter = WinPrintf("\rSize=%ld", static_cast<long>(d.bytesSent)) - 1;
  ShowProgress(&d.progress, counter, d.bytesSent, LastDownload.length, d.bytesSent,
               LastDownload.length, false);
}

// The line ends with the whole image in: its size, 100 % and "done", as
// the block download's does.
void ShowLastProgress(ImageDownload& d) {
  if (d.bytesSent == 0) return;
  const int counter = WinPrintf("\rSize=%ld", static_cast<long>(d.bytesSent)) - 1;
  ShowProgress(&d.progress, counter, d.bytesSent, LastDownload.length, d.bytesSent,
               LastDownload.length, true);
}

void SendNextByte(ImageDownload& d) {
  if (d.index < d.length) {
    uint8_t byte = d.chunk[d.index++];
    Send(d, byte);
    d.sum = static_cast<uint8_t>(d.sum + byte);
    ++d.bytesSent;
    return;
  }
  Send(d, d.sum);
  ++d.PollCount;
  d.state = ImageState::AwaitReply;
}

// Returns whether a reply was there.
bool TakeReply(ImageDownload& d) {
  if (CharReady(d.port) <= 0) {
    ++d.PollCount;
    // No reply can come over a lost line: the download ends as with ESC
    // (no end byte goes out), its outcome naming the loss.
    if (!OutcomeLineLost(d.port)) return false;
    d.done = true;
    return true;
  }
  int16_t reply = ReceiveChar(d.port);
  if (reply == kAccepted) {
    LastDownload.bytes += static_cast<uint32_t>(d.length);
    ++LastDownload.blocks;
    d.state = d.length == kChunkSize ? ImageState::SendHeader : ImageState::Finished;
  } else if (reply == kSendAgain) {
    ++LastDownload.naks;
    d.bytesSent -= d.length;
    StartChunk(d);
  } else {
    ClearProgressTail(&d.progress);
    WinPutString("Error,Please reset Zarn hardware.");
    LastDownload.reply = static_cast<int16_t>(reply & 0xFF);
    OutcomeFailed(DownloadCause::kImageError, "reply 0x%02X: the controller reported an error",
                  static_cast<unsigned>(reply & 0xFF));
    d.state = ImageState::Failed;
  }
  return true;
}

// One step of the exchange; returns false when it only found no reply.
bool Step(ImageDownload& d) {
  switch (d.state) {
    case ImageState::SendHeader:
      ReadNextChunk(d);
      return true;
    case ImageState::SendData:
      SendNextByte(d);
      return true;
    case ImageState::AwaitReply:
      return TakeReply(d);
    case ImageState::Failed:
      Send(d, kEndOfImage);
      WinPutString("\n\rDownload Error.");
      d.done = true;
      return true;
    case ImageState::Finished:
      Send(d, kEndOfImage);
      ShowLastProgress(d);
      WinPrintf("\n\rDownload %ld Bytes OK.", static_cast<long>(d.bytesSent));
      OutcomeOk();
      d.done = true;
      return true;
  }
  return true;
}

void ShowPollCount(const ImageDownload& d) {
  if ((d.PollCount & 0xFF) != 0) return;
  uint16_t cursor = WinGetCursor();
  WinGotoXY(kPollColumn, kPollRow);
  WinPrintf("%ld", static_cast<long>(d.PollCount));
  WinSetCursor(cursor);
}

// ESC ends the download at the end of this pass; other keys are dropped.
// Returns whether a key was there.
bool CheckKeys(ImageDownload& d) {
  if (KeyReady() == 0) return false;
  if (ReadKey() == kEsc) d.done = true;
  return true;
}

}  // namespace

char ImageName[kImageNameSize] = "main.img";

void DownloadImage() {
  // A copy: the name stays as it was while the download runs.
  char name[kImageNameSize];
  std::snprintf(name, sizeof name, "%s", ImageName);
  DownloadImageFile(name);
}

void DownloadImageFile(const char* name) {
  ImageDownload d;
  d.port = static_cast<int16_t>(ActivePort + 1);
  int16_t otherPort = d.port == 1 ? 2 : 1;

  BeginOutcome(DownloadKind::kImage, name, d.port);
  WinPutString("\n\rPC-filename=");
  WinPutString(name);
  d.file.reset(RawOpen(name));
  if (d.file == nullptr) {
    WinPutString("\n\rCannot find file:");
    WinPutString(name);
    OutcomeFailed(DownloadCause::kNoFile, "cannot open the file");
    d.done = true;
  } else {
    LastDownload.length = RawLength(d.file.get());
    LastDownload.total_blocks =
        static_cast<int32_t>((LastDownload.length + kChunkSize - 1) / kChunkSize);
  }
  WinPutString("\n");
  uint32_t start = ClockTicks();
  BeginProgress(&d.progress, start);

  while (!d.done) {
    bool busy = CheckKeys(d);
    ShowOtherPortInput(otherPort);
    ShowPollCount(d);
    if (Step(d)) busy = true;
    // Waiting for the reply with nothing else to do: sleep until the next
    // interrupt (the reply, a key, or the other port's bytes).
    if (!busy && !d.done) Halt();
  }

  uint32_t elapsed = ClockTicks() - start;
  LastDownload.seconds = static_cast<double>(elapsed) / kTicksPerSecond;
  WinPrintf("\n\rTransfer time is: %f seconds\n\r", LastDownload.seconds);
  // ESC and a lost line end without a word on the screen of what became of
  // the image.
  if (LastDownload.result == DownloadResult::kNone) {
    OutcomeFailed(DownloadCause::kCancelled, "cancelled by Esc");
    ShowOutcome(LastDownload);
  } else if (LastDownload.cause == DownloadCause::kLineLost) {
    ShowOutcome(LastDownload);
  }
  d.file.reset();
  WinPrintf("\n\rTest count=%ld", static_cast<long>(d.PollCount));
}

void ShowOtherPortInput(int16_t port) {
  // Outside two-window mode the full screen has no window for the other
  // port: its bytes wait in its receive ring until it is selected.
  if (!TwoWindowModeRunning()) return;
  if (CharReady(port) <= 0) return;
  bool switched = VisitPortWindow(port);
  while (CharReady(port) > 0) {
    int16_t byte = ReceiveChar(port);
    if (byte < 0) break;
    WinPutChar(byte);
  }
  if (switched) LeavePortWindow(port);
}
