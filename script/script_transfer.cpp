/*
 * Carries out one file transfer at a time by typing keys into the machine and watching the
 * download that the PC program then makes; it sends no block itself. After Start accepts a
 * request, Poll must be called until it returns an outcome. An image first waits for the line to
 * settle; both kinds are then armed, run, and for a load may end with a run command. A changed
 * LastDownload.number shows that the download began. The file names and MultiFilesLeft belong to
 * the PC program, so they are saved at the start and put back at the end.
 */
#include "script/script_transfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine_state.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "session/session_state.h"
#include "transfer/block_download.h"
#include "transfer/download_outcome.h"

namespace {

constexpr int kLoaderNameMax = kInfoNameSize - 1;  // 12

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
  return text;
}

// "/dev/pts/3 unplugged; waiting for it to return" -> "line lost: /dev/pts/3 unplugged".
std::string LostReason(const std::string& problem) {
  // Without a "; " find gives npos and the whole text is kept.
  return "line lost: " + problem.substr(0, problem.find("; "));
}

std::vector<uint16_t> KeysOf(const std::string& text) {
  std::vector<uint16_t> keys;
  // Unsigned, so that a byte such as E9h becomes key 00E9h and not FFE9h.
  for (unsigned char c : text) keys.push_back(c);
  return keys;
}

}  // namespace

// Gives an empty text when the file will do, otherwise the reason.
std::string CheckTransferFile(TransferRequest::Kind kind, const std::string& file) {
  struct stat st {};
  if (file.empty()) return "no file named";
  if (stat(file.c_str(), &st) != 0) return file + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return file + ": not a regular file";
  // Opened as a trial, since stat also succeeds on a file that may not be read.
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return file + ": " + std::strerror(errno);
  }
  // The download's name field holds 49 characters, folders included.
  if (file.size() >= static_cast<size_t>(kDownloadNameSize)) {
    return file + ": the path is longer than the " + std::to_string(kDownloadNameSize - 1) +
           " characters the download takes; give a shorter one (a path from nearer the file)";
  }
  if (kind == TransferRequest::Kind::kLoad) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string base = file.substr(file.find_last_of('/') + 1);
    if (base.size() > static_cast<size_t>(kLoaderNameMax) || base.find_first_of(":\\") != std::string::npos) {
      return file + ": the loader takes names of at most 12 characters without ':' or '\\'";
    }
    if (static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(kMaxDataBlocks) * kBlockDataSize) {
      return file + ": larger than the " + std::to_string(kMaxDataBlocks) +
             " blocks of 256 bytes the protocol can count";
    }
  }
  return {};
}

ScriptTransfer::ScriptTransfer(Machine& machine, ScriptLine& line, int64_t timeout_ms,
                               std::function<void()> clear_received)
    : machine_(machine), line_(line), timeout_ms_(timeout_ms), clear_received_(std::move(clear_received)) {}

ScriptTransfer::~ScriptTransfer() { Abandon(); }

// A typed key passes through two places, the machine's list and then its keyboard buffer; both
// must be empty.
bool ScriptTransfer::KeysTaken() const {
  const Machine::State& s = machine_.Internals();
  return s.typed_keys.empty() && s.keyboard.Empty();
}

void ScriptTransfer::Type(const std::vector<uint16_t>& keys) {
  for (uint16_t k : keys) machine_.TypeKey(k);
}

void ScriptTransfer::Save() {
  std::memcpy(auto_file_, AutoFile, sizeof auto_file_);
  std::memcpy(image_file_, ImageName, sizeof image_file_);
  multi_files_left_ = MultiFilesLeft;
  saved_ = true;
}

void ScriptTransfer::Restore() {
  // Makes a second call harmless: after Finished has restored the names, Abandon does not write
  // old ones over newer values.
  if (!saved_) return;
  std::memcpy(AutoFile, auto_file_, sizeof auto_file_);
  std::memcpy(ImageName, image_file_, sizeof image_file_);
  MultiFilesLeft = multi_files_left_;
  saved_ = false;
}

TransferOutcome ScriptTransfer::Failed(std::string reason) const {
  TransferOutcome o;
  o.reason = std::move(reason);
  return o;
}

std::optional<TransferOutcome> ScriptTransfer::Start(const TransferRequest& request, int64_t now_ms) {
  // Tested before anything is stored, so a refused request leaves the transfer under way and its
  // saved names alone.
  if (stage_ != Stage::kIdle) return Failed("another transfer is under way");
  const std::string problem = CheckTransferFile(request.kind, request.file);
  if (!problem.empty()) return Failed(problem);
  request_ = request;
  escaped_ = false;
  abort_reason_.clear();
  // Noted before any key is typed, so the next download to start is seen as a new one.
  download_number_ = LastDownload.number;
  deadline_ms_ = now_ms + timeout_ms_;
  wake_at_ms_ = deadline_ms_;
  Save();
  if (request.kind == TransferRequest::Kind::kLoad) {
    std::snprintf(AutoFile, sizeof AutoFile, "%s", request.file.c_str());
    MultiFilesLeft = 0;
    // F9's "load\r", typed as keys, and its arming; the receive path of the
    // loop starts ALT_E on the loader's '!'.
    if (request.type) Type(KeysOf("load\r"));
    AutoLoadArmed = 1;
    stage_ = Stage::kArmed;
  } else {
    Type(KeysOf(request.type_text));
    stage_ = Stage::kSettle;
  }
  return std::nullopt;
}

std::optional<TransferOutcome> ScriptTransfer::Poll(int64_t now_ms) {
  const std::string problem = line_.Problem();
  switch (stage_) {
    case Stage::kIdle:
      return std::nullopt;
    case Stage::kSettle: {
      const int64_t quiet_at = line_.QuietSinceMs() + kTransferSettleMs;
      // The text must have left the key queues and the type-ahead, and the line must then have
      // been quiet for kTransferSettleMs, before ALT_U may follow.
      if (KeysTaken() && TypeAheadPending() == 0 && now_ms >= quiet_at) {
        std::snprintf(ImageName, sizeof ImageName, "%s", request_.file.c_str());
        Type({key::kAltU});
        stage_ = Stage::kArmed;
        // A fresh time-out, so the time spent settling is not taken from the wait for the loader.
        deadline_ms_ = now_ms + timeout_ms_;
        wake_at_ms_ = deadline_ms_;
        return std::nullopt;
      }
      if (!problem.empty() || now_ms >= deadline_ms_) {
        Abandon();
        return Failed(!problem.empty() ? LostReason(problem)
                                       : "the controller did not go quiet within " +
                                             Seconds(timeout_ms_) + " after the typed text");
      }
      wake_at_ms_ = std::min(deadline_ms_, quiet_at);
      return std::nullopt;
    }
    case Stage::kArmed:
      if (LastDownload.number != download_number_) {
        stage_ = Stage::kRunning;
        started_ms_ = now_ms;
        // Drops the loader's text from before the download, so that expect() does not match it
        // later.
        if (clear_received_) clear_received_();
        // Goes one level deep, as the stage has changed. A download that has already ended is thus
        // finished in this same pass.
        return Poll(now_ms);
      }
      if (!problem.empty() || now_ms >= deadline_ms_) {
        Abandon();
        return Failed(!problem.empty() ? LostReason(problem)
                                       : "no '!' from the loader within " + Seconds(timeout_ms_));
      }
      wake_at_ms_ = deadline_ms_;
      return std::nullopt;
    case Stage::kRunning: {
      if (LastDownload.number == download_number_ + 1 && LastDownload.result != DownloadResult::kNone) {
        return Finished();
      }
      // Measured from the last traffic and not from the start, so a long transfer does not time
      // out while bytes still move.
      const int64_t overdue_at = line_.QuietSinceMs() + timeout_ms_;
      if (!escaped_ && (!problem.empty() || now_ms >= overdue_at)) {
        // The user's way out of a controller that does not answer.
        escaped_ = true;
        abort_reason_ = !problem.empty() ? LostReason(problem) : "no reply for " + Seconds(timeout_ms_);
        machine_.TypeKey(key::kEsc);
      }
      // After Esc nothing is timed; the end comes with the download's result.
      wake_at_ms_ = escaped_ ? -1 : overdue_at;
      outcome_.seconds = static_cast<double>(now_ms - started_ms_) / 1000.0;
      return std::nullopt;
    }
    case Stage::kRunCommand:
      // Whichever of these comes first, the outcome of the finished load is returned: a run
      // command that could not go out does not turn it into a failure.
      if (line_.Sent() >= command_sent_at_ || now_ms >= deadline_ms_ || !problem.empty()) {
        stage_ = Stage::kIdle;
        wake_at_ms_ = -1;
        return outcome_;
      }
      wake_at_ms_ = deadline_ms_;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<TransferOutcome> ScriptTransfer::Finished() {
  const DownloadOutcome& d = LastDownload;
  TransferOutcome o;
  o.ok = d.result == DownloadResult::kOk;
  o.bytes = d.bytes;
  o.blocks = d.blocks;
  o.naks = d.naks;
  o.seconds = outcome_.seconds;
  if (!o.ok) {
    const bool image = d.kind == DownloadKind::kImage;
    const std::string at = (image ? " at chunk " : " at block ") + std::to_string(d.block);
    o.reason = (abort_reason_.empty() ? std::string(d.reason) : abort_reason_) + at;
  }
  Restore();
  // Before the run command is typed, so that the protocol's bytes are gone and the started
  // program's first output is kept.
  if (clear_received_) clear_received_();
  if (o.ok && request_.kind == TransferRequest::Kind::kLoad && request_.run) {
    // F5's run command: the name the controller stored the file under, the
    // arguments and CR; done once it is on the wire.
    std::string command = request_.file.substr(request_.file.find_last_of('/') + 1);
    for (const std::string& word : *request_.run) command += " " + word;
    command += "\r";
    Type(KeysOf(command));
    outcome_ = o;
    stage_ = Stage::kRunCommand;
    // The command's length includes its CR: "prog a b" needs 9 bytes beyond those sent so far.
    command_sent_at_ = line_.Sent() + command.size();
    deadline_ms_ = machine_.HostSide().NowMs() + timeout_ms_;
    wake_at_ms_ = deadline_ms_;
    // Poll goes on in the new stage and returns the outcome stored above.
    return std::nullopt;
  }
  stage_ = Stage::kIdle;
  wake_at_ms_ = -1;
  return o;
}

// Drops the transfer at whatever stage it is in, without waiting for the PC program. Poll calls it
// before reporting a failure, and the destructor calls it too; when idle it changes nothing that
// matters.
void ScriptTransfer::Abandon() {
  switch (stage_) {
    case Stage::kIdle:
    case Stage::kRunCommand:
      break;
    case Stage::kSettle:
      break;
    case Stage::kArmed:
      if (request_.kind == TransferRequest::Kind::kLoad) {
        // Otherwise a later '!' from the loader would still start the download.
        AutoLoadArmed = 0;
      } else {
        // An ALT_U not yet taken would send the image after the script.
        auto& keys = machine_.Internals().typed_keys;
        keys.erase(std::remove(keys.begin(), keys.end(), key::kAltU), keys.end());
      }
      break;
    case Stage::kRunning:
      // Ends the running download as a user would, unless Poll has typed Esc already.
      if (!escaped_) machine_.TypeKey(key::kEsc);
      escaped_ = true;
      break;
  }
  Restore();
  stage_ = Stage::kIdle;
  wake_at_ms_ = -1;
}
