// A controller that sends faster than anything can show: the real binary on
// a pty and on a tcp: line (neither paced by a baud rate), in every mode that
// shows received bytes, must show every byte in order and log every byte,
// however slowly the mode takes them: the line is held back, never dropped.
//
// Each row of the flood is its number and filler, exactly one screen row
// wide and without line ends, so a single byte lost anywhere shifts every
// later row. The history shows what was shown: a search finds the first
// and the last row (their distance in lines is the number of rows between
// them: no row missing or doubled), and the pages found there and in the
// middle hold exactly the flood's bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/tcp_listener.h"
#include "tests/support/case_name.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRowWidth = 80;
constexpr int kRows = 3 * 1024 * 1024 / kRowWidth;
const char* kEnd = "\r\nEND-OF-FLOOD\r\n";

// Row i: its number, an 'x', and filler to one screen row.
std::string FloodRow(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%07dx", i);
  return std::string(number) + std::string(kRowWidth - 8, 'x');
}

std::string FloodOf(int rows) {
  std::string all;
  all.reserve(static_cast<size_t>(rows) * kRowWidth + 32);
  for (int i = 0; i < rows; ++i) all += FloodRow(i);
  return all + kEnd;
}

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char cell[8];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "[%02x]", c);
    hex += cell;
  }
  return hex;
}

// How a mode shows received bytes.
enum class Shows { kText, kHex };

// The bytes a screen row shows when it shows only the flood (a whole row of
// it); nullopt for any other row.
std::optional<std::string> ShownBytes(const std::string& row, Shows shows) {
  if (shows == Shows::kText) {
    if (row.size() != kRowWidth || row.find_first_not_of("0123456789x") != std::string::npos) {
      return std::nullopt;
    }
    return row;
  }
  static const std::regex hex_row("(\\[[0-9a-f]{2}\\]){20}");
  if (!std::regex_match(row, hex_row)) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < row.size(); i += 4) bytes += static_cast<char>(std::stoi(row.substr(i + 1, 2), nullptr, 16));
  return bytes;
}

struct Mode {
  const char* name;
  std::vector<std::string> enter;  // keys that start it
  const char* sign;                // what shows once it runs
  Shows shows;
  std::vector<std::string> leave;  // keys back to the plain terminal
};

const Mode kModes[] = {
    {"plain terminal", {}, "COM1:", Shows::kText, {}},
    {"line command mode", {"M-l"}, "Change To Line Mode", Shows::kText, {"M-l"}},
    {"two window mode", {"C-F2"}, "COM2:", Shows::kText, {"M-x"}},
    {"hex monitor", {"C-F4"}, "Change to Hex mode", Shows::kHex, {"q"}},
    {"history view open", {"C-a", "["}, "history ", Shows::kText, {}},
};

enum class LineKind { kPty, kTcp };

struct FloodCase {
  std::string name;
  LineKind kind;
  Mode mode;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

std::vector<FloodCase> Cases() {
  std::vector<FloodCase> cases;
  for (LineKind kind : {LineKind::kPty, LineKind::kTcp}) {
    for (const Mode& mode : kModes) {
      cases.push_back({std::string(kind == LineKind::kPty ? "pty " : "tcp ") + mode.name, kind, mode});
    }
  }
  return cases;
}

// The real program on a pty or a tcp: line with a log, and the checks of
// what it showed and logged.
class FloodFixture {
 protected:
  void Start(LineKind kind) {
    log_ = dir_.path() / "com1.log";
    e2e::SessionOptions options;
    kind_ = kind;
    const std::string line = kind == LineKind::kPty
                                 ? pty_.slave_path()
                                 : "tcp:127.0.0.1:" + std::to_string(listener_.port);
    options.args = {"--com1", line, "--com2", "none", "--log-com1", log_.string(),
                    "--scrollback", "200000"};
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    if (kind == LineKind::kTcp) {
      peer_ = listener_.Accept(15000);
      ASSERT_GE(peer_, 0) << session_->Capture();
    }
    ASSERT_TRUE(session_->WaitForScreen("Zovur Ver.")) << session_->Capture();
    ASSERT_TRUE(session_->WaitForScreen("COM1:")) << session_->Capture();
  }
  ~FloodFixture() {
    if (peer_ >= 0) close(peer_);
  }

  // All of `bytes` to the program, as fast as it takes them.
  void Send(const std::string& bytes) {
    if (kind_ == LineKind::kPty) {
      pty_.Write(bytes);
      return;
    }
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("the connection closed during the flood");
      done += static_cast<size_t>(n);
    }
  }

  // The history view's position: the line its first row shows, and all.
  bool ViewPosition(const std::vector<std::string>& rows, size_t* first, size_t* total) {
    static const std::regex status("history (\\d+)/(\\d+).*");
    std::smatch m;
    if (rows.size() < 25 || !std::regex_match(rows[24], m, status)) return false;
    *first = std::stoul(m[1]) - 1;
    *total = std::stoul(m[2]);
    return true;
  }

  // Searches the history for the text that shows row `row`'s number; the
  // history line it is on, and checks the view's page there against the
  // flood.
  size_t FindRow(const char* how, int row) {
    const Shows shows = shows_;
    const std::string number = FloodRow(row).substr(0, 8);
    const std::string pattern = shows == Shows::kHex ? Hex(number) : number;
    session_->SendText(std::string(how) + pattern);
    session_->SendKeys({"Enter"});
    std::vector<std::string> rows;
    size_t at = 0;
    size_t first = 0, total = 0;
    // Until the search is done (the last row tells the position again) and
    // a row shows the match.
    const bool found = e2e::PollUntil([&] {
      rows = Lines(session_->Capture());
      if (!ViewPosition(rows, &first, &total)) return false;
      for (at = 0; at < 24 && at < rows.size(); ++at) {
        if (rows[at].find(pattern) != std::string::npos) return true;
      }
      return false;
    }, e2e::kDefaultWait);
    EXPECT_TRUE(found) << "row " << row << " is not in the history\n" << session_->Capture();
    CheckPage(rows);
    return first + at;
  }

  // The flood rows of a page, joined, are the flood's bytes at their place.
  void CheckPage(const std::vector<std::string>& rows) {
    std::string shown;
    for (size_t r = 0; r < rows.size() && r < 24; ++r) {
      auto bytes = ShownBytes(rows[r], shows_);
      if (!bytes) {
        if (!shown.empty()) break;  // one run of flood rows
        continue;
      }
      shown += *bytes;
    }
    ASSERT_GE(shown.size(), 2u * kRowWidth) << "no page of the flood:\n" << Joined(rows);
    static const std::regex header("x(\\d{7})x");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown, m, header)) << Joined(rows);
    const long start = std::stol(m[1]) * kRowWidth - (m.position(0) + 1);
    ASSERT_GE(start, 0) << Joined(rows);
    EXPECT_TRUE(flood_.compare(static_cast<size_t>(start), shown.size(), shown) == 0)
        << "bytes lost or out of order:\n" << Joined(rows);
  }

  static std::string Joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const auto& r : rows) all += r + "\n";
    return all;
  }

  // What the mode showed and the log holds, once the end marker is on the
  // screen: the log exactly the flood, every row in the history in order.
  // Leaves the history view open.
  void CheckShownAndLogged(bool view_open) {
    // The log holds exactly what the line delivered (written within a second).
    EXPECT_TRUE(e2e::PollUntil([&] { return std::filesystem::file_size(log_) >= flood_.size(); }, 15s));
    EXPECT_TRUE(ReadFile(log_) == flood_) << "the log differs from the flood (" << ReadFile(log_).size()
                                          << " bytes of " << flood_.size() << ")";
    // Through the history: the first row, one in the middle, the last.
    if (!view_open) session_->SendKeys({"C-a", "["});
    ASSERT_TRUE(e2e::PollUntil([&] { return Lines(session_->Capture()).back().rfind("history ", 0) == 0; },
                               e2e::kDefaultWait))
        << session_->Capture();
    session_->SendKeys({"Home"});
    const size_t first = FindRow("/", 0);
    FindRow("/", rows_ / 2);
    session_->SendKeys({"End"});
    const size_t last = FindRow("?", rows_ - 1);
    const size_t lines_per_row = shows_ == Shows::kHex ? kRowWidth / 20 : 1;
    EXPECT_EQ(last - first, static_cast<size_t>(rows_ - 1) * lines_per_row) << "rows missing or doubled";
  }

  // Out of the history (and the keys that leave the mode), then quits.
  void Quit(const std::vector<std::string>& leave) {
    session_->SendKeys({"q"});  // not Esc, which would make Alt of the key after it
    if (!leave.empty()) session_->SendKeys(leave);
    session_->SendKeys({"C-a", "x"});
    EXPECT_TRUE(session_->WaitForExit()) << session_->Capture();
    EXPECT_EQ(session_->ExitStatus(), 0);
  }

  LineKind kind_ = LineKind::kPty;
  Shows shows_ = Shows::kText;
  int rows_ = kRows;
  std::string flood_;
  e2e::TempDir dir_;
  std::filesystem::path log_;
  e2e::PtyPair pty_;
  Listener listener_;
  int peer_ = -1;
  std::unique_ptr<e2e::TmuxSession> session_;
};

class Flood : public FloodFixture, public ::testing::TestWithParam<FloodCase> {
 protected:
  void SetUp() override { Start(GetParam().kind); }
};

TEST_P(Flood, EveryByteIsShownInOrderAndLogged) {
  const Mode& mode = GetParam().mode;
  shows_ = mode.shows;
  flood_ = FloodOf(rows_);
  if (!mode.enter.empty()) session_->SendKeys(mode.enter);
  ASSERT_TRUE(session_->WaitForScreen(mode.sign)) << session_->Capture();

  std::string error;
  std::thread writer([&] {
    try {
      Send(flood_);
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  const std::string end = mode.shows == Shows::kHex ? Hex(kEnd) : std::string("END-OF-FLOOD");
  const bool shown = session_->WaitForScreen(end, 120s);
  writer.join();
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(shown) << session_->Capture();
  CheckShownAndLogged(mode.enter == std::vector<std::string>{"C-a", "["});
  Quit(mode.leave);
}

INSTANTIATE_TEST_SUITE_P(Modes, Flood, ::testing::ValuesIn(Cases()), ByName());

// A dialog that does not read the port, open while a line at 115200 baud
// delivers 120 kB (the far end paces itself to the wire's rate): nothing is
// lost, and all of it shows once the dialog is closed.
struct DialogCase {
  std::string name;
  std::vector<std::string> open;
  std::function<bool(e2e::TmuxSession&)> is_open;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const DialogCase kDialogs[] = {
    {"help viewer", {"F1"}, [](e2e::TmuxSession& s) { return s.Capture().find("key define") != std::string::npos; }},
    {"setup dialog", {"M-c"}, [](e2e::TmuxSession& s) {
       // The baud field under edit, in brown on grey.
       return e2e::PcAttributeOf256(s.CaptureCells()[24][70]) == 0x76;
     }},
};

class DialogOpen : public FloodFixture, public ::testing::TestWithParam<DialogCase> {
 protected:
  void SetUp() override { Start(LineKind::kPty); }
};

TEST_P(DialogOpen, A115200BaudLineLosesNothing) {
  constexpr int kBytesPerSecond = 11520;
  constexpr auto kStep = 100ms;
  rows_ = 120 * 1000 / kRowWidth;
  flood_ = FloodOf(rows_);
  session_->SendKeys(GetParam().open);
  ASSERT_TRUE(e2e::PollUntil([&] { return GetParam().is_open(*session_); }, e2e::kDefaultWait))
      << session_->Capture();
  const size_t per_step = kBytesPerSecond / 10;
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0; at < flood_.size(); at += per_step) {
    Send(flood_.substr(at, per_step));
    next += kStep;
    std::this_thread::sleep_until(next);  // the wire's pace, not a wait for the program
  }
  EXPECT_TRUE(GetParam().is_open(*session_)) << session_->Capture();
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForScreen("END-OF-FLOOD")) << session_->Capture();
  CheckShownAndLogged(false);
  Quit({});
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogOpen, ::testing::ValuesIn(kDialogs), ByName());

}  // namespace
