// A session log file: the bytes a line delivered, appended raw and in order.
//
// Bytes are gathered in memory and written when a second has passed since
// the oldest unwritten byte, when much is waiting, and at Close, so the log
// costs the terminal a write(2) a second at most. With time stamps each line
// of the log (its first byte, and the first after every LF) begins with the
// local time "[YYYY-MM-DD HH:MM:SS.mmm] "; without them the file holds the
// bytes exactly. The first failed write (a full disk, a file gone read-only)
// stops the log for good: Error() says why, once, and what was waiting is
// dropped rather than retried on every pass.
//
// A log never holds the program up. It is opened without waiting: a FIFO
// with no reader is refused (ENXIO) with a message saying so, rather than
// waited for. It is written without waiting: what a FIFO (or anything else
// that is not a plain file) does not take now waits in memory and is
// offered again a second later; past kLogBehindBytes the log has fallen
// behind, and stops as for a full disk. At the end one more try is made,
// and what is still left is reported, not waited for. A log file removed
// (or replaced) while logging is noticed at the next write, which comes
// within a second of the bytes: it is created again (or the new one
// taken), and Notice() says so. A plain file on a network file system that
// hangs can still hold a write: only a thread of its own could avoid that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

inline constexpr int64_t kLogFlushMs = 1000;

// The time stamp at the start of each line of a log.
enum class LogTime {
  kNone,
  kLocal,  // [2026-12-23 16:45:01.234] local time
  kIso,    // [2026-12-23T16:45:01.234+01:00] ISO 8601 with the offset from UTC
  kDelta,  // [+0.250] seconds since the previous line's start
  kEpoch,  // [1798040701.234] seconds since 1970 (UTC)
};
inline constexpr size_t kLogFlushBytes = 64 * 1024;
// What a log that does not take its bytes may have waiting before it stops.
inline constexpr size_t kLogBehindBytes = 1024 * 1024;

class SessionLog {
 public:
  // Wall-clock milliseconds since the epoch, for the time stamps.
  using WallClock = std::function<int64_t()>;
  static int64_t RealWallClockMs();

  // Opens `path` for appending (created if missing). nullptr and a message
  // for the user when it cannot be opened.
  static std::unique_ptr<SessionLog> Open(const std::string& path, LogTime time_stamps,
                                          WallClock wall_clock, std::string* error);
  ~SessionLog();  // writes what waits
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Bytes the line delivered at host time `now_ms` (the monotonic clock
  // that decides when to write).
  void Append(const uint8_t* data, size_t count, int64_t now_ms);
  // `count` received bytes were lost here before they reached the log: a
  // line of its own says so (LostNote).
  void NoteLost(uint64_t count, int64_t now_ms);
  // Writes what waits if it is due at `now_ms`.
  void WriteIfDue(int64_t now_ms);
  // Writes what waits now, as far as the file takes it.
  void Write();
  // The last write, at the end: what the file does not take now is lost,
  // and Error() says so.
  void FinalWrite();
  // Host time by which the waiting bytes must be written; -1 when none wait.
  int64_t DueMs() const;

  const std::string& path() const { return path_; }
  // Empty while the log works; otherwise why it stopped.
  const std::string& Error() const { return error_; }
  bool Failed() const { return !error_.empty(); }
  // What the user should hear of a log that goes on ("... was removed;
  // created again"); taken once.
  std::string TakeNotice();

 private:
  SessionLog(std::string path, int fd, LogTime time_stamps, WallClock wall_clock);
  // The file at the path is still ours; otherwise it is opened (created)
  // again.
  void FollowPath();
  void Stop(const std::string& why);

  std::string path_;
  int fd_;
  LogTime time_stamps_;
  int64_t last_stamp_ms_ = 0;  // the previous line's time, for kDelta
  bool stamped_ = false;
  WallClock wall_clock_;
  bool at_line_start_ = true;
  std::string waiting_;
  int64_t waiting_since_ms_ = 0;
  int64_t now_ms_ = 0;        // the host time last heard of
  bool held_ = false;         // the file took nothing at the last try
  bool plain_file_ = false;   // a regular file, which may be removed under us
  uint64_t device_ = 0, inode_ = 0;
  std::string error_;
  std::string notice_;
};

// The log's line for `count` bytes lost before they reached it, with the
// line ends around it.
std::string LostNote(uint64_t count);
// "[2026-12-23 16:45:01.234] " for a wall-clock time in milliseconds.
std::string LogTimeStamp(int64_t wall_ms);
// The stamp of a line in `form` (not kNone), ending in a blank; `previous_ms`
// is the previous line's time (kDelta; the first line gives +0.000).
std::string LogStamp(LogTime form, int64_t wall_ms, int64_t previous_ms);
