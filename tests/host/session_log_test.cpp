// Session log files: bytes kept exactly, time stamps at line starts, the
// once-a-second write, and a failing disk that stops the log with one
// message.
#include "host/logs/session_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host/lines/receive_buffer.h"
#include "host/logs/logged_line.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

// Drives SessionLog against real files, /dev/full and FIFOs, then compares what arrived there,
// byte for byte where that can be known. Bytes enter through this helper, gather in the log's
// memory, and leave on Write, WriteIfDue, FinalWrite, a large Append or the log's destruction, so
// several tests close the log by ending a block before they read the file. Time is passed in as a
// number for the writes and comes from a callback for the stamps, so no test has to sleep.
// Failures are read from the log object itself, through Failed and Error.
void Append(SessionLog& log, const std::string& bytes, int64_t now_ms = 0) {
  log.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms);
}

class SessionLogFile : public ::testing::Test {
 protected:
  // The clock supplies the wall time for the stamps and is separate from the now_ms given to
  // Append, which times the writes. Tests without stamps leave it empty.
  std::unique_ptr<SessionLog> Open(LogTime stamps, SessionLog::WallClock clock = {}) {
    std::string error;
    auto log = SessionLog::Open(path_.string(), stamps, std::move(clock), &error);
    EXPECT_TRUE(log) << error;
    return log;
  }
  e2e::TempDir dir_;
  // Built from dir_, so dir_ must stay declared above it: members are initialised in the order of
  // their declaration.
  std::filesystem::path path_ = dir_.path() / "com1.log";
};

TEST_F(SessionLogFile, KeepsEveryByteValueInOrderAndAppendsToWhatWasThere) {
  { std::ofstream(path_, std::ios::binary) << "before\n"; }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  {
    // No Write is called here. Leaving the block destroys the log, and that puts the gathered
    // bytes in the file before ReadFile looks.
    auto log = Open(LogTime::kNone);
    Append(*log, all.substr(0, 100));
    Append(*log, all.substr(100));
  }
  EXPECT_EQ(ReadFile(path_), "before\n" + all);
}

TEST_F(SessionLogFile, StampsTheStartOfEveryLineAcrossPieces) {
  // 2026-12-23 16:45:01.234 local time.
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 23, t.tm_hour = 16, t.tm_min = 45, t.tm_sec = 1;
  // -1 lets mktime work out whether summer time holds on that date, so the test passes in any time
  // zone.
  t.tm_isdst = -1;
  int64_t wall = static_cast<int64_t>(std::mktime(&t)) * 1000 + 234;
  const std::string stamp = "[2026-12-23 16:45:01.234] ";
  EXPECT_EQ(LogTimeStamp(wall), stamp);
  {
    auto log = Open(LogTime::kLocal, [&] { return wall; });
    Append(*log, "ab\ncd");
    // The "e" continues the line begun by "cd" and gets no stamp; the second newline is an empty
    // line and gets one. In the next piece the stamp goes before the "\r", the first byte of its
    // line. That makes five stamps in all.
    Append(*log, "e\n\n");
    Append(*log, "\r\nx");
  }
  EXPECT_EQ(ReadFile(path_), stamp + "ab\n" + stamp + "cde\n" + stamp + "\n" + stamp + "\r\n" + stamp + "x");
}

// Each form of --log-time, read back from the file: the ISO form's offset
// must take the reader from the local time back to the same instant, the
// delta form's steps must add up to the time between the lines.
TEST_F(SessionLogFile, EveryStampFormReadsBackAsTheTimeOfItsLine) {
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 6, t.tm_mday = 4, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  t.tm_isdst = -1;
  const int64_t first = static_cast<int64_t>(std::mktime(&t)) * 1000 + 42;
  // The steps are 250 ms and then 60,753 ms, so the delta form has to show +0.000, +0.250 and
  // +60.753.
  const int64_t times[] = {first, first + 250, first + 61'003};
  const std::regex iso(R"(\[(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})([+-])(\d\d):(\d\d)\] x)");
  const std::regex epoch(R"(\[(\d+)\.(\d{3})\] x)");
  const std::regex delta(R"(\[\+(\d+)\.(\d{3})\] x)");
  for (LogTime form : {LogTime::kIso, LogTime::kEpoch, LogTime::kDelta}) {
    // The log appends to a file it finds, so without this the next form would read back the lines
    // of the one before.
    std::filesystem::remove(path_);
    {
      size_t next = 0;
      // Each call hands out the next time, so the log must ask exactly once for each line; a
      // fourth call would run past the array.
      auto log = Open(form, [&] { return times[next++]; });
      for (int i = 0; i < 3; ++i) Append(*log, "x\n");
    }
    std::istringstream in(ReadFile(path_));
    // Starting from the first line's own time makes the first expected delta zero.
    int64_t previous = first;
    for (int64_t expected : times) {
      std::string line;
      ASSERT_TRUE(std::getline(in, line)) << static_cast<int>(form);
      std::smatch m;
      if (form == LogTime::kIso) {
        ASSERT_TRUE(std::regex_match(line, m, iso)) << line;
        // The fields as UTC, then the offset taken off.
        std::tm utc{};
        utc.tm_year = std::stoi(m[1]) - 1900, utc.tm_mon = std::stoi(m[2]) - 1, utc.tm_mday = std::stoi(m[3]);
        utc.tm_hour = std::stoi(m[4]), utc.tm_min = std::stoi(m[5]), utc.tm_sec = std::stoi(m[6]);
        // The sign applies to hours and minutes together: -05:30 gives -(5 * 60 + 30) * 60 =
        // -19800 seconds.
        const int64_t offset_s = (std::stoi(m[9]) * 60 + std::stoi(m[10])) * 60 * (m[8] == "-" ? -1 : 1);
        // timegm applies no time zone to the fields. mktime would apply the local one on top of
        // the offset that is taken off here.
        const int64_t at = (static_cast<int64_t>(timegm(&utc)) - offset_s) * 1000 + std::stoi(m[7]);
        EXPECT_EQ(at, expected) << line;
      } else if (form == LogTime::kEpoch) {
        ASSERT_TRUE(std::regex_match(line, m, epoch)) << line;
        EXPECT_EQ(std::stoll(m[1]) * 1000 + std::stoi(m[2]), expected) << line;
      } else {
        ASSERT_TRUE(std::regex_match(line, m, delta)) << line;
        EXPECT_EQ(std::stoll(m[1]) * 1000 + std::stoi(m[2]), expected - previous) << line;
      }
      previous = expected;
    }
  }
}

TEST_F(SessionLogFile, WritesOnceASecondHasPassedSinceTheOldestByte) {
  auto log = Open(LogTime::kNone);
  EXPECT_EQ(log->DueMs(), -1);
  Append(*log, "one", 5000);
  Append(*log, "two", 5600);
  // The wait counts from the byte of 5000; the append at 5600 does not push it back. Otherwise a
  // steady trickle of bytes could put off the write for ever.
  EXPECT_EQ(log->DueMs(), 5000 + kLogFlushMs);
  log->WriteIfDue(5000 + kLogFlushMs - 1);
  EXPECT_EQ(ReadFile(path_), "");
  log->WriteIfDue(5000 + kLogFlushMs);
  EXPECT_EQ(ReadFile(path_), "onetwo");
  EXPECT_EQ(log->DueMs(), -1);
  // Much at once is written without waiting.
  Append(*log, std::string(kLogFlushBytes, 'x'), 7000);
  // The 6 is "onetwo" from the earlier write. Append itself wrote the rest, since WriteIfDue was
  // not called again.
  EXPECT_EQ(ReadFile(path_).size(), 6 + kLogFlushBytes);
}

TEST(SessionLogErrors, AFullDiskStopsTheLogWithOneMessage) {
  std::string error;
  // /dev/full opens like any other file and fails each write with ENOSPC, so the error appears in
  // Write and not here.
  auto log = SessionLog::Open("/dev/full", LogTime::kNone, {}, &error);
  ASSERT_TRUE(log) << error;
  Append(*log, "lost");
  log->Write();
  ASSERT_TRUE(log->Failed());
  EXPECT_NE(log->Error().find("/dev/full"), std::string::npos) << log->Error();
  EXPECT_NE(log->Error().find("No space left on device"), std::string::npos) << log->Error();
  EXPECT_NE(log->Error().find("logging stopped"), std::string::npos) << log->Error();
  Append(*log, "more");  // ignored, no second attempt
  EXPECT_EQ(log->DueMs(), -1);
}

TEST(SessionLogErrors, AFileThatCannotBeOpenedIsNamed) {
  std::string error;
  EXPECT_FALSE(SessionLog::Open("/nonexistent-folder/x.log", LogTime::kNone, {}, &error));
  EXPECT_EQ(error, "cannot open the log file /nonexistent-folder/x.log: No such file or directory");
}

// A line that drops bytes (its buffer overflowed): the log says so on a
// line of its own, right where the bytes are missing.
class OverflowingLine : public SerialLine {
 public:
  explicit OverflowingLine(size_t bound) : buffer_(bound) {}
  // Space may give less room than was asked for, hence the loop; once it gives none, the rest is
  // dropped and counted. With a bound of 10, the 13 bytes of "0123456789abc" leave ten in the
  // buffer and three dropped.
  void Arrive(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      size_t space = 0;
      uint8_t* into = buffer_.Space(bytes.size() - done, &space);
      if (space == 0) {
        buffer_.Drop(bytes.size() - done);
        return;
      }
      std::copy(bytes.begin() + static_cast<long>(done), bytes.begin() + static_cast<long>(done + space), into);
      buffer_.Commit(space);
      done += space;
    }
  }
  size_t Transmit(const uint8_t*, size_t count) override { return count; }
  size_t Receive(uint8_t* buffer, size_t room) override { return buffer_.Take(buffer, room); }
  uint64_t Dropped() const override { return buffer_.Dropped(); }

 private:
  ReceiveBuffer buffer_;
};

TEST_F(SessionLogFile, BytesALineDroppedAreMarkedWhereTheyAreMissing) {
  OverflowingLine line(10);
  {
    auto log = Open(LogTime::kNone);
    LoggedLine logged(line, *log, [] { return int64_t{0}; });
    line.Arrive("0123456789abc");  // "abc" found the buffer full
    uint8_t buf[4];
    // Reads of 4 bytes need at least three rounds for the ten that were kept. Dropped() says 3
    // from the first round on, yet the note must wait until the bytes that arrived before the loss
    // are logged.
    while (logged.Receive(buf, sizeof buf) > 0) {
    }
    line.Arrive("after");
    while (logged.Receive(buf, sizeof buf) > 0) {
    }
  }
  EXPECT_EQ(ReadFile(path_), "0123456789" + LostNote(3) + "after");
  EXPECT_NE(LostNote(3).find("3 received bytes lost here"), std::string::npos) << LostNote(3);
}

// A log never holds the program up: a FIFO without a reader is refused at
// once, and one whose reader stopped falls behind into memory, then stops,
// each with a message, and no call waits.
class SessionLogFifo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0) << std::strerror(errno); }
  e2e::TempDir dir_;
  std::filesystem::path fifo_ = dir_.path() / "reader.fifo";
};

TEST_F(SessionLogFifo, WithoutAReaderItIsRefusedAtOnce) {
  std::string error;
  // An ordinary blocking open of a FIFO for writing waits for a reader, so a log opened that way
  // would hang the test here.
  EXPECT_FALSE(SessionLog::Open(fifo_.string(), LogTime::kNone, {}, &error));
  EXPECT_EQ(error, "cannot open the log file " + fifo_.string() +
                       ": it is a FIFO that no program reads; start its reader first, or log to a file");
}

TEST_F(SessionLogFifo, AReaderThatStoppedLeavesTheLogBehindAndThenStopped) {
  // O_NONBLOCK lets the reading end open before there is a writer. It must stay open to the end of
  // the test, because writing to a pipe with no reader is a different error from a full pipe.
  const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);  // never reads
  ASSERT_GE(reader, 0);
  std::string error;
  auto log = SessionLog::Open(fifo_.string(), LogTime::kNone, {}, &error);
  ASSERT_TRUE(log) << error;
  const std::string piece(4096, 'x');
  int64_t now = 0;
  // 1000 pieces of 4096 bytes are nearly 4 MiB, well over the 1 MiB that may wait plus what a pipe
  // holds by default, so the count ends the loop only if the limit does not work.
  for (int i = 0; i < 1000 && !log->Failed(); ++i, now += 20) {
    Append(*log, piece, now);
    log->WriteIfDue(now);
  }
  ASSERT_TRUE(log->Failed()) << "it waits without end";
  EXPECT_NE(log->Error().find("the log file " + fifo_.string() + " fell behind: 1 MiB waiting"), std::string::npos)
      << log->Error();
  close(reader);
}

TEST_F(SessionLogFifo, WhatTheLastWriteCannotPlaceIsReportedNotWaitedFor) {
  const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string error;
  auto log = SessionLog::Open(fifo_.string(), LogTime::kNone, {}, &error);
  ASSERT_TRUE(log) << error;
  // It is also less than the 1 MiB that may wait, so Append does not fail first and the error
  // comes from FinalWrite.
  Append(*log, std::string(300 * 1024, 'x'));  // more than a pipe holds
  log->FinalWrite();
  ASSERT_TRUE(log->Failed());
  EXPECT_NE(log->Error().find("did not take its last"), std::string::npos) << log->Error();
  close(reader);
}

TEST_F(SessionLogFile, AFileRemovedWhileLoggingIsCreatedAgain) {
  auto log = Open(LogTime::kNone);
  Append(*log, "before ", 0);
  log->Write();
  ASSERT_EQ(ReadFile(path_), "before ");
  // This removes only the name; a descriptor still open would go on writing into a file that no
  // path leads to. The log has to notice that the path is gone, and the new file then holds
  // "after" alone.
  std::filesystem::remove(path_);
  Append(*log, "after", 10);
  log->Write();
  EXPECT_EQ(ReadFile(path_), "after");
  // A removed file is a notice and not a failure: the log goes on, and taking the text clears it.
  EXPECT_EQ(log->TakeNotice(), "the log file " + path_.string() + " was removed; created again");
  EXPECT_EQ(log->TakeNotice(), "") << "said once";
  EXPECT_FALSE(log->Failed());
}

}  // namespace
