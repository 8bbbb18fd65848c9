/*
 * Buffers received bytes, optionally stamps each text line with the time, and appends them to a
 * file or FIFO without blocking the program. Append gathers bytes in waiting_, and Write hands
 * them over when enough have gathered or the oldest is due. Before each write the path is checked,
 * so a log file moved away or replaced is followed to the new one. Any lasting failure goes
 * through Stop, which closes the descriptor and keeps the reason; from then on the other calls do
 * nothing.
 */
#include "host/logs/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

// Rounds down for a positive b, where plain division rounds toward zero: -1 over 1000 gives -1,
// not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, which puts the leap day last; January and February belong to
  // the year before.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // 153 days span five months from March on, so the division gives the days before the month:
  // January is month 10, (1530 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the era is 4 and doe is 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

std::string IsoStamp(int64_t wall_ms) {
  const int64_t seconds = FloorDiv(wall_ms, 1000);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  // The offset from UTC worked out from the local fields, as strftime's %z
  // is not the same on every C library.
  const int64_t local_seconds = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
                                local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // Local fields read as if they were UTC differ from the true seconds by the zone's offset: two
  // hours ahead gives 120 minutes.
  const int64_t offset_min = (local_seconds - seconds) / 60;
  // The sign is printed on its own, since -30 minutes has zero whole hours and would lose it; it
  // comes out as -00:30.
  const int64_t off = offset_min < 0 ? -offset_min : offset_min;
  char text[96];
  std::snprintf(text, sizeof text, "[%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d] ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(wall_ms - seconds * 1000), offset_min < 0 ? '-' : '+', static_cast<int>(off / 60),
                static_cast<int>(off % 60));
  return text;
}

// Opens the log for appending without waiting: a FIFO without a reader is
// refused rather than waited for, and writes never block.
int OpenForAppend(const std::string& path) {
  // O_CLOEXEC keeps the log out of programs started later, and O_NOCTTY keeps a terminal given as
  // path from becoming the controlling one.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
}

std::string OpenError(const std::string& path, int err) {
  // ENXIO is what a non-blocking open for writing returns for a FIFO without a reader.
  if (err == ENXIO) {
    return "cannot open the log file " + path +
           ": it is a FIFO that no program reads; start its reader first, or log to a file";
  }
  return "cannot open the log file " + path + ": " + std::strerror(err);
}

}  // namespace

std::string LogStamp(LogTime form, int64_t wall_ms, int64_t previous_ms) {
  char text[64];
  switch (form) {
    case LogTime::kIso: return IsoStamp(wall_ms);
    case LogTime::kDelta: {
      // The wall clock can be set back, in which case the gap shows as 0. From 250 to 1500 ms it
      // reads [+1.250].
      const long long delta = wall_ms > previous_ms ? wall_ms - previous_ms : 0;
      std::snprintf(text, sizeof text, "[+%lld.%03lld] ", delta / 1000, delta % 1000);
      return text;
    }
    case LogTime::kEpoch: {
      const long long seconds = FloorDiv(wall_ms, 1000);
      std::snprintf(text, sizeof text, "[%lld.%03lld] ", seconds, static_cast<long long>(wall_ms - seconds * 1000));
      return text;
    }
    case LogTime::kLocal: return LogTimeStamp(wall_ms);
    case LogTime::kNone: break;
  }
  return {};
}

// The returned log owns the descriptor and closes it. Without a clock given, the system's is used.
std::unique_ptr<SessionLog> SessionLog::Open(const std::string& path, LogTime time_stamps,
                                             WallClock wall_clock, std::string* error) {
  int fd = OpenForAppend(path);
  if (fd < 0) {
    *error = OpenError(path, errno);
    return nullptr;
  }
  if (!wall_clock) wall_clock = RealWallClockMs;
  return std::unique_ptr<SessionLog>(new SessionLog(path, fd, time_stamps, std::move(wall_clock)));
}

SessionLog::SessionLog(std::string path, int fd, LogTime time_stamps, WallClock wall_clock)
    : path_(std::move(path)), fd_(fd), time_stamps_(time_stamps), wall_clock_(std::move(wall_clock)) {
  struct stat st {};
  // Only a regular file has its device and inode remembered; for a FIFO or a device FollowPath
  // does nothing.
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    plain_file_ = true;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
  }
}

SessionLog::~SessionLog() {
  // What is buffered must go out before the descriptor closes.
  FinalWrite();
  if (fd_ >= 0) ::close(fd_);
}

void SessionLog::Append(const uint8_t* data, size_t count, int64_t now_ms) {
  if (fd_ < 0 || count == 0) return;
  now_ms_ = now_ms;
  // Only the first byte into an empty buffer sets the time, so later pieces cannot keep pushing
  // the write back.
  if (waiting_.empty()) waiting_since_ms_ = now_ms;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (time_stamps_ == LogTime::kNone) {
    waiting_.append(bytes, count);
  } else {
    // One reading of the clock serves the whole piece.
    std::string stamp;
    int64_t wall = 0;
    for (size_t i = 0; i < count; ++i) {
      // The stamp waits for a line's first byte, not the LF before it, so it shows when the new
      // line began to arrive.
      if (at_line_start_) {
        if (stamp.empty()) {
          wall = wall_clock_();
          // The first stamp of the log has no predecessor and is measured against itself. With the
          // last stamp at 1000 and a piece of two lines at 3500, they get [+2.500] and [+0.000].
          stamp = LogStamp(time_stamps_, wall, stamped_ ? last_stamp_ms_ : wall);
        }
        waiting_ += stamp;
        at_line_start_ = false;
        if (time_stamps_ == LogTime::kDelta) {
          // The lines after the first of this piece came with it.
          stamp = LogStamp(time_stamps_, wall, wall);
        }
        last_stamp_ms_ = wall;
        stamped_ = true;
      }
      waiting_ += bytes[i];
      if (bytes[i] == '\n') at_line_start_ = true;
    }
  }
  // Much waiting is written at once, unless the file took nothing at the
  // last try: then it is offered again when due, not at every piece.
  if (waiting_.size() >= kLogFlushBytes && !held_) Write();
  // Checked after the write attempt, so only bytes the file did not take count. This bounds the
  // memory a stalled reader can cost.
  if (waiting_.size() > kLogBehindBytes) {
    Stop("the log file " + path_ + " fell behind: " + std::to_string(kLogBehindBytes >> 20) +
         " MiB waiting that it does not take; logging stopped");
  }
}

std::string LostNote(uint64_t count) {
  return "\r\n*** zovur: " + std::to_string(count) +
         " received bytes lost here: the program fell behind a line without flow control ***\r\n";
}

// Goes through Append, so the note gets stamps and limits like received bytes. Its leading line
// break ends a half-received line, and its trailing one starts the next bytes on a fresh line.
void SessionLog::NoteLost(uint64_t count, int64_t now_ms) {
  const std::string note = LostNote(count);
  Append(reinterpret_cast<const uint8_t*>(note.data()), note.size(), now_ms);
}

// -1 tells callers that no write is pending, either because nothing waits or because logging has
// stopped.
int64_t SessionLog::DueMs() const {
  return waiting_.empty() || fd_ < 0 ? -1 : waiting_since_ms_ + kLogFlushMs;
}

void SessionLog::WriteIfDue(int64_t now_ms) {
  // Kept for Write, which has no time of its own and uses it to set the next attempt.
  now_ms_ = now_ms;
  if (!waiting_.empty() && now_ms >= waiting_since_ms_ + kLogFlushMs) Write();
}

void SessionLog::Stop(const std::string& why) {
  error_ = why;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  waiting_.clear();
}

// A renamed or deleted file would go on taking writes through the old descriptor, out of the
// user's sight. Comparing device and inode with what the path names now reveals this.
void SessionLog::FollowPath() {
  if (!plain_file_) return;
  struct stat st {};
  const bool there = ::stat(path_.c_str(), &st) == 0;
  if (there && static_cast<uint64_t>(st.st_dev) == device_ && static_cast<uint64_t>(st.st_ino) == inode_) return;
  const int fd = OpenForAppend(path_);
  if (fd < 0) {
    Stop("the log file " + path_ + " was removed and cannot be created again: " + std::strerror(errno) +
         "; logging stopped");
    return;
  }
  ::close(fd_);
  // The old descriptor is closed only once the new one is open, and the new identity is stored so
  // that the next check matches.
  fd_ = fd;
  if (fstat(fd_, &st) == 0) {
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
  }
  notice_ = there ? "the log file " + path_ + " was replaced; logging goes on in the new one"
                  : "the log file " + path_ + " was removed; created again";
}

void SessionLog::Write() {
  if (fd_ < 0 || waiting_.empty()) return;
  FollowPath();
  // FollowPath may have stopped the log.
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < waiting_.size()) {
    // A write may take only part of the buffer, so the loop goes on from done until all is taken
    // or the file refuses.
    ssize_t n = ::write(fd_, waiting_.data() + done, waiting_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // a FIFO that is full now
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a full disk.
      Stop("cannot write the log file " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC) +
           "; logging stopped");
      return;
    }
    done += static_cast<size_t>(n);
  }
  waiting_.erase(0, done);
  // While held_ is set Append does not write on size alone; WriteIfDue makes the next try.
  held_ = !waiting_.empty();
  // What is left is offered again a second from now.
  if (held_) waiting_since_ms_ = now_ms_;
}

// Makes one last attempt and does not wait for a slow reader. Stop closes the descriptor if bytes
// remain, and the destructor then finds fd_ at -1.
void SessionLog::FinalWrite() {
  Write();
  if (fd_ < 0 || waiting_.empty()) return;
  Stop("the log file " + path_ + " did not take its last " + std::to_string(waiting_.size()) +
       " bytes (nothing read them); they are lost");
}

std::string SessionLog::TakeNotice() {
  std::string notice;
  // The swap empties notice_, so each notice is handed out once.
  notice.swap(notice_);
  return notice;
}
