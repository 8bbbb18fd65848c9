/*
 * Puts a log between a port and its line while the program runs, and takes it out again. Start
 * opens the file, wraps the line in a tap and attaches the tap to the machine; Stop undoes this in
 * reverse. The screen's questions and Toggle first run TakeOutFailed, so a log whose write failed
 * is detached there and its message moves into the notice and the list for the exit.
 */
#include "host/logs/session_logs.h"

#include <cstdio>
#include <ctime>

#include "platform/machine.h"

SessionLogs::SessionLogs(Machine& machine, std::function<int64_t()> now_ms, LogTime time_stamps,
                         SessionLog::WallClock wall_clock)
    : machine_(machine),
      now_ms_(std::move(now_ms)),
      time_stamps_(time_stamps),
      wall_clock_(wall_clock ? std::move(wall_clock) : SessionLog::WallClock(SessionLog::RealWallClockMs)) {}

SessionLogs::~SessionLogs() { CloseAll(); }

// Each path is kept before its file is opened, so a later Toggle appends to the same file. A
// failure at COM2 leaves COM1's log running.
bool SessionLogs::OpenGiven(const std::string paths[2], std::string* error) {
  for (int i = 0; i < 2; ++i) {
    given_[i] = paths[i];
    if (paths[i].empty()) continue;
    std::string why;
    if (!Start(i, paths[i], &why)) {
      *error = "COM" + std::to_string(i + 1) + ": " + why;
      return false;
    }
  }
  return true;
}

bool SessionLogs::Start(int index, const std::string& path, std::string* error) {
  SerialLine* line = machine_.Line(index);
  if (line == nullptr) {
    *error = "no line to log (the port is none)";
    return false;
  }
  auto log = SessionLog::Open(path, time_stamps_, wall_clock_, error);
  if (!log) return false;
  // The log goes in first because the tap is built on a reference to it.
  logs_[index] = std::move(log);
  taps_[index] = std::make_unique<LoggedLine>(*line, *logs_[index], now_ms_);
  machine_.AttachLine(index, taps_[index].get());
  return true;
}

void SessionLogs::Stop(int index) {
  if (!taps_[index]) return;
  // The machine goes back to the inner line before the tap is destroyed, and the tap goes before
  // the log it refers to.
  machine_.AttachLine(index, &taps_[index]->inner());
  taps_[index].reset();
  logs_[index].reset();  // writes what waits
}

std::string SessionLogs::NewFileName(int index) const {
  const std::time_t seconds = static_cast<std::time_t>(wall_clock_() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char name[96];
  // Index 0 at 07:05:02 on 9 March 2026 gives zovur-com1-20260309-070502.log.
  std::snprintf(name, sizeof name, "zovur-com%d-%04d%02d%02d-%02d%02d%02d.log", index + 1,
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
  return name;
}

void SessionLogs::Toggle(int index) {
  if (index < 0 || index > 1) return;
  // A log that has already failed is removed first, so the command then starts a new one instead
  // of stopping the dead one.
  TakeOutFailed();
  notice_.clear();
  notice_port_ = -1;
  if (logs_[index]) {
    logs_[index]->FinalWrite();  // what it does not take now is not waited for
    // If the final write failed, this already stops the log and sets the notice; the Stop below
    // then finds no tap and returns.
    TakeOutFailed();
    Stop(index);
    return;
  }
  std::string why;
  const std::string path = given_[index].empty() ? NewFileName(index) : given_[index];
  if (!Start(index, path, &why)) {
    notice_ = "COM" + std::to_string(index + 1) + ": " + why;
    notice_port_ = index;
  }
}

void SessionLogs::TakeOutFailed() {
  for (int i = 0; i < 2; ++i) {
    if (!logs_[i]) continue;
    // A log that goes on, but the user should know (its file was removed).
    if (std::string notice = logs_[i]->TakeNotice(); !notice.empty()) {
      notice_ = "COM" + std::to_string(i + 1) + ": " + notice;
      notice_port_ = -1;
    }
    if (!logs_[i]->Failed()) continue;
    // The message is copied before Stop destroys the log that holds it.
    std::string message = "COM" + std::to_string(i + 1) + ": " + logs_[i]->Error();
    Stop(i);
    failures_.push_back(message);
    notice_ = message;
    notice_port_ = i;
  }
}

std::string SessionLogs::Status() {
  TakeOutFailed();
  std::string status;
  for (int i = 0; i < 2; ++i) {
    if (!logs_[i]) continue;
    if (!status.empty()) status += "   ";
    status += "COM" + std::to_string(i + 1) + " log: " + logs_[i]->path();
  }
  if (!notice_.empty()) status += (status.empty() ? "" : "   ") + notice_;
  return status;
}

std::string SessionLogs::Marker() {
  TakeOutFailed();
  // An error hides the logs still running, until Toggle resets the port to -1.
  if (notice_port_ >= 0) return "COM" + std::to_string(notice_port_ + 1) + " log error";
  if (logs_[0] && logs_[1]) return "COM1,2 log";
  if (logs_[0] || logs_[1]) return std::string(logs_[0] ? "COM1" : "COM2") + " log";
  return {};
}

void SessionLogs::CloseAll() {
  for (int i = 0; i < 2; ++i) {
    if (!logs_[i]) continue;
    logs_[i]->FinalWrite();  // what it does not take now is not waited for
    TakeOutFailed();
    Stop(i);
  }
}
