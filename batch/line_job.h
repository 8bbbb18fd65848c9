// One line's part of a batch command: its own virtual PC with the line on
// COM1, driven through the terminal's own download code, so the bytes on the
// wire are those of F9/Alt+F9 (load) and Alt+U (osupdate).
//
// For each file of a load it types "load\r" as F9 does (StartAutoLoad),
// waits for the loader's '!' as the terminal's receive path does, and runs
// DownloadFile with the file as the auto-load name; --run then types the run
// command of F5 (AutoRun). An osupdate types its text, waits for the
// controller to go quiet and runs the image download. Where the terminal
// would wait for ever, the driver acts as the user would: it presses ESC
// when a reply is overdue or the line is lost, and reports the file failed.
//
// A check (--check) sets the port up and closes it as a run would, sends
// nothing, and reports for each file what a run would send.
//
// The program's state is static, one machine's worth per process, so a
// process runs one job; the fleet (fleet.h) gives every line a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_files.h"

// Progress reports: for the bars, and without them.
inline constexpr int64_t kProgressMs = 100;
inline constexpr int64_t kQuietProgressMs = 1000;

struct LineJob {
  BatchKind kind = BatchKind::kLoad;
  LineSpec line;
  std::optional<int32_t> baud;
  std::optional<BatchFrame> frame;
  std::vector<BatchFile> files;
  bool run = false;
  std::vector<std::string> run_args;
  bool no_type = false;
  std::optional<std::string> type_text;
  int64_t timeout_ms = kDefaultBatchTimeoutMs;
  // run: the script (files[0] names it), its text and its arguments.
  std::string script_source;
  std::vector<std::string> script_args;
  TypingPace pace;
  std::vector<TextPattern> alerts;
  bool check = false;
  std::optional<ShareAddress> share;  // run: where the line is shared
  // How often the progress of a file is reported: often enough for the
  // bars where they are drawn, rarely otherwise (a thousand lines would
  // keep the parent busy reading what nobody is shown).
  int64_t progress_ms = kQuietProgressMs;
};

enum class FileResult { kOk, kFailed, kCancelled };

// Where a file stands: while it goes (progress) and when it ended (result).
struct FileReport {
  int file = 0;  // index into LineJob::files
  FileResult result = FileResult::kOk;
  uint64_t bytes = 0;       // data bytes the controller accepted
  uint64_t total = 0;       // bytes of the file
  int32_t blocks = 0;       // data blocks (chunks) accepted
  int32_t naks = 0;         // blocks (chunks) asked for again
  double seconds = 0;       // since the first block went out
  std::string reason;       // empty when ok
  int64_t alerts = -1;      // --alert matches on the line while the file went; -1 none asked
  std::string would_send;   // a check's account of what a run would send
};

// What became of --run once every file went well: the command line typed
// (without its CR) and whether all of it went out, which starts the program.
struct RunReport {
  std::string command;
  FileResult result = FileResult::kOk;  // kOk: typed, the program started
  std::string reason;                   // empty when ok
};

class JobSink {
 public:
  virtual ~JobSink() = default;
  // The line is open; `shown` names the device a usb: LINE found ("usb:X
  // (/dev/ttyUSB0)"), empty for the others. Returns false when the command
  // is called off (another line could not be opened): then nothing is sent.
  virtual bool Opened(const std::string& shown) = 0;
  // The line factory's message for a line that cannot be opened.
  virtual void OpenFailed(const std::string& message) = 0;
  // At most every LineJob::progress_ms while a file goes.
  virtual void Progress(const FileReport& report) = 0;
  // Once per file, in order (a run's script is its one file).
  virtual void Result(const FileReport& report) = 0;
  // After the last file, when --run typed the run command.
  virtual void Run(const RunReport& report) = 0;
  // run: a line the script printed, as it prints it.
  virtual void Output(const std::string& /*line*/) {}
  // run: the values of result{} as one JSON object, before the Result.
  virtual void Values(const std::string& /*json*/) {}
};

// How long the controller must stay quiet after --type before the image goes.
inline constexpr int64_t kSettleMs = 500;

// load and osupdate here; run in script_job.h.
void RunLineJob(const LineJob& job, JobSink& sink);
