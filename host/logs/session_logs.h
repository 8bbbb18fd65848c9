// The session logs of COM1 and COM2: the files named on the command line,
// opened before the screen is taken, and the log that the host command
// starts or stops on the active port while the program runs.
//
// A log stands between the UART and the port's line as a LoggedLine while it
// is on; off, the UART talks to the line directly. A log started without a
// file of its own goes to a new zovur-comN-YYYYMMDD-HHMMSS.log in the
// current folder. A log that fails to write is taken out at the next look
// and its message kept for the screen and the exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/logs/logged_line.h"
#include "host/logs/session_log.h"

class Machine;

class SessionLogs {
 public:
  SessionLogs(Machine& machine, std::function<int64_t()> now_ms, LogTime time_stamps,
              SessionLog::WallClock wall_clock = {});
  ~SessionLogs();  // writes and closes every log
  SessionLogs(const SessionLogs&) = delete;
  SessionLogs& operator=(const SessionLogs&) = delete;

  // The files of --log-com1 and --log-com2 (empty: none); each port's line
  // must be attached already. False and a message when one cannot be opened.
  bool OpenGiven(const std::string paths[2], std::string* error);
  // The host command: starts the port's log, or stops it when it is on.
  void Toggle(int index);
  bool On(int index) const { return logs_[index] != nullptr; }
  std::string Path(int index) const { return logs_[index] ? logs_[index]->path() : std::string(); }
  // What the host row shows: the logs that are on, with their files, and a
  // failure once it happened.
  std::string Status();
  // The last row's marker: "COM1 log", "COM1,2 log", or "COM1 log error"
  // once a log failed (until the next start or stop).
  std::string Marker();
  // Writes what waits and closes every log; afterwards the messages of the
  // failures are all that is left.
  void CloseAll();
  // For the exit: one message per log that failed.
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  bool Start(int index, const std::string& path, std::string* error);
  void Stop(int index);
  void TakeOutFailed();
  std::string NewFileName(int index) const;

  Machine& machine_;
  std::function<int64_t()> now_ms_;
  LogTime time_stamps_;
  SessionLog::WallClock wall_clock_;
  std::string given_[2];
  std::unique_ptr<SessionLog> logs_[2];
  std::unique_ptr<LoggedLine> taps_[2];
  std::string notice_;  // the last thing that went wrong, for the screen
  int notice_port_ = -1;
  std::vector<std::string> failures_;
};
