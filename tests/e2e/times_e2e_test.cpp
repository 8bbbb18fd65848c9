// Times beside the screen, end to end: the real binary in tmux with the
// test as the controller on a pty. The column beside rows written at known
// times (clock, then delta, then off), the last row's time on a terminal of
// 80 columns with nothing else drawn, each window's own times in two-window
// mode, the history view's times beside and in front of its lines, and the
// session log's time forms read back.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const char* kBanner = "Zovur Ver. 1.01.2";

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

// Milliseconds since local midnight, as the column shows them.
int64_t LocalMsOfDay(Clock::time_point at) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL + ms % 1000;
}

std::optional<int64_t> ClockMs(const std::string& text) {
  std::smatch m;
  static const std::regex clock(R"((\d\d):(\d\d):(\d\d)\.(\d{3}))");
  if (!std::regex_match(text, m, clock)) return std::nullopt;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

std::optional<int64_t> DeltaMs(const std::string& text) {
  std::smatch m;
  static const std::regex delta(R"(\+(\d+)\.(\d{3}))");
  if (!std::regex_match(text, m, delta)) return std::nullopt;
  return std::stoll(m[1]) * 1000 + std::stoll(m[2]);
}

class TimesEndToEnd : public ::testing::Test {
 protected:
  void Start(int cols, int rows, std::vector<std::string> extra = {}, bool two_lines = false) {
    e2e::SessionOptions options;
    options.args = {"--com1", com1_.slave_path(), "--com2", two_lines ? com2_.slave_path() : "none"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.cols = cols;
    options.rows = rows;
    options.cwd = dir_.path();
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  // What the column beside the pane row holding `text` (as its start) shows.
  std::string ColumnOf(const std::string& text) {
    for (const std::string& row : Rows(session_->Capture())) {
      if (row.rfind(text, 0) == 0 && row.size() > 81) return row.substr(81);
    }
    return {};
  }
  bool WaitForColumn(const std::string& text, const std::function<bool(const std::string&)>& shown) {
    return e2e::PollUntil([&] { return shown(ColumnOf(text)); }, e2e::kDefaultWait);
  }
  // Writes a row as the controller, and the local times of day just before
  // and when the column first showed a clock time beside it.
  struct Written {
    int64_t before, seen, shown;
  };
  Written Write(e2e::PtyPair& line, const std::string& text) {
    Written w{LocalMsOfDay(Clock::now()), 0, 0};
    line.Write(text + "\r\n");
    EXPECT_TRUE(WaitForColumn(text, [](const std::string& c) { return ClockMs(c).has_value(); }))
        << session_->Capture();
    w.seen = LocalMsOfDay(Clock::now());
    w.shown = ClockMs(ColumnOf(text)).value_or(-1);
    return w;
  }

  e2e::TempDir dir_;
  e2e::PtyPair com1_, com2_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(TimesEndToEnd, TheColumnShowsEachRowsTimeThenTheDeltaThenNothing) {
  Start(100, 30, {"--scrollback", "0"});
  session_->SendKeys({"C-a", ":"});
  const Written first = Write(com1_, "first row");
  const Written second = Write(com1_, "second row");
  for (const Written& w : {first, second}) {
    // The row's last character arrived between the write and the screen
    // showing it: within 50 ms whenever the screen followed within 50 ms.
    EXPECT_GE(w.shown, w.before - 2);
    EXPECT_LE(w.shown, w.seen + 2);
    EXPECT_LE(w.shown - w.before, std::max<int64_t>(50, w.seen - w.before));
  }
  EXPECT_GT(second.shown, first.shown);
  session_->SendKeys({"C-a", ":"});
  ASSERT_TRUE(WaitForColumn("second row", [](const std::string& c) { return DeltaMs(c).has_value(); }))
      << session_->Capture();
  EXPECT_EQ(DeltaMs(ColumnOf("second row")), second.shown - first.shown) << session_->Capture();
  session_->SendKeys({"C-a", ":"});
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        for (const std::string& row : Rows(session_->Capture())) {
          if (row.size() > 80) return false;
        }
        return true;
      },
      e2e::kDefaultWait))
      << session_->Capture();
}

TEST_F(TimesEndToEnd, At80ColumnsOnlyTheLastRowsFreeCellsShowTheCursorRowsTime) {
  Start(80, 25);
  const int64_t before = LocalMsOfDay(Clock::now());
  com1_.Write("a row of text\r\n");
  ASSERT_TRUE(session_->WaitForScreen("a row of text")) << session_->Capture();
  const std::vector<std::string> was = Rows(session_->Capture());
  session_->SendKeys({"C-a", ":"});
  // The cursor waits on the fresh row below: the time is the row above's.
  std::string marker;
  ASSERT_TRUE(e2e::PollUntil(
      [&] {
        const std::vector<std::string> rows = Rows(session_->Capture());
        if (rows.size() < 25 || rows[24].size() < 62) return false;
        marker = rows[24].substr(47, 12);
        return ClockMs(marker).has_value();
      },
      e2e::kDefaultWait))
      << session_->Capture();
  EXPECT_GE(*ClockMs(marker), before - 2);
  const std::vector<std::string> now = Rows(session_->Capture());
  for (int r = 0; r < 24; ++r) EXPECT_EQ(now[static_cast<size_t>(r)], was[static_cast<size_t>(r)]) << "row " << r;
  EXPECT_EQ(now[24].substr(0, 46), was[24].substr(0, 46));
  EXPECT_EQ(now[24].substr(62), was[24].substr(62));
}

TEST_F(TimesEndToEnd, InTwoWindowModeEachWindowsRowsTakeTheirTimeBeforeFromTheirOwnWindow) {
  Start(100, 30, {"--scrollback", "0"}, true);
  session_->SendKeys({"C-a", "^", "2"});  // Ctrl+F2: two-window mode
  ASSERT_TRUE(e2e::PollUntil([&] { return ColumnOf("COM2:").empty() && Rows(session_->Capture()).size() > 24 &&
                                          Rows(session_->Capture())[24].rfind("COM2:", 0) == 0; },
                             e2e::kDefaultWait))
      << session_->Capture();
  session_->SendKeys({"C-a", ":"});
  const Written one_a = Write(com1_, "one a");
  const Written two_a = Write(com2_, "two a");
  const Written one_b = Write(com1_, "one b");
  ASSERT_LT(one_a.shown, two_a.shown);
  session_->SendKeys({"C-a", ":"});
  ASSERT_TRUE(WaitForColumn("one b", [](const std::string& c) { return DeltaMs(c).has_value(); }))
      << session_->Capture();
  EXPECT_EQ(DeltaMs(ColumnOf("one b")), one_b.shown - one_a.shown) << session_->Capture();
  // The first row of each window has no row before it in its window.
  EXPECT_EQ(ColumnOf("two a"), "") << session_->Capture();
  EXPECT_EQ(ColumnOf("one a"), "") << session_->Capture();
}

TEST_F(TimesEndToEnd, TheHistoryViewShowsTheTimesBesideOrInFrontOfItsLines) {
  for (int cols : {100, 80}) {
    SCOPED_TRACE(cols);
    Start(cols, 30);
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(100 + i) + "\r\n";
    com1_.Write(text);
    ASSERT_TRUE(session_->WaitForScreen("line 140")) << session_->Capture();
    session_->SendKeys({"C-a", "["});
    ASSERT_TRUE(session_->WaitForScreen("history ")) << session_->Capture();
    session_->SendKeys({"Home", "t"});  // t in the view: the times on
    const std::regex beside(R"(line 101 +\d\d:\d\d:\d\d\.\d{3})");
    const std::regex in_front(R"(\d\d:\d\d:\d\d\.\d{3} line 101)");
    ASSERT_TRUE(e2e::PollUntil(
        [&] {
          for (const std::string& row : Rows(session_->Capture())) {
            if (std::regex_match(row, cols == 100 ? beside : in_front)) return true;
          }
          return false;
        },
        e2e::kDefaultWait))
        << session_->Capture();
    session_.reset();
  }
}

struct LogForm {
  const char* name;
  const char* option;
  const char* line;  // one line of the log
};

class LogForms : public TimesEndToEnd, public ::testing::WithParamInterface<LogForm> {};

TEST_P(LogForms, EachLineOfTheLogStartsWithItsTime) {
  const int64_t before_s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  Start(80, 25, {"--log-com1", "com1.log", GetParam().option});
  com1_.Write("one\r\ntwo\r\n");
  ASSERT_TRUE(session_->WaitForScreen("two")) << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  std::istringstream log(ReadFile(dir_.path() / "com1.log"));
  const std::regex line(GetParam().line);
  int lines = 0;
  for (std::string text; std::getline(log, text); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    if (std::string(GetParam().name) == "epoch") {
      EXPECT_GE(std::stoll(m[1]), before_s);
      EXPECT_LE(std::stoll(m[1]), before_s + 60);
    }
  }
  EXPECT_EQ(lines, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LogForms,
    ::testing::Values(LogForm{"local", "--log-time", R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (one|two)\r)"},
                      LogForm{"iso", "--log-time=iso",
                              R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\] (one|two)\r)"},
                      LogForm{"delta", "--log-time=delta", R"(\[\+\d+\.\d{3}\] (one|two)\r)"},
                      LogForm{"epoch", "--log-time=epoch", R"(\[(\d{10,})\.\d{3}\] (one|two)\r)"}),
    [](const ::testing::TestParamInfo<LogForm>& form) { return std::string(form.param.name); });

}  // namespace
