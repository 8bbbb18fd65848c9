// What a batch command shows while its lines work and when they are done:
// on a terminal one progress bar per line (redrawn at most every
// kRedrawMs) and then one result row per line and file; otherwise only the
// result lines, each as it comes; with --json one JSON object per line and
// file instead, and a summary object at the end, so that a program reading
// it needs no arithmetic. A check (--check) says for each line and file what
// a run would send.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/line_job.h"

inline constexpr int64_t kRedrawMs = 100;

// What the parent knows of every line.
struct FleetView {
  struct Line {
    std::string name;                   // LINE as given
    std::optional<FileReport> progress;  // the file under way
    std::vector<FileReport> results;    // in file order, as they came
    std::optional<RunReport> run;       // --run, after the last file
    std::vector<std::string> output;    // run: the printed lines
    std::string values;                 // run: result{} as a JSON object ("" none)
  };
  std::vector<std::string> files;  // as given
  std::vector<Line> lines;
  bool check = false;   // --check: nothing is sent
  double seconds = 0;   // the whole command, once it is done
};

class BatchOutput {
 public:
  virtual ~BatchOutput() = default;
  virtual void Result(const FleetView& view, int line, const FileReport& report) = 0;
  virtual void Run(const FleetView& view, int line, const RunReport& report) = 0;
  // run: a line the script printed on `line` (already in the view).
  virtual void Output(const FleetView& /*view*/, int /*line*/, const std::string& /*text*/) {}
  // Called often; a terminal redraws when kRedrawMs have passed.
  virtual void Tick(const FleetView& /*view*/, int64_t /*now_ms*/) {}
  virtual void Finish(const FleetView& view) = 0;
  // Nothing was sent: a line could not be opened. `view` holds a result for
  // every line and file saying why.
  virtual void CalledOff(const FleetView& /*view*/) {}
};

// How the bars go back up to their first row to be drawn again, and how a
// row drops what it held before: a terminal's escape sequences, or (a
// console without them) the cursor set by the console's own calls and rows
// padded with blanks.
struct BarMoves {
  std::function<void(std::FILE* out, int rows)> up;  // to column 0, `rows` rows up
  bool erase_sequence = true;                         // "\x1b[K" ends a row; else blanks
};
// Cursor up and erase to the end of the row by ANSI escape sequences.
BarMoves EscapeBarMoves();

// Rows drawn in place on a terminal, again and again: each frame goes back
// up over the rows of the one before.
class RowsFrame {
 public:
  RowsFrame(std::FILE* out, int columns, BarMoves moves);
  void Draw(const std::vector<std::string>& rows);
  bool Drawn() const { return drawn_ > 0; }

 private:
  // A row that drops what the row held before.
  std::string EndRow(std::string text) const;

  std::FILE* out_;
  int columns_;
  BarMoves moves_;
  int drawn_ = 0;
};

// `columns` and `rows`: the terminal's size when `bars` (0 if unknown).
std::unique_ptr<BatchOutput> MakeBatchOutput(bool json, bool bars, std::FILE* out, int columns,
                                             int rows, BarMoves moves = EscapeBarMoves());
// The same for zovur run (run_output.cpp).
std::unique_ptr<BatchOutput> MakeRunOutput(bool json, bool bars, std::FILE* out, int columns, int rows,
                                           BarMoves moves = EscapeBarMoves());

// How a line ended: failed when any file (or --run) failed, else cancelled
// when any was cancelled, else ok.
FileResult LineOutcome(const FleetView::Line& line);

// The pieces, for the tests.
std::string ResultLine(const std::string& line, const std::string& file, const FileReport& r,
                       bool check = false);
std::string ResultJson(const std::string& line, const std::string& file, const FileReport& r,
                       bool check = false);
// --run: "/dev/ttyUSB0  run  PROG.EXE 1 2  started" and its JSON object,
// {"line":...,"run":"PROG.EXE 1 2","result":"started","reason":null}.
std::string RunLine(const std::string& line, const RunReport& r);
std::string RunJson(const std::string& line, const RunReport& r);
// {"summary":{"lines":N,"ok":N,"failed":N,"cancelled":N,"bytes":N,"seconds":S,"check":B}}
std::string SummaryJson(const FleetView& view);
std::string ProgressBar(const FleetView& view, int line, int name_width, int file_width, int columns);
const char* ResultWord(FileResult result);
