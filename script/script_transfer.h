// load() and osupdate() of a script: what `zovur load` and `zovur osupdate`
// do for one line, done through the terminal's own keys and code while the
// program runs as usual, so the controller sees the bytes of F9/ALT_E and
// ALT_U and the screen shows the download as it always does.
//
// A load names the file for the next automatic download (AutoFile), types
// F9 ("load\r", armed) or only arms when the script says the loader already
// waits, and lets the program's receive path start ALT_E on the loader's
// '!'. An osupdate types its text, waits until the controller has been
// quiet for half a second and presses ALT_U with the image named. Where the
// program would wait for ever, the operation does what a user would: it
// presses Esc when a reply is overdue or the line is lost. A good load with
// `run` presses F5 with the file and the arguments.
//
// The user's own automatic-download settings (AutoFile, AutoParams, the
// multi-file run, ALT_U's image) are put back when the operation ends, and
// when the script is stopped, so a script leaves the settings as it found
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "script/script_line.h"
#include "session/session_state.h"
#include "transfer/image_download.h"

struct TransferRequest {
  enum class Kind { kLoad, kOsUpdate };
  Kind kind = Kind::kLoad;
  std::string file;
  bool type = true;                            // load: type "load\r" first (F9)
  std::optional<std::vector<std::string>> run;  // load: F5 with these words after it went well
  std::string type_text;                       // osupdate: typed first (may be empty)
};

struct TransferOutcome {
  bool ok = false;
  std::string reason;  // empty when ok
  uint64_t bytes = 0;
  int32_t blocks = 0;
  int32_t naks = 0;
  double seconds = 0;
};

// How long the controller must stay quiet after osupdate's typed text.
inline constexpr int64_t kTransferSettleMs = 500;

class ScriptTransfer {
 public:
  // `clear_received`: empties the script's receive buffer (the download's
  // replies are not console text for expect()).
  ScriptTransfer(Machine& machine, ScriptLine& line, int64_t timeout_ms,
                 std::function<void()> clear_received);
  ~ScriptTransfer();

  // Checks the request and starts it; an outcome at once when it cannot
  // start (no such file, a name the loader cannot take): nothing is sent.
  std::optional<TransferOutcome> Start(const TransferRequest& request, int64_t now_ms);
  // The outcome once the operation ended; called at every pass.
  std::optional<TransferOutcome> Poll(int64_t now_ms);
  // When Poll must run next even if nothing arrives; -1 none.
  int64_t WakeAtMs() const { return wake_at_ms_; }
  // The script stopped: an armed download is disarmed, one under way is
  // cancelled with Esc, the settings are put back.
  void Abandon();

 private:
  enum class Stage { kIdle, kSettle, kArmed, kRunning, kRunCommand };
  bool KeysTaken() const;
  void Type(const std::vector<uint16_t>& keys);
  void Save();
  void Restore();
  std::optional<TransferOutcome> Finished();
  TransferOutcome Failed(std::string reason) const;

  Machine& machine_;
  ScriptLine& line_;
  int64_t timeout_ms_;
  std::function<void()> clear_received_;
  TransferRequest request_;
  Stage stage_ = Stage::kIdle;
  uint32_t download_number_ = 0;  // LastDownload.number before our download
  uint64_t command_sent_at_ = 0;  // bytes sent once the run command is out
  int64_t deadline_ms_ = -1;
  int64_t started_ms_ = 0;
  int64_t wake_at_ms_ = -1;
  bool escaped_ = false;
  std::string abort_reason_;  // why Esc was pressed
  TransferOutcome outcome_;
  bool saved_ = false;
  char auto_file_[kAutoFileSize] = {};
  char auto_params_[4][kAutoParamSize] = {};
  char image_file_[kImageNameSize] = {};
  int16_t multi_files_left_ = 0;
  int16_t run_after_load_ = 0;
};

// The checks of a file before anything is sent: "" when it may go, else
// what is wrong.
std::string CheckTransferFile(TransferRequest::Kind kind, const std::string& file);
