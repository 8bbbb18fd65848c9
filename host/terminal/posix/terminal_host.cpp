#include "host/terminal/posix/terminal_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <curses.h>
#include <term.h>

#include "host/base/host_pass.h"
#include "host/history/posix/history_above.h"
#include "host/keys/key_route.h"
#include "host/screen/screen_capture.h"
#include "host/terminal/posix/host_signals.h"

namespace {

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string Capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

}  // namespace

TerminalHost::TerminalHost() : start_ns_(MonotonicNs()) {}

TerminalHost::~TerminalHost() = default;

int64_t TerminalHost::NowMs() { return (MonotonicNs() - start_ns_) / 1'000'000; }

std::tm TerminalHost::LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

namespace {

// A terminal that hung up (its window closed, its pty's other side gone)
// answers EIO; it is still a terminal, and the user must hear which it was.
constexpr const char* kHungUp =
    "the terminal hung up (it was closed or went away) before the screen could be taken";

bool IsTerminal(int fd, std::string* error) {
  if (isatty(fd)) return true;
  *error = errno == EIO ? kHungUp : "standard input and output must be a terminal";
  return false;
}

}  // namespace

bool TerminalHost::TakeScreen(RestoreStack& restore, std::string* error) {
  if (!IsTerminal(STDIN_FILENO, error) || !IsTerminal(STDOUT_FILENO, error)) return false;
  if (tcgetattr(STDIN_FILENO, &saved_modes_) != 0) {
    *error = errno == EIO ? kHungUp
                          : std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  termios saved = saved_modes_;
  restore.Push([saved] { tcsetattr(STDIN_FILENO, TCSANOW, &saved); });
  InstallHostSignals();
  restore.Push([] { RestoreDefaultSignals(); });
  // Only the character type: ncursesw needs it for UTF-8, and the program's
  // numbers ("Transfer time is: 0.5 seconds") keep their point in any locale.
  std::setlocale(LC_CTYPE, "");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr && !IsTerminal(STDOUT_FILENO, error)) return false;
  if (screen == nullptr) {
    const char* term = std::getenv("TERM");
    *error = std::string("the terminal type '") + (term ? term : "") +
             "' is unknown; set TERM to your terminal (for example TERM=xterm-256color)";
    return false;
  }
  if (Capability("cup").empty()) {
    // A dumb terminal (an editor's shell buffer, a log) would show the
    // screen as a jumble of rows.
    endwin();
    delscreen(screen);
    const char* term = std::getenv("TERM");
    *error = std::string("the terminal type '") + (term ? term : "") +
             "' cannot place the cursor; Zovur needs a full-screen terminal (xterm, the Linux console, "
             "tmux, screen) with TERM set to it";
    return false;
  }
  restore.Push([this, screen] {
    ClearEmergencyRestore();
    renderer_.reset();
    endwin();
    delscreen(screen);
    screen_taken_ = false;
  });
  raw();
  noecho();
  nonl();
  typeahead(-1);  // never cut a frame short to look at the keyboard: keys are ours
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // A fatal signal puts the terminal back with what it can do safely.
  std::string reset = Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  SetEmergencyRestore(STDIN_FILENO, saved_modes_, reset.c_str());
  renderer_ = std::make_unique<ScreenRenderer>();
  if (history_above_) renderer_->SetTop(RowsAboveScreen(LINES));
  screen_taken_ = true;
  drawn_valid_ = false;
  return true;
}

void TerminalHost::CheckStop() {
  // Thrown once: what the program does after it has unwound (saving the
  // settings) calls services too, and must not be stopped again.
  if (stop_thrown_) return;
  int sig = PendingStopSignal();
  if (sig == 0 && stdin_closed_) sig = SIGHUP;
  if (sig == 0) return;
  stop_thrown_ = true;
  throw StopRequested{sig};
}

void TerminalHost::HandleResize() {
  if (!TakeResize() || !screen_taken_) return;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
    renderer_->Resize(ws.ws_row, ws.ws_col);
    if (history_above_) renderer_->SetTop(RowsAboveScreen(ws.ws_row));
    clearok(curscr, TRUE);
    drawn_valid_ = false;
  }
}

void TerminalHost::ReadKeys(Machine& machine, int64_t now_ms, KeysReady ready) {
  uint8_t buf[512];
  for (; ready != KeysReady::kNone; ready = KeysReady::kAsk) {
    if (ready == KeysReady::kAsk) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) stdin_closed_ = true;
        break;
      }
    }
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) stdin_closed_ = true;
      break;
    }
    decoder_.Feed(buf, static_cast<size_t>(n), now_ms, keys_);
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  decoder_.Expire(now_ms, keys_);
  if (keys_.empty()) return;
  key_since_draw_ = true;
  CaptureScreen(machine, &pc_);
  if (screen_watcher_) screen_watcher_(pc_);
  // Swapped out first: a key's action may read keys again (ServeWhileBusy).
  std::vector<uint16_t> keys;
  keys.swap(keys_);
  for (uint16_t key : keys) {
    notices_.KeyTyped(machine, key, now_ms);
    if (key_filter_ && !IsHostCommandCode(key) && TopOverlay() == nullptr && key_filter_(key)) continue;
    RouteKey(key, commands_, overlays_, pc_, feed_, machine, now_ms);
  }
}

void TerminalHost::ServeWhileBusy(Machine& machine) {
  if (!screen_taken_) return;
  const int64_t now = NowMs();
  ReadKeys(machine, now, KeysReady::kAsk);
  if (now - last_draw_ms_ >= kBusyFrameMs && ScreenChanged(machine)) Draw(false);
}

bool TerminalHost::StopPending() const { return PendingStopSignal() != 0 || stdin_closed_; }

void TerminalHost::RunPassHooks() {
  if (in_pass_hooks_) return;
  in_pass_hooks_ = true;
  for (const auto& hook : pass_hooks_) hook();
  in_pass_hooks_ = false;
}

HostMarks TerminalHost::Marks(const ScreenImage& image) const {
  return notices_.Marks(image, TopOverlay() != nullptr);
}

void TerminalHost::Notify(std::string marker, std::string status) {
  notices_.Notify(std::move(marker), std::move(status), NowMs());
}

void TerminalHost::Alert(std::string marker, std::string status) {
  Notify(std::move(marker), std::move(status));
  bells_ = std::min(bells_ + 1, kMaxBells);
}

HostOverlay* TerminalHost::TopOverlay() const { return TopOpenOverlay(overlays_); }

bool TerminalHost::ScreenChanged(Machine& machine) {
  CaptureScreen(machine, &image_);
  if (screen_watcher_) screen_watcher_(image_);
  image_.times_beside = renderer_->Layout().host_cols() >= kTimesMinCols;
  if (highlight_ && !TextShownByOverlay(overlays_)) highlight_(image_);
  ComposeOpenOverlays(overlays_, &image_);
  if (!drawn_valid_ || bells_ > 0) return true;
  return !SamePicture(image_, drawn_) || Marks(image_) != drawn_marks_;
}

void TerminalHost::Draw(bool at_rest) {
  drawn_marks_ = Marks(image_);
  renderer_->Draw(image_, drawn_marks_, at_rest);
  for (; bells_ > 0; --bells_) beep();
  if (history_above_) DrawHistoryAbove(*renderer_, history_above_, image_);
  drawn_ = image_;
  drawn_valid_ = true;
  last_draw_ms_ = NowMs();
  key_since_draw_ = false;
}

bool TerminalHost::FrameDue(int64_t now_ms) const {
  return key_since_draw_ || now_ms - last_draw_ms_ >= kMinFrameMs;
}

void TerminalHost::Poll(Machine& machine) {
  if (++poll_count_ % kPollStride != 0) return;
  const int64_t now = NowMs();
  if (now == last_coarse_ms_) return;
  last_coarse_ms_ = now;
  NextHostPass();
  CheckStop();
  if (!screen_taken_) return;
  HandleResize();
  ReadKeys(machine, now, KeysReady::kAsk);
  RunPassHooks();
  feed_.Feed(machine, now);
  notices_.Expire(now);
  if (now - last_draw_ms_ >= kBusyFrameMs && ScreenChanged(machine)) Draw(false);
}

void TerminalHost::Flush(Machine& machine) {
  // At the frame rate, as in Wait (which wakes for a frame held back): a
  // download halts once per block, and a frame per block costs more than
  // the block.
  if (screen_taken_ && FrameDue(NowMs()) && ScreenChanged(machine)) Draw();
}

void TerminalHost::Wait(Machine& machine, WaitSet& waits) {
  CheckStop();
  RunPassHooks();
  for (const auto& source : wake_sources_) {
    if (const int64_t at = source(); at >= 0) waits.WakeAt(at);
  }
  // Keys a feature typed just now go in before the machine sleeps.
  if (machine.KeysToFeed()) waits.WakeAt(NowMs());
  int64_t now = NowMs();
  if (screen_taken_) {
    HandleResize();
    notices_.Expire(now);
    if (notices_.NextExpiry() >= 0) waits.WakeAt(notices_.NextExpiry());
    if (!FrameDue(now)) {
      // The screen is looked at when the frame is due, not at every halt: a
      // download halts once per block.
      waits.WakeAt(last_draw_ms_ + kMinFrameMs);
    } else if (ScreenChanged(machine)) {
      Draw();
    }
    if (decoder_.Deadline() >= 0) waits.WakeAt(decoder_.Deadline());
  }
  // Typed text the program can take now, or at its paced time.
  if (feed_.Feed(machine, now)) waits.WakeAt(now);
  if (feed_.Deadline() >= 0) waits.WakeAt(feed_.Deadline());
  const size_t host_fds = waits.fds.size();
  const size_t stdin_at = waits.fds.size();
  if (screen_taken_) waits.AddFd(STDIN_FILENO, POLLIN);
  const size_t signals_at = waits.fds.size();
  if (SignalPipeFd() >= 0) waits.AddFd(SignalPipeFd(), POLLIN);
  // The last wait's array, for its room (a download halts once a block).
  std::vector<pollfd> fds = std::move(spare_fds_);
  fds.clear();
  for (const auto& f : waits.fds) fds.push_back({f.fd, f.events, 0});
  int timeout = -1;
  if (waits.deadline_ms >= 0) {
    int64_t left = waits.deadline_ms - NowMs();
    timeout = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
  }
  int n = poll(fds.data(), fds.size(), timeout);
  waits.fds.resize(host_fds);
  NextHostPass();
  if (n < 0 && errno != EINTR) return;
  // What poll answered is not asked again: the pipe is read only when a
  // signal wrote to it, stdin only when it has something (an interrupted
  // poll answered nothing, so both are looked at).
  const bool answered = n >= 0;
  if (signals_at < fds.size() && (!answered || fds[signals_at].revents)) DrainSignalPipe();
  CheckStop();
  if (screen_taken_) {
    HandleResize();
    const short keys = fds[stdin_at].revents;
    KeysReady ready = !answered ? KeysReady::kAsk
                      : (keys & POLLIN) ? KeysReady::kReady
                                        : KeysReady::kNone;
    if (answered && !(keys & POLLIN) && (keys & (POLLHUP | POLLERR | POLLNVAL))) stdin_closed_ = true;
    spare_fds_ = std::move(fds);
    ReadKeys(machine, NowMs(), ready);
    return;
  }
  spare_fds_ = std::move(fds);
}
