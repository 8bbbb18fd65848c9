/*
 * Formats what the lines of a batch report and writes it in one of three styles. JsonOutput and
 * PlainOutput write and flush each result as it arrives, while BarsOutput redraws a frame from the
 * FleetView on Tick and leaves the result rows to Finish. The text comes from free functions that
 * only read the view or a report, so the styles share their wording. RowsFrame remembers how many
 * rows it drew last, and the next frame starts by moving up that far.
 */
#include "batch/batch_output.h"

#include <algorithm>
#include <cmath>

#include "host/base/visible_text.h"
#include "script/json_text.h"

namespace {

constexpr int kBarCells = 20;
constexpr int kMaxNameWidth = 24;
constexpr int kMaxFileWidth = 16;

std::string Number(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Pads or cuts to exactly width bytes, so that the columns line up. With width 8, /dev/ttyUSB1
// becomes ~ttyUSB1: the mark and the last 7 bytes.
std::string Fit(const std::string& text, int width) {
  if (static_cast<int>(text.size()) <= width) return text + std::string(width - text.size(), ' ');
  // Keep the end: it tells lines (/dev/ttyUSB1) and files apart.
  return "~" + text.substr(text.size() - static_cast<size_t>(width - 1));
}

std::string Rate(double bytes_per_s) {
  if (bytes_per_s >= 1024 * 1024) return Number("%.1f MB/s", bytes_per_s / (1024 * 1024));
  if (bytes_per_s >= 1024) return Number("%.1f KB/s", bytes_per_s / 1024);
  return Number("%.0f B/s", bytes_per_s);
}

std::string Clock(double seconds) {
  // Rounded before the split into minutes and seconds, so 59.6 gives 1:00 and not 0:60. A negative
  // time counts as 0.
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// There are only two words here, so a cancelled run also reads as failed.
const char* RunWord(const RunReport& r) { return r.result == FileResult::kOk ? "started" : "failed"; }

// An index outside the list gives a question mark instead of reading past its end.
std::string FileName(const FleetView& view, int index) {
  return index >= 0 && index < static_cast<int>(view.files.size()) ? view.files[index] : "?";
}

class JsonOutput : public BatchOutput {
 public:
  explicit JsonOutput(std::FILE* out) : out_(out) {}
  void Result(const FleetView& view, int line, const FileReport& r) override {
    std::fprintf(out_, "%s\n", ResultJson(view.lines[line].name, FileName(view, r.file), r, view.check).c_str());
    // Flushed per object, so a program reading a pipe gets each result when it happens and not
    // when the buffer fills.
    std::fflush(out_);
  }
  void Run(const FleetView& view, int line, const RunReport& r) override {
    std::fprintf(out_, "%s\n", RunJson(view.lines[line].name, r).c_str());
    std::fflush(out_);
  }
  void Finish(const FleetView& view) override {
    std::fprintf(out_, "%s\n", SummaryJson(view).c_str());
    std::fflush(out_);
  }
  // Writes the results stored in the view and then the summary, so the reader gets the same
  // sequence of objects as after a real run.
  void CalledOff(const FleetView& view) override {
    for (size_t i = 0; i < view.lines.size(); ++i) {
      for (const FileReport& r : view.lines[i].results) Result(view, static_cast<int>(i), r);
    }
    Finish(view);
  }

 private:
  std::FILE* out_;
};

class PlainOutput : public BatchOutput {
 public:
  explicit PlainOutput(std::FILE* out) : out_(out) {}
  void Result(const FleetView& view, int line, const FileReport& r) override {
    std::fprintf(out_, "%s\n", VisibleText(ResultLine(view.lines[line].name, FileName(view, r.file), r, view.check)).c_str());
    std::fflush(out_);
  }
  void Run(const FleetView& view, int line, const RunReport& r) override {
    std::fprintf(out_, "%s\n", VisibleText(RunLine(view.lines[line].name, r)).c_str());
    std::fflush(out_);
  }
  // Nothing is left to print, because each result went out when it came.
  void Finish(const FleetView&) override {}

 private:
  std::FILE* out_;
};

class BarsOutput : public BatchOutput {
 public:
  // A size that is unknown (0) or too small falls back to 80 by 24. The frame is built from the
  // corrected columns_, which works because columns_ is declared before frame_.
  BarsOutput(std::FILE* out, int columns, int rows, BarMoves moves)
      : out_(out),
        columns_(columns > 20 ? columns : 80),
        rows_(rows > 3 ? rows : 24),
        frame_(out, columns_, std::move(moves)) {}

  // Prints nothing: a row written now would land between the bars and upset the count of rows to
  // move up.
  void Result(const FleetView&, int, const FileReport&) override { dirty_ = true; }
  void Run(const FleetView&, int, const RunReport&) override { dirty_ = true; }

  void Tick(const FleetView& view, int64_t now_ms) override {
    // The first frame is drawn at once; later ones wait for the interval. After a draw at 1000 ms,
    // a tick at 1099 is skipped and one at 1100 draws.
    if (frame_.Drawn() && now_ms - last_draw_ms_ < kRedrawMs) return;
    last_draw_ms_ = now_ms;
    Draw(view);
  }

  void Finish(const FleetView& view) override {
    // Drawn regardless of the interval, so that the bars left on the screen show the final state
    // above the result rows.
    Draw(view);
    for (size_t i = 0; i < view.lines.size(); ++i) {
      for (const FileReport& r : view.lines[i].results) {
        std::fprintf(out_, "%s\n", VisibleText(ResultLine(view.lines[i].name, FileName(view, r.file), r, view.check)).c_str());
      }
      if (view.lines[i].run) std::fprintf(out_, "%s\n", VisibleText(RunLine(view.lines[i].name, *view.lines[i].run)).c_str());
    }
    std::fflush(out_);
  }

 private:
  void Draw(const FleetView& view) {
    int name_width = 4, file_width = 4;
    for (const auto& l : view.lines) name_width = std::max<int>(name_width, static_cast<int>(l.name.size()));
    for (const auto& f : view.files) file_width = std::max<int>(file_width, static_cast<int>(f.size()));
    name_width = std::min(name_width, kMaxNameWidth);
    file_width = std::min(file_width, kMaxFileWidth);
    // As many bars as the screen holds, and a summary row for the rest.
    const int lines = static_cast<int>(view.lines.size());
    // One screen row stays free for the cursor, which rests below the frame; without it the screen
    // would scroll and the move up would miss the first bar. With 24 rows, 23 lines get 23 bars,
    // while 30 lines get 22 bars and one row summing up the other 8.
    const int fit = lines <= rows_ - 1 ? lines : rows_ - 2;
    std::vector<std::string> rows;
    // One column less than the screen, since a row that wrapped would take two screen rows and
    // break the move up.
    for (int i = 0; i < fit; ++i) rows.push_back(ProgressBar(view, i, name_width, file_width, columns_ - 1));
    if (fit < lines) {
      int done = 0, failed = 0;
      for (int i = fit; i < lines; ++i) {
        const auto& results = view.lines[i].results;
        // Done means that each file has a result, good or bad, so a line can count both here and
        // as failed. The failed count takes a line once, and includes cancelled files.
        if (results.size() == view.files.size()) ++done;
        for (const FileReport& r : results) {
          if (r.result != FileResult::kOk) {
            ++failed;
            break;
          }
        }
      }
      rows.push_back("... and " + std::to_string(lines - fit) + " more lines: " + std::to_string(done) +
                     " done, " + std::to_string(failed) + " failed");
    }
    frame_.Draw(rows);
    dirty_ = false;
  }

  std::FILE* out_;
  int columns_;
  int rows_;
  RowsFrame frame_;
  int64_t last_draw_ms_ = 0;
  bool dirty_ = false;
};

}  // namespace

const char* ResultWord(FileResult result) {
  switch (result) {
    case FileResult::kOk: return "ok";
    case FileResult::kFailed: return "failed";
    case FileResult::kCancelled: return "cancelled";
  }
  return "failed";
}

FileResult LineOutcome(const FleetView::Line& line) {
  // --run that did not go out counts as the line's last step.
  FileResult outcome = line.run ? line.run->result : FileResult::kOk;
  if (outcome == FileResult::kFailed) return outcome;
  for (const FileReport& r : line.results) {
    if (r.result == FileResult::kFailed) return FileResult::kFailed;
    // No return here, since a later file may still have failed, and that outranks a cancelled one.
    if (r.result == FileResult::kCancelled) outcome = FileResult::kCancelled;
  }
  return outcome;
}

std::string ResultLine(const std::string& line, const std::string& file, const FileReport& r, bool check) {
  // A check that went well has no transfer to count, so the row tells what would be sent instead.
  // One that did not go well takes the normal form below, with its reason.
  if (check && r.result == FileResult::kOk) return line + "  " + file + "  ok  check: " + r.would_send;
  std::string text = line + "  " + file + "  " + ResultWord(r.result) + "  " + std::to_string(r.bytes) +
                     " bytes  " + std::to_string(r.blocks) + " blocks  " + std::to_string(r.naks) +
                     " NAKs  " + Number("%.2f s", r.seconds);
  // A negative count leaves the field out, while 0 is printed.
  if (r.alerts >= 0) text += "  " + std::to_string(r.alerts) + (r.alerts == 1 ? " alert" : " alerts");
  if (!r.reason.empty()) text += "  " + r.reason;
  return text;
}

// The keys up to reason are present in each object, with null for an empty reason. Only alerts,
// and the two keys of a check, depend on the report.
std::string ResultJson(const std::string& line, const std::string& file, const FileReport& r, bool check) {
  std::string text = "{\"line\":" + JsonString(line) + ",\"file\":" + JsonString(file) +
                     ",\"bytes\":" + std::to_string(r.bytes) + ",\"blocks\":" + std::to_string(r.blocks) +
                     ",\"naks\":" + std::to_string(r.naks) + ",\"seconds\":" + Number("%.3f", r.seconds) +
                     ",\"result\":\"" + ResultWord(r.result) + "\",\"reason\":" +
                     (r.reason.empty() ? std::string("null") : JsonString(r.reason)) +
                     (r.alerts >= 0 ? ",\"alerts\":" + std::to_string(r.alerts) : std::string());
  if (check) {
    text += ",\"check\":true,\"would_send\":" +
            (r.would_send.empty() ? std::string("null") : JsonString(r.would_send));
  }
  return text + "}";
}

// Counts lines, not files: a line with one failed and two good files adds 1 to failed and nothing
// to ok. The bytes are summed over all results, including those of files that failed. The counters
// are indexed by the value of FileResult, so a further value needs a larger array.
std::string SummaryJson(const FleetView& view) {
  int counts[3] = {0, 0, 0};
  uint64_t bytes = 0;
  for (const FleetView::Line& line : view.lines) {
    ++counts[static_cast<int>(LineOutcome(line))];
    for (const FileReport& r : line.results) bytes += r.bytes;
  }
  return "{\"summary\":{\"lines\":" + std::to_string(view.lines.size()) +
         ",\"ok\":" + std::to_string(counts[static_cast<int>(FileResult::kOk)]) +
         ",\"failed\":" + std::to_string(counts[static_cast<int>(FileResult::kFailed)]) +
         ",\"cancelled\":" + std::to_string(counts[static_cast<int>(FileResult::kCancelled)]) +
         ",\"bytes\":" + std::to_string(bytes) + ",\"seconds\":" + Number("%.3f", view.seconds) +
         ",\"check\":" + (view.check ? "true" : "false") + "}}";
}

std::string RunLine(const std::string& line, const RunReport& r) {
  std::string text = line + "  run  " + r.command + "  " + RunWord(r);
  if (!r.reason.empty()) text += "  " + r.reason;
  return text;
}

std::string RunJson(const std::string& line, const RunReport& r) {
  return "{\"line\":" + JsonString(line) + ",\"run\":" + JsonString(r.command) + ",\"result\":\"" +
         RunWord(r) + "\",\"reason\":" + (r.reason.empty() ? std::string("null") : JsonString(r.reason)) +
         "}";
}

// Builds one row in three steps: choose the report to show, draw name, file and bar from it, then
// add a closing text. That text is the outcome once each file has a result, otherwise the waiting
// state, or rate and time left. An empty state together with an unfinished line means that a file
// is under way, and then shown is set.
std::string ProgressBar(const FleetView& view, int index, int name_width, int file_width, int columns) {
  const FleetView::Line& line = view.lines[index];
  const int files = static_cast<int>(view.files.size());
  const FileReport* shown = nullptr;
  std::string state;
  // Progress counts only for a file later than the last result. A progress report left over from a
  // file that has ended is thus ignored.
  if (line.progress && (line.results.empty() || line.results.back().file < line.progress->file)) {
    shown = &*line.progress;
  } else if (!line.results.empty()) {
    shown = &line.results.back();
    if (static_cast<int>(line.results.size()) < files) {
      state = "waiting for the loader";
    }
  } else {
    state = "waiting for the loader";
  }
  const bool finished = static_cast<int>(line.results.size()) == files;
  if (finished) {
    // A finished line shows its first file that did not go well, so a good last file cannot hide
    // an earlier failure behind a full bar.
    for (const FileReport& r : line.results) {
      if (r.result != FileResult::kOk) {
        shown = &r;
        break;
      }
    }
  }
  // While waiting between files the row names the next one: after the result of file 0 of 3 the
  // index is 1, shown at the end as (2/3).
  const int file = shown ? shown->file + (state.empty() ? 0 : 1) : 0;
  std::string text = Fit(line.name, name_width) + "  " + Fit(FileName(view, file), file_width) + "  ";
  const uint64_t total = shown && state.empty() ? shown->total : 0;
  const uint64_t bytes = shown && state.empty() ? shown->bytes : 0;
  // An empty file would divide by zero, so it counts as complete, while a line still waiting
  // counts as 0.
  const double fraction = total == 0 ? (shown && state.empty() ? 1.0 : 0.0)
                                     : static_cast<double>(bytes) / static_cast<double>(total);
  // Cut, not rounded, so the last cell fills only at the full size: 990 of 1000 bytes give 19.8,
  // thus 19 cells, next to 99%. The report's bytes must not exceed its total, or the count of dots
  // would be negative.
  const int cells = static_cast<int>(fraction * kBarCells);
  text += "[" + std::string(cells, '#') + std::string(kBarCells - cells, '.') + "] ";
  text += Number("%3.0f%%", fraction * 100) + "  ";
  if (finished) {
    // The line's outcome: its first file that did not go well, if any.
    const FileReport* worst = &line.results.back();
    for (const FileReport& r : line.results) {
      if (r.result != FileResult::kOk) {
        worst = &r;
        break;
      }
    }
    text += ResultWord(worst->result);
    if (!worst->reason.empty()) text += ": " + worst->reason;
    if (line.run) {
      text += std::string(", run ") + RunWord(*line.run) + ": " + line.run->command;
      if (!line.run->reason.empty()) text += ": " + line.run->reason;
    }
  } else if (!state.empty()) {
    text += state;
  } else if (shown->seconds > 0 && bytes > 0) {
    // The average since the file began. For 10240 of 30720 bytes in 5 s it is 2048 B/s, shown as
    // 2.0 KB/s, and the remaining 20480 bytes give 0:10 left. The condition above keeps both
    // divisors from being zero.
    const double rate = static_cast<double>(bytes) / shown->seconds;
    text += Rate(rate) + "  " + Clock(static_cast<double>(total - bytes) / rate) + " left";
    if (shown->naks > 0) text += "  " + std::to_string(shown->naks) + " NAKs";
  } else {
    text += "starting";
  }
  if (files > 1) text += "  (" + std::to_string(file + 1) + "/" + std::to_string(files) + ")";
  // A negative width is raised to 0 before the cast, which would otherwise turn it into a huge
  // size.
  if (static_cast<int>(text.size()) > columns) text.resize(static_cast<size_t>(std::max(columns, 0)));
  return text;
}

RowsFrame::RowsFrame(std::FILE* out, int columns, BarMoves moves)
    : out_(out), columns_(columns), moves_(std::move(moves)) {}

void RowsFrame::Draw(const std::vector<std::string>& rows) {
  std::string frame;
  for (const std::string& row : rows) frame += "\r" + EndRow(row) + "\n";
  if (drawn_ > 0) {
    // Text still in the buffer must reach the terminal before the cursor moves, because a
    // console's own calls do not pass through this stream.
    std::fflush(out_);
    moves_.up(out_, drawn_);
  }
  // The cursor now rests in column 0 below the last row, so the next frame has to go up by exactly
  // this many.
  drawn_ = static_cast<int>(rows.size());
  std::fputs(frame.c_str(), out_);
  std::fflush(out_);
}

std::string RowsFrame::EndRow(std::string text) const {
  if (moves_.erase_sequence) return text + "\x1b[K";
  // Blanks stop one column short of the edge, so that padding cannot wrap the row. The width given
  // to the constructor must be at least 1.
  const size_t width = static_cast<size_t>(columns_ - 1);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

BarMoves EscapeBarMoves() {
  BarMoves moves;
  moves.up = [](std::FILE* out, int rows) { std::fprintf(out, "\x1b[%dA", rows); };
  return moves;
}

std::unique_ptr<BatchOutput> MakeBatchOutput(bool json, bool bars, std::FILE* out, int columns, int rows,
                                             BarMoves moves) {
  // JSON wins if both flags are set; the sizes and moves matter only to the bars.
  if (json) return std::make_unique<JsonOutput>(out);
  if (bars) return std::make_unique<BarsOutput>(out, columns, rows, std::move(moves));
  return std::make_unique<PlainOutput>(out);
}
