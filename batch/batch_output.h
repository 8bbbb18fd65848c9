// What a batch command shows while its lines work and when they are done:
// on a terminal one progress bar per line (redrawn at most every
// kRedrawMs) and then one result row per line and file; otherwise only the
// result lines, each as it comes; with --json one JSON object per line and
// file instead.
#pragma once

#include <cstdint>
#include <cstdio>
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
};

// `columns` and `rows`: the terminal's size when `bars` (0 if unknown).
std::unique_ptr<BatchOutput> MakeBatchOutput(bool json, bool bars, std::FILE* out, int columns,
                                             int rows);
// The same for zovur run (run_output.cpp).
std::unique_ptr<BatchOutput> MakeRunOutput(bool json, bool bars, std::FILE* out, int columns, int rows);

// The pieces, for the tests.
std::string ResultLine(const std::string& line, const std::string& file, const FileReport& r);
std::string ResultJson(const std::string& line, const std::string& file, const FileReport& r);
// --run: "/dev/ttyUSB0  run  PROG.EXE 1 2  started" and its JSON object,
// {"line":...,"run":"PROG.EXE 1 2","result":"started","reason":null}.
std::string RunLine(const std::string& line, const RunReport& r);
std::string RunJson(const std::string& line, const RunReport& r);
std::string ProgressBar(const FleetView& view, int line, int name_width, int file_width, int columns);
const char* ResultWord(FileResult result);
