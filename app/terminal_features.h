// The terminal's own features beside the PC program, wired to the host
// commands: the screen history with its view and the rows' times, the host
// help, the session logs, the shared lines, the highlights and the alerts.
// The PC program never knows of them; only the active port is read from
// it, for the log command. Shared by every host; each host's features add
// what only it can show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "host/history/history_view.h"
#include "host/history/screen_history.h"
#include "host/keys/file_prompt.h"
#include "host/keys/host_command.h"
#include "host/logs/alert_watch.h"
#include "host/logs/session_logs.h"
#include "host/screen/highlights.h"
#include "host/share/line_shares.h"
#include "host/terminal/help_overlay.h"
#include "host/terminal/host_notices.h"
#include "platform/machine.h"
#include "terminal/terminal_loop.h"

// The width of the host help's lines on the session.
inline constexpr size_t kStateWidth = 78;
// The host help's lines on the session: the lines given, the logs and the
// shares with their clients.
std::vector<std::string> SessionState(const CommandLine& command, const SessionLogs& logs,
                                      const LineShares& shares);
// When the port the terminal started on has no line (the settings file
// chose COM2, and COM2 is none now), no port is open and typed keys go
// nowhere: the last row's mark says so ("COM2: no UART") and the host row
// names the key that opens the other port. Empty while a port is open.
std::string StartPortMark(const Machine& machine);
std::string StartPortStatus(const CommandLine& command, const Machine& machine);
// The text file Ctrl-A < types; false and a message for the host row.
bool ReadTypedFile(const std::string& path, std::string* text, std::string* error);
// Ctrl-A <: asks for a file on the host row and gives it to the key feed.
void AskForTypedFile(FilePrompt& prompt, KeyFeed& feed,
                     const std::function<void(std::string, std::string)>& notify);
// The host help's lines on the times, highlights and alerts (`alerts` none
// when no alert was asked for).
std::vector<std::string> WatchState(TimeMode times, const CommandLine& command, const AlertWatch* alerts);
// The host help's lines on what the host row says now and what the last
// notice said, so a notice can be read on a terminal that has neither a row
// below the screen nor a title.
std::vector<std::string> NoticeState(const HostNotices& notices);
// Writes and closes the logs; their failures are reported on stderr.
void CloseLogs(SessionLogs& logs);
// The last row's marker and the host row's words for an alert's match.
struct AlertNotice {
  std::string marker, status;
};
AlertNotice AlertNoticeOf(const AlertWatch& alerts, int port, size_t pattern);

template <class HostT>
class TerminalFeatures {
 public:
  // After the lines are attached to the machine.
  TerminalFeatures(const CommandLine& command, HostT& host, Machine& machine)
      : command_(command),
        wall_base_ms_(SessionLog::RealWallClockMs() - host.NowMs()),
        history_(static_cast<size_t>(command.scrollback), [this, &host] { return wall_base_ms_ + host.NowMs(); }),
        view_(history_),
        help_([this, &host] {
          std::vector<std::string> lines = SessionState(command_, logs_, shares_);
          for (std::string& line : WatchState(time_mode_, command_, alerts_.get())) {
            // Short ones share the row before, as the help's rows are few.
            if (lines.back().size() + 3 + line.size() <= kStateWidth) {
              lines.back() += "   " + line;
            } else {
              lines.push_back(std::move(line));
            }
          }
          for (std::string& line : NoticeState(host.Notices())) lines.push_back(std::move(line));
          return lines;
        }, command.prefix),
        shares_(machine, [&host] { return host.NowMs(); },
                ShareKeys{[&host, &machine](uint16_t key) { host.Keys().Text(key, machine, host.NowMs()); },
                          [&host, &machine] { return host.Keys().Queued() + machine.KeysWaiting(); }}),
        logs_(machine, [&host] { return host.NowMs(); }, command.log_time),
        time_mode_(command.times) {
    for (const HighlightRule& rule : command.highlights) highlighter_.Add(rule);
    history_.Watch(machine);
    view_.ShowTimes(&time_mode_);
    view_.Highlight(&highlighter_);
    host.AddOverlay(&view_);
    host.AddOverlay(&help_);
    host.WatchScreen([this, &machine](ScreenImage& image) {
      // What changed since the last pass is stamped before the picture
      // takes its times (a frame may come before the next pass).
      history_.Look(machine);
      history_.StampPicture(&image);
      image.time_mode = time_mode_;
      history_.Observe(image);
    });
    if (!highlighter_.Empty()) {
      host.HighlightScreen([this](ScreenImage& image) { HighlightWindows(highlighter_, &image); });
    }
    host.AddPassHook([this, &machine] { history_.Look(machine); });
    host.Commands().Register(HostCommand::kHistory, [this, &host] {
      if (command_.scrollback > 0) host.OpenOverlay(view_);
    });
    host.Commands().Register(HostCommand::kHelp, [this, &host] { host.OpenOverlay(help_); });
    host.Commands().Register(HostCommand::kLog, [this] { logs_.Toggle(ActivePort); });
    host.Commands().Register(HostCommand::kTimes, [this] { time_mode_ = NextTimeMode(time_mode_); });
    host.AddStatusSource([this] { return logs_.Status(); });
    host.AddStatusSource([this, &machine] { return StartPortStatus(command_, machine); });
    WireTyping(host, machine);
    WatchForAlerts(host, machine);
    host.AddStatusSource([this] { return shares_.Status(); });
  }
  TerminalFeatures(const TerminalFeatures&) = delete;
  TerminalFeatures& operator=(const TerminalFeatures&) = delete;

  // The shares of --share-com1 and --share-com2, then the logs of
  // --log-com1 and --log-com2 above them; false and a message when one
  // cannot be opened.
  bool OpenSharesAndLogs(std::string* error) {
    return shares_.OpenGiven(command_.share, error) && logs_.OpenGiven(command_.log, error);
  }
  // The last row's marker of the logs and the shares: a failing log is
  // told first; otherwise connected clients, since someone else sees (or
  // types on) the line; then a log that is on.
  std::string LogAndShareMarker() {
    std::string log = logs_.Marker();
    if (log.ends_with(" error")) return log;
    std::string shared = shares_.Marker();
    return shared.empty() ? log : shared;
  }
  // The logs first: each stands above its port's share.
  void Close() {
    CloseLogs(logs_);
    shares_.CloseAll();
  }

 protected:
  // Typed and pasted text: its pace, the echo it may wait for, Ctrl-A < and
  // the stop, and the file's progress on the host row.
  void WireTyping(HostT& host, Machine& machine) {
    KeyFeed& feed = host.Keys();
    feed.SetPace(command_.pace);
    feed.SetActivePort([] { return static_cast<int>(ActivePort); });
    feed.SetNotify([&host](std::string marker, std::string status) { host.Notify(std::move(marker), std::move(status)); });
    if (command_.pace.wait_echo) {
      machine.WatchReceived([&feed](int index, const uint8_t* data, size_t count) { feed.Received(index, data, count); });
    }
    host.AddOverlay(&file_prompt_);
    host.Commands().Register(HostCommand::kTypeFile, [this, &host, &feed] {
      AskForTypedFile(file_prompt_, feed, [&host](std::string marker, std::string status) {
        host.Notify(std::move(marker), std::move(status));
      });
      host.OpenOverlay(file_prompt_);
    });
    host.Commands().Register(HostCommand::kStopTyping, [&feed] { feed.Stop(); });
    host.AddStatusSource([&feed] { return feed.Progress(); });
  }

  // The alerts read each line's bytes on their way to its UART (beneath a
  // session log, which is started later).
  void WatchForAlerts(HostT& host, Machine& machine) {
    if (command_.alerts.empty()) return;
    alerts_ = std::make_unique<AlertWatch>(command_.alerts, [this, &host](int port, size_t pattern) {
      AlertNotice notice = AlertNoticeOf(*alerts_, port, pattern);
      host.Alert(std::move(notice.marker), std::move(notice.status));
    });
    for (int i = 0; i < 2; ++i) {
      if (machine.Line(i) == nullptr) continue;
      alert_lines_[i] = std::make_unique<AlertLine>(*machine.Line(i), *alerts_, i);
      machine.AttachLine(i, alert_lines_[i].get());
    }
  }

  CommandLine command_;
  int64_t wall_base_ms_;  // wall-clock time at the host clock's zero
  ScreenHistory history_;
  HistoryView view_;
  HelpOverlay help_;
  LineShares shares_;  // below the logs, so destroyed after them
  SessionLogs logs_;
  FilePrompt file_prompt_;
  TimeMode time_mode_;
  Highlighter highlighter_;
  std::unique_ptr<AlertWatch> alerts_;
  std::unique_ptr<AlertLine> alert_lines_[2];
};
