// Session logs of the real zovur binary in tmux: what the controller sent is
// in the file byte for byte (or with time stamps), a log started with the
// host command, a failing disk, a file that cannot be opened, and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>

#include "tests/support/pane_process.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// Start() waits for this text as the sign that the screen is up. The test of a log that cannot be
// opened takes its absence to mean that the program ended before drawing.
const char* kBanner = "Zovur Ver. 1.01.2";

// The test plays the controller: it writes to pty_, whose slave end zovur has as COM1. session_ is
// declared last and so destroyed first, while the pty and the folder it works in still exist.
class SessionLogEndToEnd : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra, int rows = 26, int cols = 80) {
    e2e::SessionOptions options;
    options.args = {"--com1", pty_.slave_path(), "--com2", "none"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.cwd = dir_.path();
    options.rows = rows;
    options.cols = cols;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  // Polls until the file holds at least `size` bytes.
  bool WaitForSize(const std::filesystem::path& path, size_t size) {
    // A file that grew too long passes as well; the exact comparison in the test catches that.
    return e2e::PollUntil([&] { return ReadFile(path).size() >= size; }, 2 * e2e::kDefaultWait);
  }
  void Quit() {
    session_->SendKeys({"C-a", "x"});
    ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  }
  std::filesystem::path Log() const { return dir_.path() / "com1.log"; }
  // A row of the pane, blanks kept to its full width.
  std::string PcRow(int row) {
    std::string screen = session_->Capture();
    size_t at = 0;
    for (int r = 0; r < row && at != std::string::npos; ++r) at = screen.find('\n', at) + 1;
    std::string line = screen.substr(at, screen.find('\n', at) - at);
    // The padding keeps substr(46, 16) in range on a short row and lets the marker be compared
    // together with its trailing blanks.
    line.resize(80, ' ');
    return line;
  }

  e2e::TempDir dir_;
  e2e::PtyPair pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
};

TEST_F(SessionLogEndToEnd, AMebibyteOfRandomBytesIsLoggedByteForByte) {
  Start({"--log-com1", Log().string()});
  // The fixed seed gives the same bytes in each run, so a reported offset can be reproduced.
  std::mt19937 random(13);
  std::string bytes(1 << 20, '\0');
  // The cast keeps the low eight bits, so NUL, CR, LF and escape bytes all go through the log too.
  for (char& c : bytes) c = static_cast<char>(random());
  pty_.Write(bytes);
  // Quitting before the whole mebibyte has arrived would cut the log short.
  ASSERT_TRUE(WaitForSize(Log(), bytes.size())) << ReadFile(Log()).size();
  Quit();
  const std::string logged = ReadFile(Log());
  // Must hold before the mismatch below: its three-iterator form reads as many bytes of the second
  // string as the first one has.
  ASSERT_EQ(logged.size(), bytes.size());
  EXPECT_TRUE(logged == bytes) << "first difference at byte "
                               << std::mismatch(logged.begin(), logged.end(), bytes.begin()).first - logged.begin();
}

TEST_F(SessionLogEndToEnd, TimeStampsBeginEveryLine) {
  Start({"--log-com1", Log().string(), "--log-time"});
  // Covers a CR LF end, a bare LF, an empty line and a last line without an end: four lines, so
  // four stamps.
  pty_.Write("one\r\ntwo\n\nthree");
  ASSERT_TRUE(session_->WaitForScreen("three")) << session_->Capture();
  Quit();
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  // regex_match has to cover the whole file, so a stamp too many or a changed line end fails as
  // well.
  const std::regex expected(stamp + "one\r\n" + stamp + "two\n" + stamp + "\n" + stamp + "three");
  const std::string logged = ReadFile(Log());
  EXPECT_TRUE(std::regex_match(logged, expected)) << logged;
}

TEST_F(SessionLogEndToEnd, TheHostCommandStartsAndStopsALogOfTheActivePort) {
  Start({});
  session_->SendKeys({"C-a", ">"});
  ASSERT_TRUE(session_->WaitForScreen("COM1 log: zovur-com1-")) << session_->Capture();
  // The marker fills cells 46 to 61: a blank, the eight characters of "COM1 log" and seven blanks.
  EXPECT_EQ(PcRow(24).substr(46, 16), " COM1 log       ") << session_->Capture();
  pty_.Write("logged\r\n");
  // The bytes must have arrived before the key that stops the log, or the stop could overtake
  // them.
  ASSERT_TRUE(session_->WaitForScreen("logged")) << session_->Capture();
  session_->SendKeys({"C-a", ">"});
  // The same keys stop the log. The text must be gone from the marker and from the message that
  // named the file.
  ASSERT_TRUE(e2e::PollUntil([&] { return session_->Capture().find("COM1 log") == std::string::npos; },
                             e2e::kDefaultWait))
      << session_->Capture();
  pty_.Write("after the stop\r\n");
  ASSERT_TRUE(session_->WaitForScreen("after the stop")) << session_->Capture();
  Quit();
  std::vector<std::filesystem::path> logs;
  // The file name has digits that differ from run to run, so the folder is searched for the
  // pattern. One match shows that the second key press did not start another log.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    if (std::regex_match(entry.path().filename().string(), std::regex(R"(zovur-com1-\d{8}-\d{6}\.log)"))) {
      logs.push_back(entry.path());
    }
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(ReadFile(logs[0]), "logged\r\n");
}

TEST_F(SessionLogEndToEnd, AFullDiskIsReportedOnceAndTheTerminalGoesOn) {
  // On Linux each write to /dev/full fails with ENOSPC, while opening it succeeds, so the error
  // comes with the first bytes logged.
  Start({"--log-com1", "/dev/full"});
  pty_.Write("first\r\n");
  ASSERT_TRUE(session_->WaitForScreen("No space left on device")) << session_->Capture();
  EXPECT_EQ(PcRow(24).substr(46, 16), " COM1 log error ") << session_->Capture();
  pty_.Write("still shown\r\n");
  ASSERT_TRUE(session_->WaitForScreen("still shown")) << session_->Capture();
  // The other direction must survive the log error too: typed keys still reach the controller.
  session_->SendText("typed");
  EXPECT_TRUE(pty_.WaitForReceived("typed")) << pty_.Received();
  Quit();
  EXPECT_EQ(session_->ExitStatus(), 0);
  const std::string screen = session_->CaptureWithHistory();
  const std::string message = "zovur: COM1: cannot write the log file /dev/full: No space left on device";
  const size_t at = screen.find(message);
  EXPECT_NE(at, std::string::npos) << screen;
  // If the message is missing, at + 1 wraps to 0 and this search finds nothing either, so just the
  // check above fails.
  EXPECT_EQ(screen.find(message, at + 1), std::string::npos) << screen;  // once
}

TEST_F(SessionLogEndToEnd, SigtermWritesWhatWaits) {
  Start({"--log-com1", Log().string()});
  pty_.Write("said just before the end\r\n");
  ASSERT_TRUE(session_->WaitForScreen("said just before the end")) << session_->Capture();
  pid_t zovur = ChildOf(session_->PanePid());
  // kill() with 0 or -1 would signal the test's own process group or every process it may signal.
  ASSERT_GT(zovur, 0);
  kill(zovur, SIGTERM);
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  // With SIGTERM being 15 the status is 143, as a shell reports a process ended by that signal.
  EXPECT_EQ(session_->ExitStatus(), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(Log()), "said just before the end\r\n");
}

// The missing folder makes the open fail with ENOENT. The test waits for the exit, not for the
// banner, which must not appear at all.
TEST(SessionLogStart, AFileThatCannotBeOpenedEndsTheProgramBeforeTheScreen) {
  e2e::SessionOptions options;
  options.args = {"--com1", "sim", "--log-com1", "/nonexistent-zovur-folder/x.log"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 1);
  const std::string screen = session.CaptureWithHistory();
  EXPECT_NE(screen.find("zovur: COM1: cannot open the log file /nonexistent-zovur-folder/x.log: "
                        "No such file or directory"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
}

TEST(SessionLogDownload, TheControllersAnswersToADownloadAreLogged) {
  e2e::TempDir dir;
  std::ofstream(dir.path() / "prog.bin", std::ios::binary) << std::string(2000, 'p');
  e2e::SessionOptions options;
  // Both the log and the simulator's "disk" folder are relative to options.cwd, which is where the
  // checks at the end look for them.
  options.args = {"--com1", "sim-instant:disk", "--com2", "none", "--log-com1", "com1.log"};
  options.cwd = dir.path();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen(kBanner)) << session.Capture();
  session.SendKeys({"F2"});
  session.SendText("prog.bin");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("prog.bin")) << session.Capture();
  session.SendKeys({"F9"});
  ASSERT_TRUE(session.WaitForScreen("Transfer time is")) << session.Capture();
  session.SendKeys({"C-a", "x"});
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  // The loader's '!' and one ACK for the file description and each of the
  // eight data blocks, among what the controller said.
  const std::string logged = ReadFile(dir.path() / "com1.log");
  const size_t bang = logged.find('!');
  ASSERT_NE(bang, std::string::npos) << logged;
  // Counting from the '!' leaves out ACK bytes sent earlier. The file description and eight blocks
  // make 1 + 8 = 9; more are allowed.
  EXPECT_GE(std::count(logged.begin() + static_cast<long>(bang), logged.end(), '\x06'), 9) << logged;
  EXPECT_EQ(ReadFile(dir.path() / "disk" / "prog.bin"), std::string(2000, 'p'));
}

TEST(SessionLogStart, AFifoWithoutAReaderIsRefusedAtOnce) {
  e2e::TempDir dir;
  const std::string fifo = (dir.path() / "log.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  e2e::SessionOptions options;
  options.args = {"--com1", "sim", "--log-com1", fifo};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  // A blocking open for writing would wait for a reader, and this wait would then run out.
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  EXPECT_EQ(session.ExitStatus(), 1);
  const std::string screen = session.CaptureWithHistory();
  EXPECT_NE(screen.find("zovur: COM1: cannot open the log file " + fifo + ": it is a FIFO that no program "
                        "reads; start its reader first, or log to a file"),
            std::string::npos)
      << screen;
}

// The FIFO's reader stops (a pager, a pipe held up): the terminal goes on,
// F1 answers, and Ctrl-A x quits at once, saying what the log lost.
TEST_F(SessionLogEndToEnd, AFifoWhoseReaderStoppedHoldsNothingUp) {
  const std::string fifo = (dir_.path() / "log.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // This open blocks until zovur opens the FIFO for writing; the loop below then drains it until
    // the writer closes.
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    // _exit skips the exit handlers and stream flushes the child inherited from the test process.
    _exit(0);
  }
  Start({"--log-com1", fifo});
  // Start() has seen the banner, so the log is open by now. A stopped reader keeps its end open:
  // writes fill the FIFO instead of failing with EPIPE.
  kill(reader, SIGSTOP);
  pty_.Write(std::string(300 * 1024, 'x') + "\r\nafter the flood\r\n");  // more than the FIFO holds
  ASSERT_TRUE(session_->WaitForScreen("after the flood")) << session_->Capture();
  session_->SendKeys({"F1"});
  EXPECT_TRUE(session_->WaitForScreen("key define", 5s)) << session_->Capture();
  session_->SendKeys({"Escape"});
  ASSERT_TRUE(session_->WaitForScreen("after the flood", 5s)) << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  EXPECT_TRUE(session_->WaitForExit(5s)) << session_->Capture();
  EXPECT_EQ(session_->ExitStatus(), 0);
  EXPECT_NE(session_->CaptureWithHistory().find("zovur: COM1: the log file " + fifo + " did not take its last"),
            std::string::npos)
      << session_->CaptureWithHistory();
  // Killed before it is continued, so the reader does not go back to draining; waitpid then reaps
  // it.
  kill(reader, SIGKILL);
  kill(reader, SIGCONT);
  waitpid(reader, nullptr, 0);
}

TEST_F(SessionLogEndToEnd, ALogFileRemovedWhileLoggingIsCreatedAgain) {
  Start({"--log-com1", Log().string()}, 26, 200);  // the host row whole
  pty_.Write("first\r\n");
  // "first\r\n" is 7 bytes. They must be in the old file before it is removed, or they could land
  // in the new one.
  ASSERT_TRUE(WaitForSize(Log(), 7));
  std::filesystem::remove(Log());
  pty_.Write("second\r\n");
  EXPECT_TRUE(session_->WaitForScreen("COM1: the log file " + Log().string() + " was removed; created again"))
      << session_->Capture();
  EXPECT_TRUE(WaitForSize(Log(), 8));
  // The new file starts empty: it has the 8 bytes of the second line and nothing of the first.
  EXPECT_EQ(ReadFile(Log()), "second\r\n");
  Quit();
}

}  // namespace
