// What zovur run shows: on a terminal a row per line with the script's last
// printed line (redrawn at most every kRedrawMs), then one result row per
// line; otherwise each printed line with its line's name first, and each
// line's result row as it ends; with --json one object per line.
#include <algorithm>
#include <cmath>

#include "batch/batch_output.h"
#include "script/json_text.h"

namespace {

constexpr int kMaxNameWidth = 24;

// The format sets unit and precision: 1.5 gives "1.50 s" in a row and 1.500 in JSON.
std::string Seconds(double seconds, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, seconds);
  return text;
}

std::string Script(const FleetView& view) { return view.files.empty() ? "script" : view.files[0]; }

// A check that passed shows what would be sent instead of a time; one that failed takes the
// ordinary form, so its reason is seen.
std::string ScriptResultRow(const FleetView& view, int line, const FileReport& r) {
  if (view.check && r.result == FileResult::kOk) {
    return view.lines[line].name + "  " + Script(view) + "  ok  check: " + r.would_send;
  }
  std::string text = view.lines[line].name + "  " + Script(view) + "  " + ResultWord(r.result) + "  " +
                     Seconds(r.seconds, "%.2f s");
  // A negative count adds nothing; 0 gives "0 alerts" and 1 gives "1 alert".
  if (r.alerts >= 0) text += "  " + std::to_string(r.alerts) + (r.alerts == 1 ? " alert" : " alerts");
  if (!r.reason.empty()) text += "  " + r.reason;
  return text;
}

// Strings go through JsonString, but l.values is inserted as it stands, so it must already be JSON
// text. An empty reason becomes null, and the alerts, check and would_send keys appear only when
// they apply.
std::string ScriptResultJson(const FleetView& view, int line, const FileReport& r) {
  const FleetView::Line& l = view.lines[line];
  std::string output = "[";
  for (size_t i = 0; i < l.output.size(); ++i) output += (i ? "," : "") + JsonString(l.output[i]);
  output += "]";
  return "{\"line\":" + JsonString(l.name) + ",\"script\":" + JsonString(Script(view)) + ",\"result\":\"" +
         ResultWord(r.result) + "\",\"reason\":" + (r.reason.empty() ? std::string("null") : JsonString(r.reason)) +
         ",\"output\":" + output + ",\"values\":" + (l.values.empty() ? std::string("{}") : l.values) +
         ",\"seconds\":" + Seconds(r.seconds, "%.3f") +
         (r.alerts >= 0 ? ",\"alerts\":" + std::to_string(r.alerts) : std::string()) +
         (view.check ? ",\"check\":true,\"would_send\":" +
                           (r.would_send.empty() ? std::string("null") : JsonString(r.would_send))
                     : std::string()) +
         "}";
}

// Each object is flushed as it is written, so a program reading from a pipe gets it at once and
// not when the buffer fills.
class ScriptJsonOutput : public BatchOutput {
 public:
  explicit ScriptJsonOutput(std::FILE* out) : out_(out) {}
  void Result(const FleetView& view, int line, const FileReport& r) override {
    std::fprintf(out_, "%s\n", ScriptResultJson(view, line, r).c_str());
    std::fflush(out_);
  }
  // A script types its own run commands: no --run report comes.
  void Run(const FleetView&, int, const RunReport&) override {}
  void Finish(const FleetView& view) override {
    std::fprintf(out_, "%s\n", SummaryJson(view).c_str());
    std::fflush(out_);
  }
  // Writes the results already stored in the view, line by line, and ends with the same summary
  // object as Finish.
  void CalledOff(const FleetView& view) override {
    for (size_t i = 0; i < view.lines.size(); ++i) {
      for (const FileReport& r : view.lines[i].results) Result(view, static_cast<int>(i), r);
    }
    Finish(view);
  }

 private:
  std::FILE* out_;
};

class ScriptPlainOutput : public BatchOutput {
 public:
  explicit ScriptPlainOutput(std::FILE* out) : out_(out) {}
  void Output(const FleetView& view, int line, const std::string& text) override {
    std::fprintf(out_, "%s: %s\n", view.lines[line].name.c_str(), text.c_str());
    std::fflush(out_);
  }
  void Result(const FleetView& view, int line, const FileReport& r) override {
    std::fprintf(out_, "%s\n", ScriptResultRow(view, line, r).c_str());
    std::fflush(out_);
  }
  void Run(const FleetView&, int, const RunReport&) override {}
  void Finish(const FleetView&) override {}

 private:
  std::FILE* out_;
};

// Result and Run print nothing, because Draw reads the whole state from the view each time; the
// result rows wait for Finish, after the last frame.
class ScriptRowsOutput : public BatchOutput {
 public:
  // Sizes too small to use, such as 0, fall back to 80 by 24. frame_ is built from columns_, so
  // columns_ must stay declared before it.
  ScriptRowsOutput(std::FILE* out, int columns, int rows, BarMoves moves)
      : out_(out),
        columns_(columns > 20 ? columns : 80),
        rows_(rows > 3 ? rows : 24),
        frame_(out, columns_, std::move(moves)) {}

  void Result(const FleetView&, int, const FileReport&) override {}
  void Run(const FleetView&, int, const RunReport&) override {}

  void Tick(const FleetView& view, int64_t now_ms) override {
    // The first frame is drawn without delay; later ones are dropped, not queued, until kRedrawMs
    // has passed, since a later Tick draws the newest state anyway.
    if (frame_.Drawn() && now_ms - last_draw_ms_ < kRedrawMs) return;
    last_draw_ms_ = now_ms;
    Draw(view);
  }

  void Finish(const FleetView& view) override {
    // Drawn regardless of the redraw limit, so the last frame shows the final states.
    Draw(view);
    for (size_t i = 0; i < view.lines.size(); ++i) {
      for (const FileReport& r : view.lines[i].results) {
        std::fprintf(out_, "%s\n", ScriptResultRow(view, static_cast<int>(i), r).c_str());
      }
    }
    std::fflush(out_);
  }

 private:
  void Draw(const FleetView& view) {
    int name_width = 4;
    for (const auto& l : view.lines) name_width = std::max<int>(name_width, static_cast<int>(l.name.size()));
    name_width = std::min(name_width, kMaxNameWidth);
    const int lines = static_cast<int>(view.lines.size());
    // One terminal row stays free. With 24 rows, 23 lines all fit; of 30 lines, 22 are shown and a
    // row for the other 8 makes 23.
    const int fit = lines <= rows_ - 1 ? lines : rows_ - 2;
    std::vector<std::string> rows;
    for (int i = 0; i < fit; ++i) {
      const FleetView::Line& l = view.lines[i];
      // Short names are padded; a long one keeps its last name_width - 1 characters behind "~".
      std::string name = l.name.size() <= static_cast<size_t>(name_width)
                             ? l.name + std::string(name_width - l.name.size(), ' ')
                             : "~" + l.name.substr(l.name.size() - static_cast<size_t>(name_width - 1));
      std::string state = l.results.empty() ? "runs" : ResultWord(l.results.back().result);
      // Pads the state to 10 characters, with at least one space after a longer one: "runs" gets
      // 6.
      std::string text = name + "  " + state + std::string(10 - std::min<size_t>(state.size(), 9), ' ');
      if (!l.results.empty() && !l.results.back().reason.empty()) {
        text += l.results.back().reason;
      } else if (!l.output.empty()) {
        text += l.output.back();
      }
      // A tab, carriage return or escape in script output would move the cursor and spoil the
      // frame.
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
      }
      // The last column stays empty so that a full row does not wrap onto a second one.
      if (static_cast<int>(text.size()) > columns_ - 1) text.resize(static_cast<size_t>(columns_ - 1));
      rows.push_back(text);
    }
    if (fit < lines) {
      // A hidden line without a result counts as neither, and a failed one counts as done too: 8
      // hidden lines with 5 results, 2 of them not kOk, give "5 done, 2 failed".
      int done = 0, failed = 0;
      for (int i = fit; i < lines; ++i) {
        if (view.lines[i].results.empty()) continue;
        ++done;
        if (view.lines[i].results.back().result != FileResult::kOk) ++failed;
      }
      rows.push_back("... and " + std::to_string(lines - fit) + " more lines: " + std::to_string(done) + " done, " +
                     std::to_string(failed) + " failed");
    }
    frame_.Draw(rows);
  }

  std::FILE* out_;
  int columns_;
  int rows_;
  RowsFrame frame_;
  int64_t last_draw_ms_ = 0;
};

}  // namespace

// json wins over bars; the sizes and moves matter only to the live rows.
std::unique_ptr<BatchOutput> MakeRunOutput(bool json, bool bars, std::FILE* out, int columns, int rows,
                                           BarMoves moves) {
  if (json) return std::make_unique<ScriptJsonOutput>(out);
  if (bars) return std::make_unique<ScriptRowsOutput>(out, columns, rows, std::move(moves));
  return std::make_unique<ScriptPlainOutput>(out);
}
