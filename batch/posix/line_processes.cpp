// The lines' processes on POSIX: forks of the command, each with a report
// pipe and a go pipe of its own. The parent waits on the report pipes with
// epoll, so that a wake costs what is ready, not a look at every line.
#include "batch/line_processes.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/batch_signals.h"
#include "batch/line_channel.h"
#include "batch/posix/batch_signal_fd.h"

namespace {

// The line's process side of the pipes.
class PipeChannel : public LineChannel {
 public:
  PipeChannel(int report_fd, int go_fd) : report_fd_(report_fd), go_fd_(go_fd) {}

  bool Write(std::string_view text) override {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(report_fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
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
};

[[noreturn]] void RunChild(const LineJob& job, int report_fd, int go_fd) {
  InstallBatchSignals();
  // A parent that is killed outright leaves nobody to report to: stop too.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) raise(SIGTERM);
  {
    PipeChannel channel(report_fd, go_fd);
    RunJobOverChannel(job, channel);
  }
  std::fflush(nullptr);
  _exit(0);
}

struct Child {
  pid_t pid = -1;
  int report_fd = -1;  // read end
  int go_fd = -1;      // write end
  int killed_by = 0;   // the signal that ended the process, once reaped
};

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// A line's process keeps standard input, output and error and its own two
// pipe ends, moved to `top` and `top` + 1, above every descriptor of the
// parent's; one call closes the rest (a thousand lines' worth of them).
void KeepOnly(int report_fd, int go_fd, int top) {
  dup2(report_fd, top);
  dup2(go_fd, top + 1);
  if (close_range(3, static_cast<unsigned>(top - 1), 0) != 0) {
    for (int fd = 3; fd < top; ++fd) close(fd);
  }
}

// Each line holds two descriptors in the parent: ask for the room a
// thousand lines need (the usual soft limit is 1024) up to the hard limit.
bool RoomForDescriptors(size_t lines, std::string* error) {
  const rlim_t wanted = static_cast<rlim_t>(2 * lines + 64);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    *error = std::to_string(lines) + " lines need " + std::to_string(wanted) +
             " open files and the limit is " + std::to_string(limit.rlim_max) +
             "; raise it (ulimit -Hn, limits.conf) or give fewer lines";
    return false;
  }
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

}  // namespace

constexpr uint64_t kSignalKey = ~uint64_t{0};

struct LineProcesses::System {
  std::vector<Child> children;
  int epoll_fd = -1;
};

LineProcesses::LineProcesses() : system_(std::make_unique<System>()) {}
LineProcesses::~LineProcesses() {
  Reap();
  CloseFd(&system_->epoll_fd);
}

bool LineProcesses::Start(const std::vector<LineJob>& jobs, const std::vector<std::string>&,
                          std::string* error) {
  std::vector<Child>& children = system_->children;
  if (!RoomForDescriptors(jobs.size(), error)) return false;
  children.resize(jobs.size());
  system_->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (system_->epoll_fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  auto watch = [this](int fd, uint64_t key) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    return epoll_ctl(system_->epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  if (BatchSignalFd() >= 0) watch(BatchSignalFd(), kSignalKey);
  int top = std::max(system_->epoll_fd, BatchSignalFd());  // the highest descriptor so far
  for (size_t i = 0; i < jobs.size(); ++i) {
    int report[2], go[2];
    bool made = pipe2(report, O_CLOEXEC) == 0;
    if (made && pipe2(go, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      made = false;
    }
    if (made) top = std::max({top, report[0], report[1], go[0], go[1]});
    std::fflush(nullptr);
    const pid_t pid = made ? fork() : -1;
    if (pid < 0) {
      *error = std::strerror(errno);
      if (made) {
        for (int fd : {report[0], report[1], go[0], go[1]}) close(fd);
      }
      for (Child& c : children) {
        if (c.pid > 0) kill(c.pid, SIGKILL);
      }
      Reap();
      return false;
    }
    if (pid == 0) {
      // Only its own pipe ends: a line's process holds no other line's.
      KeepOnly(report[1], go[0], top + 1);
      RunChild(jobs[i], top + 1, top + 2);
    }
    close(report[1]);
    close(go[0]);
    children[i].pid = pid;
    children[i].report_fd = report[0];
    children[i].go_fd = go[1];
    if (!watch(report[0], i)) {
      *error = std::strerror(errno);
      for (Child& c : children) {
        if (c.pid > 0) kill(c.pid, SIGKILL);
      }
      Reap();
      return false;
    }
  }
  return true;
}

void LineProcesses::Poll(int timeout_ms, const std::function<void(size_t, std::string_view)>& got,
                         const std::function<void(size_t)>& ended) {
  std::vector<Child>& children = system_->children;
  epoll_event events[64];
  const int n = epoll_wait(system_->epoll_fd, events, 64, timeout_ms);
  for (int k = 0; k < n; ++k) {
    if (events[k].data.u64 == kSignalKey) continue;
    const size_t index = static_cast<size_t>(events[k].data.u64);
    Child& child = children[index];
    if (child.report_fd < 0) continue;
    char buffer[4096];
    const ssize_t got_bytes = read(child.report_fd, buffer, sizeof buffer);
    if (got_bytes < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got_bytes <= 0) {
      CloseFd(&child.report_fd);  // leaves the epoll set with it
      ended(index);
      continue;
    }
    got(index, std::string_view(buffer, static_cast<size_t>(got_bytes)));
  }
  DrainBatchSignals();
}

void LineProcesses::Release(size_t line, bool go) {
  Child& child = system_->children[line];
  if (go && child.go_fd >= 0) {
    const char word = 'g';
    ssize_t ignored = write(child.go_fd, &word, 1);  // a child that is gone shows as ended
    (void)ignored;
  }
  CloseFd(&child.go_fd);
}

void LineProcesses::Stop(size_t line, bool hard) {
  const Child& child = system_->children[line];
  if (child.pid > 0) kill(child.pid, hard ? SIGKILL : BatchStopSignal() != 0 ? BatchStopSignal() : SIGTERM);
}

void LineProcesses::Reap() {
  for (Child& c : system_->children) {
    CloseFd(&c.report_fd);
    CloseFd(&c.go_fd);
    int status = 0;
    while (c.pid > 0 && waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (c.pid > 0 && WIFSIGNALED(status)) c.killed_by = WTERMSIG(status);
    c.pid = -1;
  }
}

std::string LineProcesses::AbnormalEnd(size_t line) const {
  const int signal = system_->children[line].killed_by;
  if (signal == 0) return {};
  const char* name = sigabbrev_np(signal);
  return "killed by signal " + (name ? std::string("SIG") + name : std::to_string(signal));
}

bool IsLineProcessCommand(std::string_view) { return false; }
int RunLineProcess(const std::vector<std::string>&) { return 2; }
