// The host of the real program: the user's terminal through ncursesw, the
// monotonic clock and the calendar, and the wait of a halted machine.
//
// Keys are read from stdin raw and decoded into BIOS keystrokes. The screen
// is drawn when the program halts (at most every kMinFrameMs, so a busy
// line that halts thousands of times a second costs a frame, not a redraw
// per halt; what a key did is drawn at once) and every kBusyFrameMs while
// it runs without halting. An idle
// program sleeps in poll() on stdin, the lines and the signal pipe, with a
// time-out only when something is due: no periodic wake-ups.
//
// Poll runs at every interrupt point, so it does almost nothing: every
// kPollStride calls it looks at the clock, and only when a millisecond has
// passed does it read keys, see to signals and the frame.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/restore_stack.h"
#include "host/history/posix/history_above.h"
#include "host/keys/host_command.h"
#include "host/keys/key_decoder.h"
#include "host/keys/key_feed.h"
#include "host/screen/host_overlay.h"
#include "host/screen/posix/screen_renderer.h"
#include "host/terminal/host_notices.h"
#include "platform/machine.h"

// Thrown out of the program when SIGTERM, SIGHUP, SIGINT or SIGQUIT came
// from outside (or the terminal went away); main restores and ends.
struct StopRequested {
  int signal;
};

inline constexpr int64_t kMinFrameMs = 10;
inline constexpr int64_t kBusyFrameMs = 25;
inline constexpr unsigned kPollStride = 64;
inline constexpr int kMaxBells = 5;

class TerminalHost : public Host {
 public:
  TerminalHost();
  ~TerminalHost() override;

  // Takes the host terminal: signal handlers, raw modes, ncurses. Each step
  // that succeeds pushes its undo onto `restore`. False and a message when
  // there is no usable terminal.
  bool TakeScreen(RestoreStack& restore, std::string* error);
  // Lines whose problems the host row or title shows ("COM1: ...").
  void WatchLine(int index, SerialLine* line) { notices_.WatchLine(index, line); }
  // The host commands typed on the prefix; host features register here.
  HostCommands& Commands() { return commands_; }
  // The control key that starts the command prefix (Ctrl-A by default).
  void SetPrefix(uint8_t byte) { decoder_.SetPrefix(byte); }
  // The keys on their way to the PC: their pace, typed files, Esc's drop.
  KeyFeed& Keys() { return feed_; }
  // A host feature's text for the host row or title (empty: nothing to say),
  // shown after the lines' problems.
  void AddStatusSource(std::function<std::string()> source) { notices_.AddStatusSource(std::move(source)); }
  // Called with every picture of the PC screen the host takes (each frame,
  // and when keys come), before any view is drawn over it; it may add the
  // rows' times.
  void WatchScreen(std::function<void(ScreenImage&)> watcher) { screen_watcher_ = std::move(watcher); }
  // Recolours the controller's text of each frame's picture (the
  // highlights), unless an open view shows that text itself.
  void HighlightScreen(std::function<void(ScreenImage&)> highlight) { highlight_ = std::move(highlight); }
  // An alert: the terminal's bell at the next frame (once for each alert,
  // kMaxBells at most), and a notice.
  void Alert(std::string marker, std::string status);
  // A host feature's few words for the last row's marker ("COM1 log"),
  // shown when nothing more urgent is marked there.
  void AddMarkerSource(std::function<std::string()> source) { notices_.AddMarkerSource(std::move(source)); }
  // What a host command did, for kNoticeMs: a few words for the marker and
  // the whole story for the host row or title.
  void Notify(std::string marker, std::string status);
  // The host row's text, and the last notice's story, for the host help.
  const HostNotices& Notices() const { return notices_; }
  // Views over the screen, later ones drawn over earlier ones; the last one
  // open takes the keys. OpenOverlay opens one (from a host command).
  void AddOverlay(HostOverlay* overlay) { overlays_.push_back(overlay); }
  void OpenOverlay(HostOverlay& overlay) { overlay.Open(pc_); }
  // A host feature that acts on its own (a script): called at every host
  // pass while the program runs and before every wait, so that it sees
  // what the program just did before the machine sleeps.
  void AddPassHook(std::function<void()> hook) { pass_hooks_.push_back(std::move(hook)); }
  // When a host feature must be passed again although nothing arrives
  // (host monotonic ms; -1 for nothing timed).
  void AddWakeSource(std::function<int64_t()> source) { wake_sources_.push_back(std::move(source)); }
  // Looks at each typed key before it is routed; true takes it (Esc that
  // stops a script).
  void SetKeyFilter(std::function<bool(uint16_t)> filter) { key_filter_ = std::move(filter); }
  // Reads and routes the keys typed so far and draws a frame when one is
  // due, and never throws: for a host feature that computes at length
  // inside a pass (a script in a loop).
  void ServeWhileBusy(Machine& machine);
  // A stop signal came (it unwinds the program at the next interrupt point).
  bool StopPending() const;
  // The history whose newest lines fill the rows above the screen on a
  // tall terminal; none keeps the screen at the top.
  void ShowHistoryAbove(LinesAbove lines) { history_above_ = std::move(lines); }

  int64_t NowMs() override;
  std::tm LocalTime() override;
  void Poll(Machine& machine) override;
  void Wait(Machine& machine, WaitSet& waits) override;
  void Flush(Machine& machine) override;

 private:
  void CheckStop();
  void HandleResize();
  // Whether stdin is known to hold bytes: kAsk polls it first, kReady reads
  // at once (a poll just said so), kNone only lets key time-outs expire.
  enum class KeysReady { kAsk, kReady, kNone };
  void ReadKeys(Machine& machine, int64_t now_ms, KeysReady ready);
  // Whether a halt may draw now: the frame interval is over, or a key came.
  bool FrameDue(int64_t now_ms) const;
  bool ScreenChanged(Machine& machine);
  // `at_rest`: drawn while the program waits (not half way through a page).
  void Draw(bool at_rest = true);
  HostMarks Marks(const ScreenImage& image) const;

  int64_t start_ns_ = 0;
  unsigned poll_count_ = 0;
  int64_t last_coarse_ms_ = -1;
  int64_t last_draw_ms_ = -1000;
  // A key came since the last frame: what it did is shown at the next halt,
  // without waiting out the frame interval.
  bool key_since_draw_ = false;
  bool screen_taken_ = false;
  bool stdin_closed_ = false;
  bool stop_thrown_ = false;
  KeyDecoder decoder_;
  KeyFeed feed_;
  HostCommands commands_;
  HostNotices notices_;
  std::vector<std::function<void()>> pass_hooks_;
  std::vector<std::function<int64_t()>> wake_sources_;
  std::function<bool(uint16_t)> key_filter_;
  bool in_pass_hooks_ = false;
  void RunPassHooks();
  std::function<void(ScreenImage&)> screen_watcher_;
  std::function<void(ScreenImage&)> highlight_;
  int bells_ = 0;  // rung at the next frame, one for each alert (a few at most)
  std::vector<HostOverlay*> overlays_;
  HostOverlay* TopOverlay() const;
  LinesAbove history_above_;
  ScreenImage pc_;  // the PC screen when the last keys came
  std::vector<uint16_t> keys_;
  std::vector<pollfd> spare_fds_;  // the last wait's, kept for its room
  std::unique_ptr<ScreenRenderer> renderer_;
  ScreenImage image_;
  ScreenImage drawn_;
  HostMarks drawn_marks_;
  bool drawn_valid_ = false;
  termios saved_modes_{};
};
