// What the last download came to: DownloadFile and DownloadImage each leave
// one record here when they return, and the result line on the screen is
// printed from it, so code that drives a download without anyone reading the
// screen sees exactly what the user would.
//
// A record is filled as the download goes (the block in progress, what was
// acknowledged so far) and finished with its result when it ends. Blocks are
// counted as the controller numbers them in its head: 0 is the info block,
// 1 to N the data blocks. For an image, a "block" is a chunk, counted from 1.
#pragma once

#include <cstdint>

enum class DownloadKind : uint8_t { kBlocks, kImage };

enum class DownloadResult : uint8_t {
  kNone,       // no download yet in this run
  kOk,
  kFailed,
  kCancelled,  // ESC while the PC waited
};

// Why a download did not end well; kNone when it did.
enum class DownloadCause : uint8_t {
  kNone,
  kCancelled,       // ESC
  kRefused,         // a block NAKed three times
  kBadReply,        // a reply byte that is neither ACK nor NAK (`reply`)
  kPortError,       // the port took no data (`port_error`)
  kNoFile,          // the file could not be opened
  kNameTooLong,     // the name does not fit the name field
  kTooLarge,        // more data blocks than the protocol can count
  kFileEndedEarly,  // the file gave fewer bytes than its length
  kImageError,      // the controller reported an error (`reply`)
  kLineLost,        // the host lost the line while the PC waited
};

inline constexpr int kOutcomeNameSize = 50;    // as the download's name field
inline constexpr int kOutcomeReasonSize = 120;

struct DownloadOutcome {
  // Counts the downloads of the run from 1, so that a driver that pressed
  // the key can tell its download's record from the one before.
  uint32_t number = 0;
  DownloadKind kind = DownloadKind::kBlocks;
  DownloadResult result = DownloadResult::kNone;
  DownloadCause cause = DownloadCause::kNone;
  // The cause in words, without the block ("refused 3 times (NAK)"); empty
  // when the download was good.
  char reason[kOutcomeReasonSize] = {};
  char file[kOutcomeNameSize] = {};  // the file as named (typed or from the settings)
  char sent[kOutcomeNameSize] = {};  // the name the controller was told ("" if none)
  bool name_cut = false;             // `sent` is the file's base name cut to 12
  uint32_t length = 0;               // bytes of the file
  int32_t total_blocks = 0;          // data blocks (chunks) the file makes
  int32_t block = 0;                 // the block in progress when it ended
  uint32_t bytes = 0;                // data bytes the controller accepted
  int32_t blocks = 0;                // data blocks (chunks) it accepted
  int32_t naks = 0;                  // blocks (chunks) it asked for again
  int16_t reply = -1;                // the unexpected reply byte, or -1
  int16_t port = 0;                  // iPort of the line it went to
  int16_t port_error = 0;            // the driver's code for kPortError
  double seconds = 0;                // the transfer time as shown
};

// The last download of the run; kNone before the first.
extern DownloadOutcome LastDownload;

// Starts a new record for a download of `file` on `port` (an iPort).
void BeginOutcome(DownloadKind kind, const char* file, int16_t port);
// Ends the record as good.
void OutcomeOk();
// Ends the record for `cause` (kCancelled gives the result kCancelled, any
// other cause kFailed), the reason formatted from `format`.
void OutcomeFailed(DownloadCause cause, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the record as failed when the host has lost the line of `port` (an
// iPort), with what happened as the reason: "line lost (/dev/ttyUSB0
// unplugged)". Returns whether it had.
bool OutcomeLineLost(int16_t port);

// The result line of the record, without line ends: "Download OK:
// PROG.EXE, 600 bytes in 3 blocks" and the like. Returns its length.
int FormatOutcome(const DownloadOutcome& outcome, char* out, int size);
// Writes the result line (and the notice that goes with a cancelled block
// download) into the current window, each ended with "\n\r". A result
// longer than 79 characters (a long reason) goes on at a blank on the next
// row, so no row wraps.
void ShowOutcome(const DownloadOutcome& outcome);
