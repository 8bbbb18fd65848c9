/*
 * Runs one process per line and merges what they report into one view and one exit status. Run
 * starts the processes and polls until each line has opened, failed or ended, then releases them
 * all or calls the batch off. Bytes from a process pass through Got, which cuts them into
 * messages, to Take, which updates the view and tells the output. One index names a line in the
 * jobs, the children, the view and the process calls.
 */
#include "batch/fleet.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "batch/batch_signals.h"
#include "batch/job_messages.h"
#include "batch/line_processes.h"
#include "host/base/visible_text.h"

namespace {

// Lines beyond this count still go to output_.Output as they arrive; only the copy kept in the
// view stops growing.
constexpr size_t kMaxRunOutputLines = 10'000;

// Only the difference of two readings means anything: the steady clock has no calendar origin and
// does not move when the system time is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the parent knows of a line's process.
struct Child {
  bool opened = false;
  bool open_failed = false;
  std::string open_error;
  bool ended = false;   // its report channel ended
  std::string pending;  // a message not yet ended by '\n'
};

class Fleet {
 public:
  // Jobs, args and output are held by reference and must outlive the fleet; the file names are
  // copied into the view.
  Fleet(const std::vector<LineJob>& jobs, const std::vector<std::string>& files,
        const std::vector<std::string>& args, BatchOutput& output, std::FILE* errors)
      : jobs_(jobs), args_(args), output_(output), errors_(errors), children_(jobs.size()) {
    view_.files = files;
    // A line is named by its LINE text until a kOpened message brings a device name.
    for (const LineJob& job : jobs) view_.lines.push_back({job.line.text, std::nullopt, {}, std::nullopt});
    view_.check = !jobs.empty() && jobs.front().check;
  }

  int Run();

 private:
  void Got(size_t index, std::string_view text);
  void Take(size_t index, const JobMessage& message);
  // Waits for reports (and the stop signals) once, at most `timeout_ms`.
  void PollOnce(int timeout_ms);
  bool AllOpenedOrFailed() const;
  bool AllEnded() const;
  void PassOnStop();
  // A line's process that ended without a word for every file failed them.
  void FillMissingResults();
  // Every line's files, when nothing was sent because a line was not opened.
  void CallOff();
  int ExitStatus() const;

  const std::vector<LineJob>& jobs_;
  const std::vector<std::string>& args_;
  BatchOutput& output_;
  std::FILE* errors_;
  FleetView view_;
  LineProcesses processes_;
  std::vector<Child> children_;
  // Set once by PollOnce and never cleared; it then decides the reasons for unsent files and the
  // exit status.
  int stop_signal_ = 0;
  int stops_passed_ = 0;
  bool changed_ = true;  // a message came since the output was last ticked
  int64_t started_ms_ = NowMs();
};

void Fleet::Take(size_t index, const JobMessage& m) {
  changed_ = true;
  Child& child = children_[index];
  FleetView::Line& line = view_.lines[index];
  switch (m.kind) {
    case JobMessage::Kind::kOpened:
      child.opened = true;
      if (!m.text.empty()) line.name = m.text;
      break;
    case JobMessage::Kind::kOpenFailed:
      child.open_failed = true;
      child.open_error = m.text;
      break;
    case JobMessage::Kind::kProgress:
      line.progress = m.report;
      break;
    case JobMessage::Kind::kOutput:
      // What JSON keeps of a script that prints without end is bounded.
      if (line.output.size() < kMaxRunOutputLines) line.output.push_back(m.text);
      output_.Output(view_, static_cast<int>(index), m.text);
      break;
    case JobMessage::Kind::kValues:
      line.values = m.text;
      break;
    case JobMessage::Kind::kResult:
      // Results count only in file order, once each: with two files reported, only file 2 is
      // taken, and only if the batch has a third. So results[i] belongs to file i, and the size of
      // results is the next file expected.
      if (m.report.file != static_cast<int>(line.results.size()) ||
          m.report.file >= static_cast<int>(view_.files.size())) {
        break;  // out of order: not a message of ours
      }
      line.results.push_back(m.report);
      // The progress belonged to the file that just ended; left in place, it would still show for
      // a finished file.
      line.progress.reset();
      output_.Result(view_, static_cast<int>(index), m.report);
      break;
    case JobMessage::Kind::kRun:
      if (line.run || line.results.size() != view_.files.size()) break;
      line.run = m.run;
      output_.Run(view_, static_cast<int>(index), m.run);
      break;
  }
}

// A read may end inside a message or hold several. "O\nP\t0" yields one message and leaves "P\t0"
// pending until the rest arrives. Lines that do not decode are dropped.
void Fleet::Got(size_t index, std::string_view text) {
  Child& child = children_[index];
  child.pending.append(text);
  size_t start = 0;
  for (size_t end; (end = child.pending.find('\n', start)) != std::string::npos; start = end + 1) {
    if (auto message = DecodeJobMessage(std::string_view(child.pending).substr(start, end - start))) {
      Take(index, *message);
    }
  }
  child.pending.erase(0, start);
}

void Fleet::PollOnce(int timeout_ms) {
  processes_.Poll(
      timeout_ms, [this](size_t index, std::string_view text) { Got(index, text); },
      [this](size_t index) { children_[index].ended = true; });
  // The first signal is kept; later ones matter only through BatchStopCount in PassOnStop.
  if (BatchStopSignal() != 0 && stop_signal_ == 0) stop_signal_ = BatchStopSignal();
}

bool Fleet::AllOpenedOrFailed() const {
  for (const Child& c : children_) {
    // A process that ended without a word counts as settled, or the wait for the lines to open
    // would never finish.
    if (!c.opened && !c.open_failed && !c.ended) return false;
  }
  return true;
}

bool Fleet::AllEnded() const {
  for (const Child& c : children_) {
    if (!c.ended) return false;
  }
  return true;
}

// Ctrl-C reaches every process of the group (or console) itself; a stop
// sent to the parent alone is passed on. A second one ends the lines
// outright.
void Fleet::PassOnStop() {
  // Two rounds at most: the first calls Stop with false, the second with true. If two signals came
  // during one poll, both rounds run in this call; a third signal changes nothing.
  while (stop_signal_ != 0 && stops_passed_ < std::min(BatchStopCount(), 2)) {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (!children_[i].ended) processes_.Stop(i, stops_passed_ > 0);
    }
    ++stops_passed_;
  }
}

// A stop outranks failed files. Without one, a single file or run that is not kOk makes the whole
// batch kExitTransferFailed.
int Fleet::ExitStatus() const {
  if (stop_signal_ != 0) return StopExitStatus(stop_signal_);
  for (const auto& line : view_.lines) {
    for (const FileReport& r : line.results) {
      if (r.result != FileResult::kOk) return kExitTransferFailed;
    }
    if (line.run && line.run->result != FileResult::kOk) return kExitTransferFailed;
  }
  return kExitOk;
}

void Fleet::FillMissingResults() {
  for (size_t i = 0; i < view_.lines.size(); ++i) {
    FleetView::Line& line = view_.lines[i];
    while (line.results.size() < view_.files.size()) {
      FileReport r;
      r.file = static_cast<int>(line.results.size());
      r.result = stop_signal_ != 0 ? FileResult::kCancelled : FileResult::kFailed;
      r.reason = "the line's process ended before it reported this file";
      const std::string why = processes_.AbnormalEnd(i);
      if (!why.empty()) r.reason += " (" + why + ")";
      // The last progress is used only for the file it names. If a process dies during file 0 of
      // two, file 0 keeps its counts so far and file 1 is reported with none.
      if (line.progress && line.progress->file == r.file) {
        r.bytes = line.progress->bytes;
        r.blocks = line.progress->blocks;
        r.naks = line.progress->naks;
        r.seconds = line.progress->seconds;
      }
      line.results.push_back(r);
      line.progress.reset();
      output_.Result(view_, static_cast<int>(i), r);
    }
  }
}

// The most specific reason wins: the line's own open error comes first, even after a stop, then a
// process that ended early, then the stop signal, and last the failure of another line.
void Fleet::CallOff() {
  for (size_t i = 0; i < children_.size(); ++i) {
    const Child& c = children_[i];
    for (size_t file = 0; file < view_.files.size(); ++file) {
      FileReport r;
      r.file = static_cast<int>(file);
      if (c.open_failed) {
        r.result = FileResult::kFailed;
        r.reason = "not sent: " + c.open_error;
      } else if (!c.opened && stop_signal_ == 0) {
        r.result = FileResult::kFailed;
        r.reason = "not sent: the line's process ended before it opened the line";
      } else {
        r.result = FileResult::kCancelled;
        r.reason = stop_signal_ != 0 ? StoppedBy(stop_signal_) + " before it was sent"
                                     : "not sent: another line could not be opened";
      }
      view_.lines[i].results.push_back(r);
    }
  }
  view_.seconds = static_cast<double>(NowMs() - started_ms_) / 1000.0;
  output_.CalledOff(view_);
}

int Fleet::Run() {
  std::string error;
  if (!processes_.Start(jobs_, args_, &error)) {
    std::fprintf(errors_, "zovur: cannot start a process for every line: %s\n", error.c_str());
    return kExitLineNotOpened;
  }
  // Every line open, or nothing is sent on any.
  while (!AllOpenedOrFailed() && stop_signal_ == 0) PollOnce(-1);
  bool all_open = stop_signal_ == 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    const Child& c = children_[i];
    if (c.open_failed) std::fprintf(errors_, "zovur: %s\n", VisibleText(c.open_error).c_str());
    if (!c.opened) all_open = false;
    if (!c.opened && !c.open_failed && stop_signal_ == 0) {
      std::fprintf(errors_, "zovur: %s: the line's process ended before it opened the line\n",
                   view_.lines[i].name.c_str());
    }
  }
  if (!all_open) {
    // Processes that opened their line are still waiting for the parent's word, so they must be
    // told no before they are reaped.
    processes_.Release(false);
    processes_.Reap();
    CallOff();
    return stop_signal_ != 0 ? StopExitStatus(stop_signal_) : kExitLineNotOpened;
  }
  processes_.Release(true);
  // The output is redrawn at most every kRedrawMs, and only after a line
  // reported something: lines that wait in silence wake nobody.
  int64_t last_tick_ms = -kRedrawMs;
  while (!AllEnded()) {
    const int64_t now = NowMs();
    if (changed_ && now - last_tick_ms >= kRedrawMs) {
      output_.Tick(view_, now);
      changed_ = false;
      last_tick_ms = now;
    }
    // With a change still undrawn, the wait lasts only until the next redraw is due: for an
    // interval of 100, a last tick at 1000 and now at 1030, it is 70 ms. Otherwise only a report,
    // an ending or a signal needs to end it.
    PollOnce(changed_ ? static_cast<int>(std::max<int64_t>(0, last_tick_ms + kRedrawMs - now)) : -1);
    PassOnStop();
  }
  processes_.Reap();
  // Must come before Finish and ExitStatus, which would otherwise miss the files a dead process
  // never reported.
  FillMissingResults();
  view_.seconds = static_cast<double>(NowMs() - started_ms_) / 1000.0;
  output_.Finish(view_);
  return ExitStatus();
}

}  // namespace

int RunFleet(const std::vector<LineJob>& jobs, const std::vector<std::string>& files,
             const std::vector<std::string>& args, BatchOutput& output, std::FILE* errors) {
  // Installed before any process starts, so a stop that arrives while lines are opening is
  // recorded and leads to CallOff.
  InstallBatchSignals();
  Fleet fleet(jobs, files, args, output, errors);
  return fleet.Run();
}
