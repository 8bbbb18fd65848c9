// Highlights, alerts and the host settings file, end to end: the real
// binary in tmux with the test as the controller on a pty. A highlight's
// colours over a match the window wrapped onto the next row and over a
// regular expression's, on terminals of 256 and 8 colours and with --mono,
// on the screen and in the history view; an alert's bell on the pane's
// output, its mark and its count; bad patterns and colours refused before
// the screen is taken; the options kept in the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* kBanner = "Zovur Ver. 1.01.2";

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

int RowStarting(e2e::TmuxSession& session, const std::string& text) {
  const std::vector<std::string> rows = Rows(session.Capture());
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].rfind(text, 0) == 0) return static_cast<int>(r);
  }
  return -1;
}

enum class Look { kPlain, kRed, kGreen };

struct TerminalCase {
  const char* name;
  const char* term;
  bool mono;
};

// Whether a cell shows `look` on the case's terminal, read from its SGR
// colours and renditions.
bool Shows(const e2e::PaneCell& cell, Look look, const TerminalCase& t) {
  const bool eight = std::string(t.term) == "screen";
  if (std::string(t.term) == "vt100") {
    // No colour at all: a bright ink is bold.
    return cell.bold == (look != Look::kPlain) && !cell.underline;
  }
  if (t.mono) {
    // A monochrome adapter: a colour is bright underlined text.
    const bool bright = cell.bold || (cell.fg >= 16 && e2e::PcColourOf256(cell.fg) == 15);
    return look == Look::kPlain ? !cell.underline && !bright : cell.underline && bright;
  }
  if (eight) {
    // Eight colours: a bright ink is bold in its base colour (ANSI red 1, green 2).
    const int ansi = look == Look::kRed ? 1 : look == Look::kGreen ? 2 : 7;
    return cell.fg == ansi && cell.bold == (look != Look::kPlain);
  }
  const int attribute = look == Look::kRed ? 0x0C : look == Look::kGreen ? 0x0A : 0x07;
  return e2e::PcAttributeOf256(cell) == attribute;
}

class HighlightsEndToEnd : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(HighlightsEndToEnd, MatchesShowInTheirColoursAcrossAWrappedRowOnTheScreenAndInTheHistory) {
  e2e::PtyPair com1;
  e2e::SessionOptions options;
  options.args = {"--com1", com1.slave_path(), "--com2", "none", "--highlight", "OVERTEMP=red",
                  "--highlight", "/pump [0-9]+/=green"};
  if (GetParam().mono) options.args.push_back("--mono");
  options.term = GetParam().term;
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  // 76 dots and OVER fill a row; TEMP goes on at the start of the next.
  com1.Write(std::string(76, '.') + "OVERTEMP at pump 12 now\r\n");
  ASSERT_TRUE(session.WaitForScreen("TEMP at pump 12 now")) << session.Capture();
  for (bool view : {false, true}) {
    SCOPED_TRACE(view ? "history view" : "screen");
    if (view) {
      session.SendKeys({"C-a", "["});
      ASSERT_TRUE(session.WaitForScreen("history ")) << session.Capture();
    }
    const int row = RowStarting(session, "TEMP at pump");
    ASSERT_GT(row, 0) << session.Capture();
    const e2e::PaneCells cells = session.CaptureCells();
    const auto& above = cells[static_cast<size_t>(row - 1)];
    const auto& wrapped = cells[static_cast<size_t>(row)];
    EXPECT_TRUE(Shows(above[75], Look::kPlain, GetParam())) << "the dot before OVER";
    for (int c = 76; c < 80; ++c) EXPECT_TRUE(Shows(above[static_cast<size_t>(c)], Look::kRed, GetParam())) << c;
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(Shows(wrapped[static_cast<size_t>(c)], Look::kRed, GetParam())) << c;
    EXPECT_TRUE(Shows(wrapped[4], Look::kPlain, GetParam()));
    EXPECT_EQ(e2e::CellText(cells, row, 8, 7), "pump 12");
    for (int c = 8; c < 15; ++c) EXPECT_TRUE(Shows(wrapped[static_cast<size_t>(c)], Look::kGreen, GetParam())) << c;
    EXPECT_TRUE(Shows(wrapped[16], Look::kPlain, GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, HighlightsEndToEnd,
                         ::testing::Values(TerminalCase{"Tmux256", "tmux-256color", false},
                                           TerminalCase{"Screen8", "screen", false},
                                           TerminalCase{"NoColour", "vt100", false},
                                           TerminalCase{"Tmux256Mono", "tmux-256color", true}),
                         [](const ::testing::TestParamInfo<TerminalCase>& terminal) { return std::string(terminal.param.name); });

TEST(AlertsEndToEnd, EachArrivalRingsTheBellMarksTheLastRowAndCounts) {
  e2e::PtyPair com1;
  e2e::SessionOptions options;
  // A row below the screen holds the notices, so no title (whose sequence
  // also ends in BEL) is written.
  options.rows = 26;
  options.args = {"--com1", com1.slave_path(), "--com2", "none", "--alert", "FAULT", "--alert", "/T=[0-9]{3}/"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  const std::filesystem::path output = session.Cwd() / "pane-output";
  session.Tmux({"pipe-pane", "-o", "-t", "e2e", "cat >> '" + output.string() + "'"});
  auto bells = [&] {
    const std::string bytes = ReadFile(output);
    return std::count(bytes.begin(), bytes.end(), '\a');
  };
  com1.Write("pump FAULT\r\n");
  ASSERT_TRUE(session.WaitForScreen("ALERT FAULT")) << session.Capture();
  ASSERT_TRUE(e2e::PollUntil([&] { return bells() == 1; }, e2e::kDefaultWait)) << bells() << ReadFile(output);
  EXPECT_TRUE(session.WaitForScreen("COM1: alert FAULT (1 time)")) << session.Capture();
  com1.Write("T=104 and again FAULT\r\n");
  ASSERT_TRUE(e2e::PollUntil([&] { return bells() == 3; }, e2e::kDefaultWait)) << bells();
  session.SendKeys({"C-a", "?"});
  EXPECT_TRUE(session.WaitForScreen("Alerts: FAULT 2, /T=[0-9]{3}/ 1")) << session.Capture();
}

// Bad patterns and colours: a message and status 2, and the terminal never
// taken (no switch to the alternate screen on the pane's output).
TEST(HighlightsEndToEnd, BadPatternsAndColoursAreRefusedBeforeTheScreenIsTaken) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--highlight", "FAULT=pink"}, "zovur: --highlight: unknown colour 'pink'"},
      {{"--highlight", "/(/=red"}, "zovur: --highlight: '/(/' is not a regular expression"},
      {{"--highlight", "FAULT"}, "write PATTERN=COLOUR"},
      {{"--alert", "/[/"}, "zovur: --alert: '/[/' is not a regular expression"},
      {{"--config", "missing.conf"}, "zovur: cannot read the settings file missing.conf"},
      {{"--config", "bad.conf"}, "zovur: bad.conf line 2: --highlight: unknown colour 'mauve'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    e2e::TempDir dir;
    std::ofstream(dir.path() / "bad.conf") << "--times\n--highlight WARN=mauve\n";
    e2e::SessionOptions options;
    options.cwd = dir.path();
    std::string command = "read go; '" + e2e::ZovurBinary().string() + "' --com1 quel-instant --com2 none";
    for (const std::string& arg : c.args) command += " '" + arg + "'";
    options.shell_command = command + "; echo \"status=$?\"";
    e2e::TmuxSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error();
    const std::filesystem::path output = dir.path() / "pane-output";
    session.Tmux({"pipe-pane", "-o", "-t", "e2e", "cat >> '" + output.string() + "'"});
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForExit()) << session.Capture();
    const std::string screen = session.CaptureWithHistory();
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    EXPECT_NE(screen.find("status=2"), std::string::npos) << screen;
    EXPECT_EQ(ReadFile(output).find("\x1b[?1049h"), std::string::npos) << "the screen was taken";
  }
}

// The settings file keeps the options for every start: the default file
// under $XDG_CONFIG_HOME, or the one --config names instead; the PC
// program's Zovur.ini holds none of them.
TEST(HostSettings, TheFilesOptionsApplyAndZovurIniIsUntouched) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "--config" : "default file");
    e2e::TempDir home;
    std::filesystem::create_directories(home.path() / "config" / "zovur");
    std::ofstream(home.path() / "config" / "zovur" / "zovur.conf") << "# kept\n--highlight FAULT=red\n--times\n";
    std::ofstream(home.path() / "other.conf") << "--highlight 'WARN=green'\n";
    e2e::PtyPair com1;
    e2e::SessionOptions options;
    options.cwd = home.path();
    options.cols = 100;
    options.rows = 30;
    options.env = {"XDG_CONFIG_HOME=" + (home.path() / "config").string()};
    options.args = {"--com1", com1.slave_path(), "--com2", "none", "--scrollback", "0"};
    if (named) options.args.insert(options.args.end(), {"--config", "other.conf"});
    e2e::TmuxSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
    com1.Write("FAULT WARN\r\n");
    ASSERT_TRUE(session.WaitForScreen("FAULT WARN")) << session.Capture();
    const int row = RowStarting(session, "FAULT WARN");
    // The default file turns the times on from the start; the named one does not.
    ASSERT_TRUE(e2e::PollUntil(
        [&] {
          const std::vector<std::string> rows = Rows(session.Capture());
          return (rows[static_cast<size_t>(row)].size() > 81) == !named;
        },
        e2e::kDefaultWait))
        << session.Capture();
    const e2e::PaneCells cells = session.CaptureCells();
    const auto& r = cells[static_cast<size_t>(row)];
    EXPECT_EQ(e2e::PcAttributeOf256(r[0]), named ? 0x07 : 0x0C);
    EXPECT_EQ(e2e::PcAttributeOf256(r[6]), named ? 0x0A : 0x07);
    session.SendKeys({"C-a", "x"});
    ASSERT_TRUE(session.WaitForExit()) << session.Capture();
    const std::string ini = ReadFile(home.path() / "Zovur.ini");
    EXPECT_FALSE(ini.empty());
    EXPECT_EQ(ini.find("FAULT"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("WARN"), std::string::npos) << ini;
  }
}

}  // namespace
