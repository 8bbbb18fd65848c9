#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Runs argv without a shell; returns its standard output and exit status.
std::string Run(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  int st = -1;
  if (rc == 0) {
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    st = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  if (status) *status = st;
  return text;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Quick at first, then backing off: most predicates ask tmux (a process
  // each), and a machine running many tests at once needs the CPU more.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    if (pred()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(40));
  }
}

std::filesystem::path ZovurBinary() {
  const char* dir = std::getenv("ZOVUR_BUILD_DIR");
  return std::filesystem::path(dir ? dir : ".") / "zovur";
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    auto candidate = base / ("zovur-e2e-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    if (attempt > 100) throw std::runtime_error("cannot create a temporary directory");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error(std::string("cannot open a pty: ") + std::strerror(errno));
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the pty slave");
  // The slave starts raw, as a serial port with nothing configured would.
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPair::Write(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("pty write failed: ") + std::strerror(errno));
    }
    if (Clock::now() > deadline) throw std::runtime_error("pty write stalled");
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

const std::string& PtyPair::Received() {
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      received_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return received_;
}

bool PtyPair::WaitForReceived(std::string_view needle, std::chrono::milliseconds timeout) {
  return PollUntil([&] { return Received().find(needle) != std::string::npos; }, timeout);
}

termios PtyPair::SlaveTermios() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

bool PtyPair::WaitForSlaveTermios(const std::function<bool(const termios&)>& pred,
                                  std::chrono::milliseconds timeout) const {
  return PollUntil([&] { return pred(SlaveTermios()); }, timeout);
}

TmuxSession::TmuxSession(SessionOptions options) {
  if (options.cwd.empty()) {
    own_dir_.emplace();
    cwd_ = own_dir_->path();
  } else {
    cwd_ = options.cwd;
  }
  // The socket and configuration live in a directory of their own, made
  // afresh (never one that exists: process ids come round again quickly on
  // a busy machine), so a session never meets the user's tmux or another
  // test's server.
  std::string dir_template = (std::filesystem::temp_directory_path() / "zovur-tmux-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) {
    throw std::runtime_error(std::string("cannot create a tmux directory: ") + std::strerror(errno));
  }
  const std::filesystem::path sock_dir = dir_template;
  socket_ = (sock_dir / "sock").string();
  {
    std::ofstream conf(sock_dir / "tmux.conf");
    conf << "set -g remain-on-exit on\n"
            "set -g status off\n"
            "set -g history-limit 100\n"
            "set -sg escape-time 0\n"
            "set -g default-shell /bin/sh\n"
         << "set -g default-terminal " << options.term << "\n";
  }
  // tmux loses a pane's exit status when it sees the pty close before it
  // has reaped the process, and it can lose the last output when it reaps
  // the process before the pty has passed that output on. So the pane's
  // shell records the status itself on the way out (the EXIT trap also
  // keeps it from exec'ing the last command; the file is written aside and
  // renamed, so it is whole once it exists), then sets the pane title to a
  // mark and stays: once tmux shows the mark, it has parsed everything
  // written before it. kill-server ends the shell.
  status_file_ = (sock_dir / "status").string();
  end_mark_ = "zovur-e2e-ended-" + sock_dir.filename().string();
  const std::string record =
      "zovur_e2e_ended() { zovur_e2e_status=$?; echo $zovur_e2e_status > " + ShellQuote(status_file_ + ".new") +
      " && mv " + ShellQuote(status_file_ + ".new") + " " + ShellQuote(status_file_) +
      "; printf '\\033]2;%s\\007' " + ShellQuote(end_mark_) +
      "; exec sleep 2147483647; }\ntrap zovur_e2e_ended EXIT\n";
  std::string command = record;
  if (!options.shell_command.empty()) {
    command += options.shell_command;
  } else {
    auto program = options.program.empty() ? ZovurBinary() : options.program;
    command += ShellQuote(program.string());
    for (const auto& a : options.args) {
      command += ' ';
      command += ShellQuote(a);
    }
  }
  command += "\n";
  std::vector<std::string> args = {"tmux", "-S", socket_, "-f", (sock_dir / "tmux.conf").string(),
                                   "new-session", "-d", "-s", "e2e",
                                   "-x", std::to_string(options.cols),
                                   "-y", std::to_string(options.rows),
                                   "-c", cwd_.string()};
  // The program draws the PC's characters through the locale: a test runs
  // in a UTF-8 one whatever the caller's is (a bare root login has none),
  // unless it names a locale itself.
  bool locale_given = false;
  for (const auto& e : options.env) {
    args.push_back("-e");
    args.push_back(e);
    if (e.rfind("LC_", 0) == 0 || e.rfind("LANG=", 0) == 0) locale_given = true;
  }
  if (!locale_given) {
    args.push_back("-e");
    args.push_back("LC_ALL=C.UTF-8");
  }
  args.push_back(command);
  int status = 0;
  Run(args, &status);
  started_ = status == 0;
  if (!started_) error_ = "tmux new-session failed with status " + std::to_string(status);
  if (started_) server_pid_ = static_cast<pid_t>(std::atoi(Tmux({"display-message", "-p", "#{pid}"}).c_str()));
}

namespace {

// The processes below `pid` (the pane's shell and what it started).
std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  for (pid_t child; children >> child;) {
    found.push_back(child);
    for (pid_t below : Descendants(child)) found.push_back(below);
  }
  return found;
}

// Running, not a zombie waiting for whoever inherited it to reap it.
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

}  // namespace

TmuxSession::~TmuxSession() {
  // The program goes on a moment after the server (a hang-up saves its
  // settings), so it is waited for too: otherwise it writes into a folder
  // the test is removing and outlives the test.
  std::vector<pid_t> programs;
  if (started_) {
    if (pid_t pane = PanePid(); pane > 0) programs = Descendants(pane);
  }
  int status = 0;
  Tmux({"kill-server"}, &status);
  // kill-server returns before the server has gone; a server that lingers
  // (or ignored it) is ended by its own id, never left behind.
  if (server_pid_ > 0 && !PollUntil([&] { return !ServerAlive(); }, std::chrono::seconds(5)) &&
      ServerAlive()) {
    kill(server_pid_, SIGKILL);
  }
  for (pid_t program : programs) {
    if (!PollUntil([&] { return !Alive(program); }, std::chrono::seconds(5))) kill(program, SIGKILL);
  }
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(socket_).parent_path(), ec);
}

bool TmuxSession::ServerAlive() const {
  // The id alone could be another process's by now: the server is the one
  // whose command line names this session's socket.
  std::ifstream in("/proc/" + std::to_string(server_pid_) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return cmdline.find(socket_) != std::string::npos;
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, status);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendText(std::string_view text) {
  Tmux({"send-keys", "-t", "e2e", "-l", std::string(text)});
}

void TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
  for (unsigned char c : bytes) args.push_back(Hex(std::string_view(reinterpret_cast<char*>(&c), 1)));
  Tmux(args);
}

std::string TmuxSession::Capture() { return CaptureText(false); }

std::string TmuxSession::CaptureWithHistory() { return CaptureText(true); }

std::string TmuxSession::CaptureText(bool history) {
  std::vector<std::string> args = {"capture-pane", "-p", "-J", "-t", "e2e"};
  if (history) {
    args.push_back("-S");
    args.push_back("-");
  }
  std::string raw = Tmux(args);
  std::string out;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    std::string line = raw.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
    start = end + 1;
  }
  return out;
}

PaneCells TmuxSession::CaptureCells() {
  auto [rows, cols] = PaneSize();
  return ParseStyledCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}), rows, cols);
}

std::pair<int, int> TmuxSession::PaneSize() {
  std::string text = Tmux({"display-message", "-p", "-t", "e2e", "#{pane_height} #{pane_width}"});
  int rows = 0, cols = 0;
  std::sscanf(text.c_str(), "%d %d", &rows, &cols);
  return {rows, cols};
}

void TmuxSession::Resize(int cols, int rows) {
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

bool TmuxSession::WaitForScreen(std::string_view needle, std::chrono::milliseconds timeout) {
  return PollUntil([&] { return Capture().find(needle) != std::string::npos; }, timeout);
}

std::optional<TmuxSession::PaneEnd> TmuxSession::QueryPaneEnd() {
  // One query, so the fields describe the same moment; the title (which may
  // hold anything) comes last.
  std::string text = Tmux({"display-message", "-p", "-t", "e2e",
                           "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pane_title}"});
  if (!text.empty() && text.back() == '\n') text.pop_back();
  size_t first = text.find(':');
  size_t second = first == std::string::npos ? first : text.find(':', first + 1);
  size_t third = second == std::string::npos ? second : text.find(':', second + 1);
  if (third == std::string::npos) return std::nullopt;
  PaneEnd end;
  end.dead = text.compare(0, first, "1") == 0;
  std::string status = text.substr(first + 1, second - first - 1);
  std::string signal = text.substr(second + 1, third - second - 1);
  end.title = text.substr(third + 1);
  if (!signal.empty() && std::atoi(signal.c_str()) > 0) {
    end.status = 128 + std::atoi(signal.c_str());
  } else if (!status.empty()) {
    end.status = std::atoi(status.c_str());
  }
  return end;
}

std::optional<int> TmuxSession::RecordedStatus() const {
  std::ifstream in(status_file_);
  int status = -1;
  if (in >> status) return status;
  return std::nullopt;
}

bool TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  return PollUntil([&] { return ExitStatus().has_value(); }, timeout);
}

std::optional<int> TmuxSession::ExitStatus() {
  auto end = QueryPaneEnd();
  if (!end) return std::nullopt;
  // The shell's record counts once tmux has parsed the mark written after
  // it: the program's output is all on the pane by then.
  if (end->title == end_mark_) return RecordedStatus();
  // The shell itself was killed, so no trap ran: tmux's own figure, once
  // the pane is dead and tmux has one.
  if (end->dead && !RecordedStatus()) return end->status;
  return std::nullopt;
}

pid_t TmuxSession::PanePid() {
  return static_cast<pid_t>(
      std::atoi(Tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"}).c_str()));
}

}  // namespace e2e
