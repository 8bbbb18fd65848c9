// End-to-end harness: the real zovur binary in a private tmux server at
// 80x25, and pty pairs whose master side plays the controller.
//
// Every TmuxSession starts its own tmux server on a socket of its own (no
// user configuration, status line off, the pane kept after the program
// exits so that its last screen and exit status can be read). The
// destructor kills that server and nothing else. Waits are bounded polls:
// a test never sleeps for a fixed time and never hangs.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pane_cells.h"

namespace e2e {

// How long a wait for something that should happen is given by default.
// Generous, because the suite runs beside a full parallel build and under
// the sanitizers on small machines; a wait returns as soon as its condition
// holds, so only a failing test pays for it.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(15);

// The built zovur binary: $ZOVUR_BUILD_DIR/zovur.
std::filesystem::path ZovurBinary();
// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A pty pair. The master is the far end of the "serial line"; the slave path
// is given to zovur as a tty LINE. The pair keeps one fd of its own on the
// slave, so the slave's termios can be read after the program set it and the
// master does not see a hang-up when the program closes the slave.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Writes all of `bytes` to the master (what the controller sends).
  void Write(std::string_view bytes);
  // Everything the program sent that has arrived so far (read without
  // blocking and appended to Received()).
  const std::string& Received();
  // Polls the master until Received() contains `needle`; false on time-out.
  bool WaitForReceived(std::string_view needle,
                       std::chrono::milliseconds timeout = kDefaultWait);
  void ClearReceived() { received_.clear(); }
  // The slave's termios as it stands now.
  termios SlaveTermios() const;
  // Polls until `pred` holds for the slave's termios; false on time-out.
  bool WaitForSlaveTermios(const std::function<bool(const termios&)>& pred,
                           std::chrono::milliseconds timeout = kDefaultWait) const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string received_;
};

struct SessionOptions {
  // The program and its arguments; empty program means ZovurBinary().
  std::filesystem::path program;
  std::vector<std::string> args;
  // Working directory of the program; empty means a fresh TempDir owned by
  // the session.
  std::filesystem::path cwd;
  int cols = 80;
  int rows = 25;
  // Extra environment, "NAME=value".
  std::vector<std::string> env;
  // The terminal type tmux gives the pane (its TERM).
  std::string term = "tmux-256color";
  // When set, run this shell command instead of program + args (for tests
  // that look at the terminal after the program ended).
  std::string shell_command;
};

class TmuxSession {
 public:
  explicit TmuxSession(SessionOptions options = {});
  ~TmuxSession();  // kills this session's tmux server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False when tmux itself could not start (the reason is in Error()).
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Cwd() const { return cwd_; }

  // Keys by tmux name ("F1", "M-x", "C-a", "Enter", "Up", "BSpace").
  void SendKeys(const std::vector<std::string>& keys);
  // Literal text, typed as is.
  void SendText(std::string_view text);
  // Raw bytes as the host terminal would send them (escape sequences).
  void SendBytes(std::string_view bytes);

  // The pane as text, one line per row (a line the terminal wrapped is one
  // line), trailing blanks removed.
  std::string Capture();
  // The same with the lines that scrolled off the top (messages printed by
  // a program that has ended).
  std::string CaptureWithHistory();
  // The pane cell by cell with colours and renditions (capture-pane -e).
  PaneCells CaptureCells();
  // The pane's size now, as rows and columns.
  std::pair<int, int> PaneSize();
  // Resizes the pane (its window) to cols x rows.
  void Resize(int cols, int rows);
  // Polls capture-pane until it contains `needle`; false on time-out.
  bool WaitForScreen(std::string_view needle,
                     std::chrono::milliseconds timeout = kDefaultWait);
  // Polls until the program ended, its output is on the pane and its exit
  // status is known; false on time-out.
  bool WaitForExit(std::chrono::milliseconds timeout = kDefaultWait);
  // The program's exit status once it ended (signal number + 128 when
  // killed); nullopt while it runs.
  std::optional<int> ExitStatus();
  // PID of the pane's shell; the program (or shell_command's commands) runs
  // as its child.
  pid_t PanePid();

  // Runs one tmux command on this session's server; its standard output.
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);

 private:
  struct PaneEnd {
    bool dead = false;
    std::optional<int> status;  // blank until tmux has reaped the process
    std::string title;
  };
  std::optional<PaneEnd> QueryPaneEnd();
  std::optional<int> RecordedStatus() const;
  bool ServerAlive() const;
  std::string CaptureText(bool history);

  std::string socket_;
  std::string status_file_;
  std::string end_mark_;
  pid_t server_pid_ = -1;
  std::filesystem::path cwd_;
  std::optional<TempDir> own_dir_;
  bool started_ = false;
  std::string error_;
};

// Polls `pred` every few milliseconds until it holds or `timeout` passes.
bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace e2e
