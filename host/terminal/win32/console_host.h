// The host of the Windows program: the Win32 console for screen and keys,
// the performance counter and the calendar, and the wait of a halted
// machine.
//
// Keys are read as console key events (ReadConsoleInputW) and built into
// BIOS keystrokes from their scan codes and modifiers; the command prefix
// works as in the POSIX terminal host. The screen follows the terminal
// host's rules (console_screen.h: the layout of 24 rows and more, the
// marks, the rows above a tall screen, the times) and its notices
// (host_notices.h). It is drawn when the program halts (at most every
// kMinFrameMs) and every kBusyFrameMs while it runs without halting. An
// idle program waits in WaitForMultipleObjects on the lines' handles, the
// console input and the stop event, with a time-out only when something
// is due.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/restore_stack.h"
#include "host/history/history_above.h"
#include "host/keys/host_command.h"
#include "host/keys/key_decoder.h"
#include "host/keys/key_feed.h"
#include "host/screen/host_overlay.h"
#include "host/screen/posix/screen_renderer.h"
#include "host/screen/win32/console_screen.h"
#include "host/terminal/host_notices.h"
#include "platform/machine.h"

// Thrown out of the program when the console asks it to stop (Ctrl+Break,
// the window closed, logoff, shutdown); main restores and ends.
struct ConsoleStop {
  int event;  // CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, ...
};

class ConsoleHost : public Host {
 public:
  static constexpr int64_t kMinFrameMs = 10;
  static constexpr int64_t kBusyFrameMs = 25;
  static constexpr unsigned kPollStride = 64;

  ConsoleHost();
  ~ConsoleHost() override;

  // Takes the console: control handler, input modes, a screen buffer of its
  // own. Each step that succeeds pushes its undo onto `restore`. False and a
  // message when there is no console.
  bool TakeScreen(RestoreStack& restore, std::string* error);
  // As the terminal host's (terminal_host.h).
  void WatchLine(int index, SerialLine* line) { notices_.WatchLine(index, line); }
  HostCommands& Commands() { return commands_; }
  // The control key that starts the command prefix (Ctrl-A by default).
  void SetPrefix(uint8_t byte) { decoder_.SetPrefix(byte); }
  // The keys on their way to the PC: their pace, typed files, Esc's drop.
  KeyFeed& Keys() { return feed_; }
  void AddStatusSource(std::function<std::string()> source) { notices_.AddStatusSource(std::move(source)); }
  void AddMarkerSource(std::function<std::string()> source) { notices_.AddMarkerSource(std::move(source)); }
  // Views over the screen (the history, the host help), later ones drawn
  // over earlier ones; the last one open takes the keys. OpenOverlay opens
  // one (from a host command).
  void AddOverlay(HostOverlay* overlay) { overlays_.push_back(overlay); }
  void OpenOverlay(HostOverlay& overlay) { overlay.Open(pc_); }
  // What a host command did, for kNoticeMs: a few words for the marker and
  // the whole story for the host row or title.
  void Notify(std::string marker, std::string status);
  // As in the POSIX host: a feature passed at every host pass and before
  // every wait, its wake-ups, a look at each typed key, and the keys served
  // while it computes at length (never throwing).
  void AddPassHook(std::function<void()> hook) { pass_hooks_.push_back(std::move(hook)); }
  void AddWakeSource(std::function<int64_t()> source) { wake_sources_.push_back(std::move(source)); }
  void SetKeyFilter(std::function<bool(uint16_t)> filter) { key_filter_ = std::move(filter); }
  void ServeWhileBusy(Machine& machine);
  bool StopPending() const;
  // An alert: the system's bell and a notice.
  void Alert(std::string marker, std::string status);
  const HostNotices& Notices() const { return notices_; }
  // The history whose newest lines fill the rows above the screen on a
  // tall console; none keeps the screen at the top.
  void ShowHistoryAbove(LinesAbove lines);
  // The picture's watcher and the highlights.
  void WatchScreen(std::function<void(ScreenImage&)> watcher) { screen_watcher_ = std::move(watcher); }
  void HighlightScreen(std::function<void(ScreenImage&)> highlight) { highlight_ = std::move(highlight); }

  int64_t NowMs() override;
  std::tm LocalTime() override;
  void Poll(Machine& machine) override;
  void Wait(Machine& machine, WaitSet& waits) override;
  void Flush(Machine& machine) override;

 private:
  void CheckStop();
  HostOverlay* TopOverlay() const;
  void ReadInput(Machine& machine);
  bool ScreenChanged(Machine& machine);
  void Draw(bool at_rest);
  HostMarks Marks() const;

  int64_t start_ticks_ = 0;
  int64_t ticks_per_second_ = 1;
  unsigned poll_count_ = 0;
  int64_t last_coarse_ms_ = -1;
  int64_t last_draw_ms_ = -1000;
  bool screen_taken_ = false;
  bool resized_ = false;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  KeyDecoder decoder_;
  KeyFeed feed_;
  HostCommands commands_;
  HostNotices notices_;
  std::vector<std::function<void()>> pass_hooks_;
  std::vector<std::function<int64_t()>> wake_sources_;
  std::function<bool(uint16_t)> key_filter_;
  bool in_pass_hooks_ = false;
  void RunPassHooks();
  std::vector<uint16_t> keys_;
  std::vector<HostOverlay*> overlays_;
  std::function<void(ScreenImage&)> screen_watcher_;
  std::function<void(ScreenImage&)> highlight_;
  LinesAbove history_above_;
  ScreenImage pc_;  // the PC screen as the keys found it
  ConsoleScreen screen_;
  ScreenImage image_;
  ScreenImage drawn_;
  HostMarks drawn_marks_;
  bool drawn_valid_ = false;
};
