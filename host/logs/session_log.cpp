#include "host/logs/session_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int64_t SessionLog::RealWallClockMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::string LogTimeStamp(int64_t wall_ms) {
  const std::time_t seconds = static_cast<std::time_t>(wall_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[96];
  std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>((wall_ms % 1000 + 1000) % 1000));
  return text;
}

std::unique_ptr<SessionLog> SessionLog::Open(const std::string& path, bool time_stamps,
                                             WallClock wall_clock, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    *error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!wall_clock) wall_clock = RealWallClockMs;
  return std::unique_ptr<SessionLog>(new SessionLog(path, fd, time_stamps, std::move(wall_clock)));
}

SessionLog::SessionLog(std::string path, int fd, bool time_stamps, WallClock wall_clock)
    : path_(std::move(path)), fd_(fd), time_stamps_(time_stamps), wall_clock_(std::move(wall_clock)) {}

SessionLog::~SessionLog() {
  Write();
  if (fd_ >= 0) ::close(fd_);
}

void SessionLog::Append(const uint8_t* data, size_t count, int64_t now_ms) {
  if (fd_ < 0 || count == 0) return;
  if (waiting_.empty()) waiting_since_ms_ = now_ms;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!time_stamps_) {
    waiting_.append(bytes, count);
  } else {
    // One reading of the clock serves the whole piece.
    std::string stamp;
    for (size_t i = 0; i < count; ++i) {
      if (at_line_start_) {
        if (stamp.empty()) stamp = LogTimeStamp(wall_clock_());
        waiting_ += stamp;
        at_line_start_ = false;
      }
      waiting_ += bytes[i];
      if (bytes[i] == '\n') at_line_start_ = true;
    }
  }
  if (waiting_.size() >= kLogFlushBytes) Write();
}

int64_t SessionLog::DueMs() const {
  return waiting_.empty() || fd_ < 0 ? -1 : waiting_since_ms_ + kLogFlushMs;
}

void SessionLog::WriteIfDue(int64_t now_ms) {
  if (!waiting_.empty() && now_ms >= waiting_since_ms_ + kLogFlushMs) Write();
}

void SessionLog::Write() {
  if (fd_ < 0 || waiting_.empty()) return;
  size_t done = 0;
  while (done < waiting_.size()) {
    ssize_t n = ::write(fd_, waiting_.data() + done, waiting_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "cannot write the log file " + path_ + ": " +
               std::strerror(n < 0 ? errno : ENOSPC) + "; logging stopped";
      ::close(fd_);
      fd_ = -1;
      waiting_.clear();
      return;
    }
    done += static_cast<size_t>(n);
  }
  waiting_.clear();
}
