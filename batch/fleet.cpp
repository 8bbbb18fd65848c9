#include "batch/fleet.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "batch/batch_signals.h"
#include "batch/job_messages.h"
#include "batch/script_job.h"

namespace {

constexpr size_t kMaxRunOutputLines = 10'000;

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The line's process side of the pipes.
class ChildSink : public JobSink {
 public:
  ChildSink(int report_fd, int go_fd) : report_fd_(report_fd), go_fd_(go_fd) {}

  bool Opened(const std::string& shown) override {
    JobMessage opened;
    opened.kind = JobMessage::Kind::kOpened;
    opened.text = shown;
    Send(opened);
    char go = 0;
    ssize_t n;
    while ((n = read(go_fd_, &go, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 && go == 'g';
  }
  void OpenFailed(const std::string& message) override {
    Send({JobMessage::Kind::kOpenFailed, message, {}});
  }
  void Progress(const FileReport& report) override {
    Send({JobMessage::Kind::kProgress, {}, report});
  }
  void Result(const FileReport& report) override { Send({JobMessage::Kind::kResult, {}, report}); }
  void Run(const RunReport& report) override {
    JobMessage message;
    message.kind = JobMessage::Kind::kRun;
    message.run = report;
    Send(message);
  }
  void Output(const std::string& line) override { Send({JobMessage::Kind::kOutput, line, {}}); }
  void Values(const std::string& json) override { Send({JobMessage::Kind::kValues, json, {}}); }

 private:
  void Send(const JobMessage& message) {
    const std::string text = EncodeJobMessage(message);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(report_fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // The parent is gone: nobody will read the results, so stop sending.
      if (n <= 0) raise(SIGTERM);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  int report_fd_;
  int go_fd_;
};

struct Child {
  pid_t pid = -1;
  int report_fd = -1;  // read end
  int go_fd = -1;      // write end
  bool opened = false;
  bool open_failed = false;
  std::string open_error;
  bool ended = false;  // EOF on its pipe
  int killed_by = 0;   // the signal that ended the process, once reaped
  std::string pending;  // a message not yet ended by '\n'
};

[[noreturn]] void RunChild(const LineJob& job, int report_fd, int go_fd) {
  InstallBatchSignals();
  // A parent that is killed outright leaves nobody to report to: stop too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) raise(SIGTERM);
  {
    ChildSink sink(report_fd, go_fd);
    if (job.kind == BatchKind::kRun) {
      RunScriptJob(job, sink);
    } else {
      RunLineJob(job, sink);
    }
  }
  std::fflush(nullptr);
  _exit(0);
}

class Fleet {
 public:
  Fleet(const std::vector<LineJob>& jobs, const std::vector<std::string>& files, BatchOutput& output,
        std::FILE* errors)
      : jobs_(jobs), output_(output), errors_(errors) {
    view_.files = files;
    for (const LineJob& job : jobs) view_.lines.push_back({job.line.text, std::nullopt, {}, std::nullopt});
    view_.check = !jobs.empty() && jobs.front().check;
  }

  int Run();

 private:
  bool Start();
  void Read(size_t index);
  void Take(size_t index, const JobMessage& message);
  // Polls the pipes (and the stop signals) once, at most `timeout_ms`.
  void PollOnce(int timeout_ms);
  bool AllOpenedOrFailed() const;
  bool AllEnded() const;
  void PassOnStop();
  void Reap();
  // Every line's files, when nothing was sent because a line was not opened.
  void CallOff();
  int ExitStatus() const;

  const std::vector<LineJob>& jobs_;
  BatchOutput& output_;
  std::FILE* errors_;
  FleetView view_;
  std::vector<Child> children_;
  int stop_signal_ = 0;
  int stops_passed_ = 0;
  bool changed_ = true;  // a message came since the output was last ticked
  int64_t started_ms_ = NowMs();
};

bool Fleet::Start() {
  children_.resize(jobs_.size());
  for (size_t i = 0; i < jobs_.size(); ++i) {
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    if (pipe2(go, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      for (int fd : {report[0], report[1], go[0], go[1]}) close(fd);
      return false;
    }
    if (pid == 0) {
      // Only its own pipe ends: a line's process holds no other line's.
      for (size_t j = 0; j < i; ++j) {
        close(children_[j].report_fd);
        close(children_[j].go_fd);
      }
      close(report[0]);
      close(go[1]);
      RunChild(jobs_[i], report[1], go[0]);
    }
    close(report[1]);
    close(go[0]);
    children_[i].pid = pid;
    children_[i].report_fd = report[0];
    children_[i].go_fd = go[1];
  }
  return true;
}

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
      if (m.report.file != static_cast<int>(line.results.size()) ||
          m.report.file >= static_cast<int>(view_.files.size())) {
        break;  // out of order: not a message of ours
      }
      line.results.push_back(m.report);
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

void Fleet::Read(size_t index) {
  Child& child = children_[index];
  char buffer[4096];
  const ssize_t n = read(child.report_fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    child.ended = true;
    close(child.report_fd);
    child.report_fd = -1;
    return;
  }
  child.pending.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t end; (end = child.pending.find('\n', start)) != std::string::npos; start = end + 1) {
    if (auto message = DecodeJobMessage(std::string_view(child.pending).substr(start, end - start))) {
      Take(index, *message);
    }
  }
  child.pending.erase(0, start);
}

void Fleet::PollOnce(int timeout_ms) {
  std::vector<pollfd> fds;
  std::vector<size_t> owners;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].report_fd < 0) continue;
    fds.push_back({children_[i].report_fd, POLLIN, 0});
    owners.push_back(i);
  }
  if (BatchSignalFd() >= 0) fds.push_back({BatchSignalFd(), POLLIN, 0});
  const int n = poll(fds.data(), fds.size(), timeout_ms);
  if (n > 0) {
    for (size_t k = 0; k < owners.size(); ++k) {
      if (fds[k].revents != 0) Read(owners[k]);
    }
  }
  DrainBatchSignals();
  if (BatchStopSignal() != 0 && stop_signal_ == 0) stop_signal_ = BatchStopSignal();
}

bool Fleet::AllOpenedOrFailed() const {
  for (const Child& c : children_) {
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

// Ctrl-C reaches every process of the group itself; a signal sent to the
// parent alone is passed on. A second one ends the lines outright.
void Fleet::PassOnStop() {
  while (stop_signal_ != 0 && stops_passed_ < std::min(BatchStopCount(), 2)) {
    for (const Child& c : children_) {
      if (!c.ended && c.pid > 0) kill(c.pid, stops_passed_ == 0 ? stop_signal_ : SIGKILL);
    }
    ++stops_passed_;
  }
}

void Fleet::Reap() {
  for (Child& c : children_) {
    if (c.report_fd >= 0) close(c.report_fd);
    if (c.go_fd >= 0) close(c.go_fd);
    c.report_fd = c.go_fd = -1;
    int status = 0;
    while (c.pid > 0 && waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (c.pid > 0 && WIFSIGNALED(status)) c.killed_by = WTERMSIG(status);
    c.pid = -1;
  }
}

int Fleet::ExitStatus() const {
  if (stop_signal_ != 0) return 128 + stop_signal_;
  for (const auto& line : view_.lines) {
    for (const FileReport& r : line.results) {
      if (r.result != FileResult::kOk) return kExitTransferFailed;
    }
    if (line.run && line.run->result != FileResult::kOk) return kExitTransferFailed;
  }
  return kExitOk;
}

int Fleet::Run() {
  if (!Start()) {
    std::fprintf(errors_, "zovur: cannot start a process for every line: %s\n", std::strerror(errno));
    for (Child& c : children_) {
      if (c.pid > 0) kill(c.pid, SIGKILL);
    }
    Reap();
    return kExitLineNotOpened;
  }
  // Every line open, or nothing is sent on any.
  while (!AllOpenedOrFailed() && stop_signal_ == 0) PollOnce(-1);
  bool all_open = stop_signal_ == 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = children_[i];
    if (c.open_failed) std::fprintf(errors_, "zovur: %s\n", c.open_error.c_str());
    if (!c.opened) all_open = false;
    if (!c.opened && !c.open_failed && stop_signal_ == 0) {
      std::fprintf(errors_, "zovur: %s: the line's process ended before it opened the line\n",
                   view_.lines[i].name.c_str());
    }
  }
  if (!all_open) {
    Reap();  // closing the go pipes calls the lines off
    CallOff();
    return stop_signal_ != 0 ? 128 + stop_signal_ : kExitLineNotOpened;
  }
  for (Child& c : children_) {
    const char go = 'g';
    ssize_t ignored = write(c.go_fd, &go, 1);  // a child that is gone shows as ended
    (void)ignored;
    close(c.go_fd);
    c.go_fd = -1;
  }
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
    PollOnce(changed_ ? static_cast<int>(std::max<int64_t>(0, last_tick_ms + kRedrawMs - now)) : -1);
    PassOnStop();
  }
  Reap();
  // A line's process that ended without a word for every file failed them.
  for (size_t i = 0; i < view_.lines.size(); ++i) {
    FleetView::Line& line = view_.lines[i];
    while (line.results.size() < view_.files.size()) {
      FileReport r;
      r.file = static_cast<int>(line.results.size());
      r.result = stop_signal_ != 0 ? FileResult::kCancelled : FileResult::kFailed;
      r.reason = "the line's process ended before it reported this file";
      if (children_[i].killed_by != 0) {
        const char* name = sigabbrev_np(children_[i].killed_by);
        r.reason += " (killed by signal " + (name ? std::string("SIG") + name : std::to_string(children_[i].killed_by)) + ")";
      }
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
  view_.seconds = static_cast<double>(NowMs() - started_ms_) / 1000.0;
  output_.Finish(view_);
  return ExitStatus();
}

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

}  // namespace

int RunFleet(const std::vector<LineJob>& jobs, const std::vector<std::string>& files,
             BatchOutput& output, std::FILE* errors) {
  InstallBatchSignals();
  Fleet fleet(jobs, files, output, errors);
  return fleet.Run();
}
