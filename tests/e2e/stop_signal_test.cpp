// The real zovur binary in tmux, stopped from outside after a setting was
// typed at a prompt: the settings file afterwards is the new one, whole,
// and nothing is left beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/pane_process.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

// Looked for only at the end, where its absence shows that the program's screen is gone.
const char* kBanner = "Zovur Ver. 1.01.2";

struct StopCase {
  const char* name;
  int signal;
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, SavesTheSettingsTypedSoFar) {
  e2e::TempDir dir;
  const std::filesystem::path ini = dir.path() / "Zovur.ini";
  // The temporary stream is destroyed at the end of this statement, so the file is complete on
  // disk before the program starts. Binary mode keeps the CR LF endings exactly as the comparison
  // below expects them.
  std::ofstream(ini, std::ios::binary)
      << "0\r\n4 1\r\n0 0\r\n3 3\r\n0 0\r\nold.exe\r\np1\r\n\r\n\r\n\r\nlist.bin\r\n";
  e2e::PtyPair pty;
  e2e::SessionOptions options;
  options.args = {"--com1", pty.slave_path(), "--com2", "none"};
  options.cwd = dir.path();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  // Proves the old name was read from the file, so new.exe can only come from the prompt.
  ASSERT_TRUE(session.WaitForScreen("AutoRun:old.exe")) << session.Capture();

  session.SendKeys({"F2"});
  ASSERT_TRUE(session.WaitForScreen("Input filename:")) << session.Capture();
  session.SendText("new.exe");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForScreen("auto download the file:new.exe")) << session.Capture();

  const pid_t zovur = ChildOf(session.PanePid());
  // Must hold before kill: a pid of 0 would signal the test's own process group, and -1 every
  // process it may signal.
  ASSERT_GT(zovur, 0);
  kill(zovur, GetParam().signal);
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  // SIGHUP is 1, SIGINT 2 and SIGTERM 15, so the statuses are 129, 130 and 143.
  EXPECT_EQ(session.ExitStatus(), 128 + GetParam().signal);

  // Only the sixth line may differ from the file written above.
  EXPECT_EQ(ReadFile(ini),
            "0\r\n4 1\r\n0 0\r\n3 3\r\n0 0\r\nnew.exe\r\np1\r\n\r\n\r\n\r\nlist.bin\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "only Zovur.ini: no temporary left beside it";
  EXPECT_EQ(session.CaptureWithHistory().find(kBanner), std::string::npos)
      << "the shell's screen is back";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{"Sighup", SIGHUP}, StopCase{"Sigterm", SIGTERM},
                                           StopCase{"SigintFromOutside", SIGINT}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
