// The lines' processes on POSIX: forks of the command. All of them share two
// channels with the parent: a datagram socket they report on, each message
// one datagram headed by the line's index, and a pipe the parent writes one
// byte per line into to let them start (or closes to call them off). So a
// line's process holds a handful of descriptors however many lines run, and
// a fork costs no more for the thousandth line than for the first. The
// parent learns that a process ended from SIGCHLD, after it has read what
// the process sent.
#include "batch/line_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/batch_signals.h"
#include "batch/line_channel.h"
#include "batch/posix/batch_signal_fd.h"

namespace {

// A datagram holds one message; a longer one (a script's endless line) is
// cut, keeping its end of line.
constexpr size_t kMaxMessage = 60'000;
constexpr uint64_t kReportsKey = 0;
constexpr uint64_t kSignalKey = 1;
constexpr uint64_t kChildKey = 2;

int child_pipe[2] = {-1, -1};

void OnChild(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = write(child_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The line's process side: its datagrams and the shared go pipe.
class SharedChannel : public LineChannel {
 public:
  SharedChannel(int report_fd, int go_fd, size_t index)
      : report_fd_(report_fd), go_fd_(go_fd), head_(std::to_string(index) + "\t") {}

  bool Write(std::string_view text) override {
    std::string message = head_;
    message.append(text.substr(0, kMaxMessage));
    if (text.size() > kMaxMessage) message.back() = '\n';
    ssize_t n;
    while ((n = send(report_fd_, message.data(), message.size(), 0)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(message.size());
  }

  bool WaitForGo() override {
    char go = 0;
    ssize_t n;
    while ((n = read(go_fd_, &go, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 && go == 'g';
  }

 private:
  int report_fd_;
  int go_fd_;
  std::string head_;
};

// Closes every descriptor from 3 up but `a` and `b`.
void CloseAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  int from = 3;
  for (int keep : {a, b}) {
    if (keep > from) close_range(static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0);
    from = std::max(from, keep + 1);
  }
  close_range(static_cast<unsigned>(from), ~0U, 0);
}

[[noreturn]] void RunChild(const LineJob& job, size_t index, int report_fd, int go_fd) {
  signal(SIGCHLD, SIG_DFL);
  // Standard input, output and error and the two channels; nothing else
  // of the parent's (its signal pipe is made anew).
  CloseAllBut(report_fd, go_fd);
  InstallBatchSignals();
  // A parent that is killed outright leaves nobody to report to: stop too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) raise(SIGTERM);
  {
    SharedChannel channel(report_fd, go_fd, index);
    RunJobOverChannel(job, channel);
  }
  std::fflush(nullptr);
  _exit(0);
}

struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int killed_by = 0;  // the signal that ended the process, once reaped
};

}  // namespace

struct LineProcesses::System {
  std::vector<Child> children;
  int reports = -1;  // the parent's end of the datagram socket
  int go = -1;       // the writing end of the go pipe
  int epoll_fd = -1;
  struct sigaction previous_child {};
  bool handling_children = false;

  // Reaps what ended; `wait` blocks for every process still there.
  void ReapEnded(bool wait, const std::function<void(size_t)>& ended) {
    for (size_t i = 0; i < children.size(); ++i) {
      Child& c = children[i];
      if (c.pid <= 0 || c.reaped) continue;
      int status = 0;
      pid_t got;
      while ((got = waitpid(c.pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
      }
      if (got != c.pid) continue;
      c.reaped = true;
      if (WIFSIGNALED(status)) c.killed_by = WTERMSIG(status);
      if (ended) ended(i);
    }
  }

  // Hands every datagram waiting to `got`.
  void ReadReports(const std::function<void(size_t, std::string_view)>& got) {
    static char buffer[kMaxMessage + 64];
    for (;;) {
      const ssize_t n = recv(reports, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      const std::string_view message(buffer, static_cast<size_t>(n));
      const size_t tab = message.find('\t');
      if (tab == std::string_view::npos) continue;
      const size_t index = std::strtoul(std::string(message.substr(0, tab)).c_str(), nullptr, 10);
      if (index < children.size()) got(index, message.substr(tab + 1));
    }
  }
};

LineProcesses::LineProcesses() : system_(std::make_unique<System>()) {}

LineProcesses::~LineProcesses() {
  Reap();
  CloseFd(&system_->epoll_fd);
  if (system_->handling_children) sigaction(SIGCHLD, &system_->previous_child, nullptr);
  for (int& fd : child_pipe) CloseFd(&fd);
}

bool LineProcesses::Start(const std::vector<LineJob>& jobs, const std::vector<std::string>&,
                          std::string* error) {
  System& s = *system_;
  int reports[2], go[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, reports) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  s.reports = reports[0];
  if (pipe2(go, O_CLOEXEC) != 0 || pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::strerror(errno);
    close(reports[1]);
    return false;
  }
  s.go = go[1];
  struct sigaction on_child {};
  on_child.sa_handler = OnChild;
  sigemptyset(&on_child.sa_mask);
  on_child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  s.handling_children = sigaction(SIGCHLD, &on_child, &s.previous_child) == 0;
  s.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  auto watch = [&s](int fd, uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return fd >= 0 && epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  if (s.epoll_fd < 0 || !watch(s.reports, kReportsKey) || !watch(child_pipe[0], kChildKey)) {
    *error = std::strerror(errno);
    close(reports[1]);
    close(go[0]);
    return false;
  }
  watch(BatchSignalFd(), kSignalKey);
  s.children.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      *error = std::strerror(errno);
      close(reports[1]);
      close(go[0]);
      for (Child& c : s.children) {
        if (c.pid > 0) kill(c.pid, SIGKILL);
      }
      Reap();
      return false;
    }
    if (pid == 0) RunChild(jobs[i], i, reports[1], go[0]);
    s.children[i].pid = pid;
  }
  // Only the lines' processes hold their ends: when they are gone, so is
  // every writer.
  close(reports[1]);
  close(go[0]);
  return true;
}

void LineProcesses::Poll(int timeout_ms, const std::function<void(size_t, std::string_view)>& got,
                         const std::function<void(size_t)>& ended) {
  System& s = *system_;
  epoll_event events[4];
  const int n = epoll_wait(s.epoll_fd, events, 4, timeout_ms);
  bool children_changed = false;
  for (int k = 0; k < n; ++k) children_changed |= events[k].data.u64 == kChildKey;
  // What a process sent before it ended is read before its end is taken.
  s.ReadReports(got);
  if (children_changed) {
    char drain[64];
    while (read(child_pipe[0], drain, sizeof drain) > 0) {
    }
    s.ReapEnded(false, ended);
    s.ReadReports(got);
  }
  DrainBatchSignals();
}

void LineProcesses::Release(bool go) {
  System& s = *system_;
  if (go && s.go >= 0) {
    // One word for each line; a process that is gone shows as ended.
    const std::string words(s.children.size(), 'g');
    size_t done = 0;
    while (done < words.size()) {
      const ssize_t n = write(s.go, words.data() + done, words.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  CloseFd(&s.go);
}

void LineProcesses::Stop(size_t line, bool hard) {
  const Child& child = system_->children[line];
  if (child.pid > 0 && !child.reaped) {
    kill(child.pid, hard ? SIGKILL : BatchStopSignal() != 0 ? BatchStopSignal() : SIGTERM);
  }
}

void LineProcesses::Reap() {
  System& s = *system_;
  CloseFd(&s.go);
  s.ReapEnded(true, nullptr);
  CloseFd(&s.reports);
}

std::string LineProcesses::AbnormalEnd(size_t line) const {
  const int signal = system_->children[line].killed_by;
  if (signal == 0) return {};
  const char* name = sigabbrev_np(signal);
  return "killed by signal " + (name ? std::string("SIG") + name : std::to_string(signal));
}

bool IsLineProcessCommand(std::string_view) { return false; }
int RunLineProcess(const std::vector<std::string>&) { return 2; }
