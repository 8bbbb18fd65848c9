// Session log files: bytes kept exactly, time stamps at line starts, the
// once-a-second write, and a failing disk that stops the log with one
// message.
#include "host/logs/session_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

void Append(SessionLog& log, const std::string& bytes, int64_t now_ms = 0) {
  log.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms);
}

class SessionLogFile : public ::testing::Test {
 protected:
  std::unique_ptr<SessionLog> Open(bool stamps, SessionLog::WallClock clock = {}) {
    std::string error;
    auto log = SessionLog::Open(path_.string(), stamps, std::move(clock), &error);
    EXPECT_TRUE(log) << error;
    return log;
  }
  e2e::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "com1.log";
};

TEST_F(SessionLogFile, KeepsEveryByteValueInOrderAndAppendsToWhatWasThere) {
  { std::ofstream(path_, std::ios::binary) << "before\n"; }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  {
    auto log = Open(false);
    Append(*log, all.substr(0, 100));
    Append(*log, all.substr(100));
  }
  EXPECT_EQ(ReadFile(path_), "before\n" + all);
}

TEST_F(SessionLogFile, StampsTheStartOfEveryLineAcrossPieces) {
  // 2026-12-23 16:45:01.234 local time.
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 23, t.tm_hour = 16, t.tm_min = 45, t.tm_sec = 1;
  t.tm_isdst = -1;
  int64_t wall = static_cast<int64_t>(std::mktime(&t)) * 1000 + 234;
  const std::string stamp = "[2026-12-23 16:45:01.234] ";
  EXPECT_EQ(LogTimeStamp(wall), stamp);
  {
    auto log = Open(true, [&] { return wall; });
    Append(*log, "ab\ncd");
    Append(*log, "e\n\n");
    Append(*log, "\r\nx");
  }
  EXPECT_EQ(ReadFile(path_), stamp + "ab\n" + stamp + "cde\n" + stamp + "\n" + stamp + "\r\n" + stamp + "x");
}

TEST_F(SessionLogFile, WritesOnceASecondHasPassedSinceTheOldestByte) {
  auto log = Open(false);
  EXPECT_EQ(log->DueMs(), -1);
  Append(*log, "one", 5000);
  Append(*log, "two", 5600);
  EXPECT_EQ(log->DueMs(), 5000 + kLogFlushMs);
  log->WriteIfDue(5000 + kLogFlushMs - 1);
  EXPECT_EQ(ReadFile(path_), "");
  log->WriteIfDue(5000 + kLogFlushMs);
  EXPECT_EQ(ReadFile(path_), "onetwo");
  EXPECT_EQ(log->DueMs(), -1);
  // Much at once is written without waiting.
  Append(*log, std::string(kLogFlushBytes, 'x'), 7000);
  EXPECT_EQ(ReadFile(path_).size(), 6 + kLogFlushBytes);
}

TEST(SessionLogErrors, AFullDiskStopsTheLogWithOneMessage) {
  std::string error;
  auto log = SessionLog::Open("/dev/full", false, {}, &error);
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
  EXPECT_FALSE(SessionLog::Open("/nonexistent-folder/x.log", false, {}, &error));
  EXPECT_EQ(error, "cannot open the log file /nonexistent-folder/x.log: No such file or directory");
}

}  // namespace
