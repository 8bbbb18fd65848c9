// The outcome record and the result line printed from it.
#include "transfer/download_outcome.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/serial_hw.h"
#include "screen/text_window.h"

// Keeps one global record that a download fills as it goes, and turns such a record into words for
// the screen. BeginOutcome wipes it, the sending code then updates the progress fields directly,
// and OutcomeOk or OutcomeFailed sets the result. BeginOutcome has to come first, since neither
// ending call clears counters left by an earlier download. FormatOutcome and ShowOutcome only read
// the record they are given.
DownloadOutcome LastDownload;

namespace {

constexpr int kLineSize = 80;  // 79 characters and a NUL: never wraps
// The result with the longest reason and name.
constexpr int kOutcomeLineSize = 64 + kOutcomeNameSize + kOutcomeReasonSize;

// A null name becomes an empty one, and a name over 49 characters is cut, always with a NUL.
void CopyName(char* to, const char* from) {
  std::snprintf(to, kOutcomeNameSize, "%s", from == nullptr ? "" : from);
}

// Where a download stopped, as the user counts: the info block or block b.
int FormatWhere(const DownloadOutcome& o, char* out, int size) {
  if (o.kind == DownloadKind::kImage) {
    return std::snprintf(out, static_cast<size_t>(size), "chunk %ld",
                         static_cast<long>(o.block));
  }
  if (o.block == 0) return std::snprintf(out, static_cast<size_t>(size), "the info block");
  return std::snprintf(out, static_cast<size_t>(size), "block %ld of %ld",
                       static_cast<long>(o.block), static_cast<long>(o.total_blocks));
}

}  // namespace

void BeginOutcome(DownloadKind kind, const char* file, int16_t port) {
  // Saved across the reset below, which would otherwise put the count back to 0.
  const uint32_t number = LastDownload.number + 1;
  LastDownload = DownloadOutcome{};
  LastDownload.number = number;
  LastDownload.kind = kind;
  LastDownload.port = port;
  CopyName(LastDownload.file, file);
}

void OutcomeOk() {
  LastDownload.result = DownloadResult::kOk;
  LastDownload.cause = DownloadCause::kNone;
  LastDownload.reason[0] = '\0';
}

void OutcomeFailed(DownloadCause cause, const char* format, ...) {
  LastDownload.cause = cause;
  LastDownload.result =
      cause == DownloadCause::kCancelled ? DownloadResult::kCancelled : DownloadResult::kFailed;
  va_list args;
  va_start(args, format);
  // Cuts a reason longer than 119 characters instead of overrunning the field.
  std::vsnprintf(LastDownload.reason, sizeof LastDownload.reason, format, args);
  va_end(args);
}

// The record stays untouched while the line is up, so a wait loop can call this on every pass.
bool OutcomeLineLost(int16_t port) {
  char why[kOutcomeReasonSize];
  if (!LineLost(port, why, sizeof why)) return false;
  OutcomeFailed(DownloadCause::kLineLost, "line lost (%s)", why);
  return true;
}

int FormatOutcome(const DownloadOutcome& o, char* out, int size) {
  const bool image = o.kind == DownloadKind::kImage;
  const char* what = image ? "Image download" : "Download";
  char where[48];
  FormatWhere(o, where, sizeof where);
  int n = 0;
  switch (o.result) {
    case DownloadResult::kNone:
      n = std::snprintf(out, static_cast<size_t>(size), "No download yet");
      break;
    case DownloadResult::kOk:
      n = std::snprintf(out, static_cast<size_t>(size), "%s OK: %s, %lu bytes in %ld %s%s",
                        what, image ? o.file : o.sent, static_cast<unsigned long>(o.bytes),
                        static_cast<long>(o.blocks), image ? "chunk" : "block",
                        o.blocks == 1 ? "" : "s");
      // snprintf returns the length it wanted, so after a cut first part out + n would lie past
      // the buffer and size - n would not be positive.
      if (o.naks > 0 && n >= 0 && n < size) {
        n += std::snprintf(out + n, static_cast<size_t>(size - n), ", %ld sent again",
                           static_cast<long>(o.naks));
      }
      break;
    case DownloadResult::kFailed:
      n = std::snprintf(out, static_cast<size_t>(size), "%s failed at %s: %s", what, where,
                        o.reason);
      break;
    case DownloadResult::kCancelled:
      n = std::snprintf(out, static_cast<size_t>(size), "%s cancelled by Esc at %s", what, where);
      break;
  }
  if (n < 0) n = 0;
  // Reports what was stored, not what was wanted: 70 characters into a size of 64 give 63. The
  // size must be at least 1.
  return n < size ? n : size - 1;
}

namespace {

// Writes `text` in rows of at most 79 characters, broken at blanks.
void PutWrapped(const char* text) {
  int length = static_cast<int>(std::strlen(text));
  while (length > kLineSize - 1) {
    // Starts at the character just past a full row, so a blank there still allows all 79. With 100
    // characters and the last such blank at 70, the row takes 70, the blank is dropped and 29
    // remain.
    int cut = kLineSize - 1;
    while (cut > 0 && text[cut] != ' ') --cut;
    // A cut of 0 would print an empty row and never move on through the word.
    if (cut == 0) cut = kLineSize - 1;  // one word longer than a row
    char row[kLineSize];
    std::memcpy(row, text, static_cast<size_t>(cut));
    row[cut] = '\0';
    WinPutString(row);
    WinPutString("\n\r");
    while (text[cut] == ' ') ++cut;
    text += cut;
    length -= cut;
  }
  WinPutString(text);
  WinPutString("\n\r");
}

}  // namespace

void ShowOutcome(const DownloadOutcome& o) {
  char line[kOutcomeLineSize];
  FormatOutcome(o, line, sizeof line);
  PutWrapped(line);
  if (o.result != DownloadResult::kCancelled) return;
  // No end byte exists in either protocol: the controller cannot be told.
  if (o.kind == DownloadKind::kBlocks) {
    WinPutString("The controller's loader waits for the next block until its own time-out.\n\r");
  } else {
    WinPutString("No end byte was sent: the controller is left waiting for the image.\n\r");
  }
}
