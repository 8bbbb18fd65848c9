// End to end: the real zovur binary in tmux with the simulated controller
// on COM1. F2 names the file, F6 sets the parameters, F8 downloads it and
// runs it; the controller's disk then holds the file byte for byte with its
// stamp, and the run line has reached the controller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/batch/batch_e2e.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Takes the bytes unchanged, without newline translation. A file that cannot be opened gives an
// empty vector instead of an error, so a caller has to check that the file exists first.
std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DownloadEndToEnd, F8SendsTheFileToTheSimulatorAndRunsIt) {
  if (!fs::exists(e2e::ZovurBinary())) GTEST_SKIP() << "no zovur binary in this build";
  e2e::TempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);

  // 5000 is no multiple of 256: the file takes 19 full data blocks (4864 bytes) and a last one of
  // 136 bytes.
  std::vector<char> source(5000);
  // The i / 256 term sets the blocks apart. Byte 0 is 0, but byte 256 is 1792 + 1, which is 1 as a
  // char; with i * 7 alone each block would be the same, and a swapped or repeated block would go
  // unnoticed.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 256);
  const fs::path file = dir.path() / "prog.exe";
  {
    // The inner scope closes the stream before utime runs. A flush after that call would put the
    // current time back on the file.
    std::ofstream out(file, std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  std::tm stamp{};
  stamp.tm_year = 2019 - 1900;
  // Months count from 0, so 2 is March.
  stamp.tm_mon = 2;
  stamp.tm_mday = 7;
  stamp.tm_hour = 8;
  stamp.tm_min = 30;
  stamp.tm_sec = 42;  // even: the DOS stamp keeps it exactly
  // Lets mktime work out whether daylight saving time applies, so the local hour stays 8:30 in
  // whatever zone the test runs.
  stamp.tm_isdst = -1;
  const std::time_t when = std::mktime(&stamp);
  utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);

  e2e::SessionOptions options;
  options.cwd = dir.path();
  options.args = {"--com1", "sim:" + disk.string(), "--com2", "none"};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForScreen("Press F1 for help")) << session.Capture();

  // The program runs in its own process, so each key waits for the screen that the previous one
  // brings up. Keys sent sooner could land in the wrong prompt.
  session.SendKeys({"F2"});
  ASSERT_TRUE(session.WaitForScreen("Input filename:")) << session.Capture();
  session.SendText("prog.exe");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("will auto download the file:prog.exe")) << session.Capture();

  session.SendKeys({"F6"});
  ASSERT_TRUE(session.WaitForScreen("Input parameters 1")) << session.Capture();
  session.SendText("1 2 *");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("the command is:prog.exe 1 2")) << session.Capture();

  session.SendKeys({"F8"});
  // The sim: line is paced like a real wire, hence the longer limits from here on. These checks
  // are EXPECTs, so the file on the disk is still compared when one of the messages is missing.
  EXPECT_TRUE(session.WaitForScreen("Load file:prog.exe", std::chrono::seconds(10)))
      << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("Back to Terminal mode", std::chrono::seconds(20)))
      << session.Capture();
  EXPECT_TRUE(session.WaitForScreen("Running prog.exe with parameters 1 2",
                                    std::chrono::seconds(10)))
      << session.Capture();

  const fs::path received = disk / "prog.exe";
  // Must stop the test on failure: ReadAll would turn a missing file into an empty one, and the
  // mismatch would hide the real cause.
  ASSERT_TRUE(fs::exists(received)) << session.Capture();
  EXPECT_EQ(ReadAll(received), source);
  struct stat st {};
  ASSERT_EQ(::stat(received.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, when) << "the file carries its stamp";

  session.SendKeys({"M-x"});
  EXPECT_TRUE(session.WaitForExit(std::chrono::seconds(10))) << session.Capture();
}

// The controller goes away in the middle of a download (zarn-sim killed,
// its pty gone): the download ends at once and says why, block download
// and image alike, instead of waiting for Esc.
TEST(DownloadEndToEnd, ALostLineEndsTheDownloadWithItsReason) {
  if (!fs::exists(e2e::ZovurBinary())) GTEST_SKIP() << "no zovur binary in this build";
  // One way to start a download: progress is the text that proves it is under way, outcome the
  // start of the message it must end with. The number after "block " or "chunk " is left out, as
  // it depends on when the line drops.
  struct Case {
    const char* what;
    std::vector<std::string> sim_options;
    std::string file;
    std::vector<std::string> keys;  // after F2 named the file
    std::string progress;
    std::string outcome;
  };
  const Case cases[] = {
      {"F9", {"--paced"}, "prog.bin", {"F9"}, "Block ", "Download failed at block "},
      {"Alt+U", {"--paced", "--image-mode"}, "main.img", {"M-u"}, "Size=", "Image download failed at chunk "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    const fs::path disk = dir.path() / "disk";
    // 40000 bytes are 157 blocks of 256. With the simulator paced, the transfer is still running
    // when the line is cut.
    std::vector<char> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 256);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // session looks for it.
    std::ofstream(dir.path() / c.file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // Comes before the session, which needs the path of the pty for its --com1 argument.
    batchtest::SimPty sim(disk.string(), c.sim_options);
    ASSERT_FALSE(sim.path().empty());

    e2e::SessionOptions options;
    options.cwd = dir.path();
    options.args = {"--com1", sim.path(), "--com2", "none"};
    e2e::TmuxSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.WaitForScreen("Press F1 for help")) << session.Capture();
    session.SendKeys({"F2"});
    ASSERT_TRUE(session.WaitForScreen("Input filename:")) << session.Capture();
    session.SendText(c.file);
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForScreen("will auto download the file:" + c.file)) << session.Capture();

    session.SendKeys(c.keys);
    // The kill has to wait for this text. An earlier one would test a line that was gone before
    // the download began.
    ASSERT_TRUE(session.WaitForScreen(c.progress)) << session.Capture();
    sim.Kill();
    EXPECT_TRUE(session.WaitForScreen(c.outcome)) << session.Capture();
    EXPECT_TRUE(session.WaitForScreen(": line lost (" + sim.path() + " unplugged)")) << session.Capture();
    EXPECT_TRUE(session.WaitForScreen("Back to Terminal mode")) << session.Capture();
    // Looked at once the terminal is back, when the closing messages are all on the screen. No Esc
    // was pressed, so none of them may speak of a cancel.
    EXPECT_EQ(session.Capture().find("cancelled"), std::string::npos) << session.Capture();
    session.SendKeys({"M-x"});
    EXPECT_TRUE(session.WaitForExit()) << session.Capture();
  }
}

}  // namespace
