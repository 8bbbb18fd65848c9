// Start-up that never fails by chance: the real binary started hundreds of
// times in a row on a fresh terminal each time, and started on terminals
// that are closed again at once. Whatever a start that cannot go on says is
// on standard error, and its exit status says how it ended.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/tmux_session.h"

namespace {

const char* kBanner = "Zovur Ver. 1.01.2";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One start in tmux: the banner, then Ctrl-A x; what went wrong, or empty.
std::string StartAndQuit() {
  e2e::SessionOptions options;
  options.shell_command = "'" + e2e::ZovurBinary().string() +
                          "' --com1 quel-instant --com2 none 2>stderr.txt";
  e2e::TmuxSession session(options);
  if (!session.Started()) return "tmux: " + session.Error();
  if (!session.WaitForScreen(kBanner)) {
    session.WaitForExit(std::chrono::seconds(2));
    const auto status = session.ExitStatus();
    return "no banner, status " + (status ? std::to_string(*status) : std::string("none")) +
           ", stderr: " + ReadText(session.Cwd() / "stderr.txt") + "\n" + session.CaptureWithHistory();
  }
  session.SendKeys({"C-a", "x"});
  if (!session.WaitForExit()) return "did not quit:\n" + session.Capture();
  if (session.ExitStatus() != 0) return "quit with status " + std::to_string(*session.ExitStatus());
  return {};
}

TEST(Startup, HundredsOfStartsInARowAllShowTheBanner) {
  constexpr int kStarts = 240;
  constexpr int kAtOnce = 8;
  int failed = 0;
  for (int done = 0; done < kStarts; done += kAtOnce) {
    std::vector<std::future<std::string>> starts;
    for (int i = 0; i < kAtOnce; ++i) starts.push_back(std::async(std::launch::async, StartAndQuit));
    for (auto& start : starts) {
      const std::string problem = start.get();
      if (!problem.empty() && ++failed <= 3) ADD_FAILURE() << problem;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kStarts << " starts";
}

struct Ending {
  int wait_status = 0;
  std::string errors;  // what it wrote on standard error
};

// Starts zovur on a new pty, standard error going to a file, and closes the
// pty's other side as soon as the program runs (`early`) or once it has
// written to the terminal: a terminal window shut as soon as it opened. With
// `hang_ups_ignored` it starts as nohup starts programs, so the hang-up
// reaches it as a terminal that answers with errors, not as SIGHUP.
Ending StartOnATerminalThatGoesAway(bool early, bool hang_ups_ignored) {
  e2e::TempDir dir;
  const std::string binary = e2e::ZovurBinary().string();
  const std::string errors_path = (dir.path() / "stderr.txt").string();
  // The slave is opened here, before the fork: a master read or closed
  // before anyone opened its slave would fail the child's set-up instead.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  Ending ending;
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return ending;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize size{25, 80, 0, 0};
  ioctl(slave, TIOCSWINSZ, &size);
  // Closed on exec: its end tells that the program itself runs now.
  int exec_seen[2];
  if (pipe2(exec_seen, O_CLOEXEC) != 0) return ending;
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(exec_seen[0]);
    const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0 ||
        dup2(slave, STDOUT_FILENO) < 0 || errors < 0 || dup2(errors, STDERR_FILENO) < 0 ||
        chdir(dir.path().c_str()) != 0) {
      _exit(126);
    }
    if (hang_ups_ignored) signal(SIGHUP, SIG_IGN);
    execl(binary.c_str(), binary.c_str(), "--com1", "quel-instant", "--com2", "none", nullptr);
    _exit(127);
  }
  close(slave);
  close(exec_seen[1]);
  if (pid < 0) {
    close(master);
    close(exec_seen[0]);
    return ending;
  }
  char byte;
  while (read(exec_seen[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(exec_seen[0]);
  if (!early) {
    while (read(master, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  close(master);
  while (waitpid(pid, &ending.wait_status, 0) < 0 && errno == EINTR) {
  }
  ending.errors = ReadText(dir.path() / "stderr.txt");
  return ending;
}

std::string Describe(const Ending& ending) {
  return (WIFEXITED(ending.wait_status) ? "exit status " + std::to_string(WEXITSTATUS(ending.wait_status))
                                        : "signal " + std::to_string(WTERMSIG(ending.wait_status))) +
         ", stderr: " + ending.errors;
}

TEST(Startup, ATerminalClosedAtOnceIsReportedAsAHangUp) {
  // Whichever step of the start-up the hang-up meets, the program ends by
  // it, or (hang-ups ignored) fails saying that the terminal hung up; never
  // with another reason.
  int reported = 0;
  for (int i = 0; i < 160; ++i) {
    const Ending ending = StartOnATerminalThatGoesAway(i % 4 != 3, i % 2 == 0);
    const bool by_hang_up = WIFSIGNALED(ending.wait_status) && WTERMSIG(ending.wait_status) == SIGHUP;
    const bool said_so = WIFEXITED(ending.wait_status) && WEXITSTATUS(ending.wait_status) == 1 &&
                         ending.errors.find("the terminal hung up") != std::string::npos;
    EXPECT_TRUE(by_hang_up || said_so) << "start " << i << ": " << Describe(ending);
    if (!ending.errors.empty()) {
      EXPECT_NE(ending.errors.find("zovur: the terminal hung up"), std::string::npos)
          << "start " << i << ": " << Describe(ending);
    }
    reported += said_so;
    if (HasFailure()) break;
  }
  EXPECT_GT(reported, 0) << "no start met the hang-up before the screen was taken";
}

}  // namespace
