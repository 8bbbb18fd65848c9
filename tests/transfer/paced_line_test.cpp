// The built-in simulated controller as the line factory opens it for the
// user: paced by default, so a download takes the time the wire needs at the
// port's rate, and at once in its instant form. Run on the controlled clock,
// stepping it to each moment the program asked to be woken at.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "factory/line_factory.h"
#include "session/keys.h"
#include "tests/support/program_test.h"
#include "tests/transfer/transfer_fixture.h"
#include "transfer/download_outcome.h"

namespace {

using transfertest::Pattern;

constexpr int kFileBytes = 20 * 1024;
// 80 data blocks and the info block of 260 bytes each, and one ACK for
// each, at 10 bits a character (8N1) and 57600 baud.
constexpr double kWireSeconds = (81.0 * 260 + 81) * 10 / 57600;

struct PaceCase {
  const char* name;
  const char* kind;  // the LINE up to the folder
  double low_s;      // the download's time on the controlled clock
  double high_s;
};

class PacedLineTest : public ProgramTest, public ::testing::WithParamInterface<PaceCase> {
 protected:
  void OpenBuiltIn(const std::string& text) {
    std::string error;
    auto spec = ParseLineSpec(text, &error);
    ASSERT_TRUE(spec) << error;
    Host& host = tm.machine().HostSide();
    line_ = OpenLine(0, *spec, [&host] { return host.NowMs(); }, &error);
    ASSERT_TRUE(line_) << error;
    tm.AttachLine(0, line_.get());
  }
  // Lets the clock run to each wake-up the program asked for, until `done`
  // or `limit_ms` have passed.
  template <typename Done>
  void RunClockUntil(Done done, int64_t limit_ms) {
    const int64_t end = tm.NowMs() + limit_ms;
    tm.RunUntilIdle();
    while (!done() && tm.NowMs() < end) {
      const int64_t wake = tm.WakeDeadlineMs();
      tm.AdvanceMs(wake > tm.NowMs() ? wake - tm.NowMs() : 1);
      tm.RunUntilIdle();
    }
  }

  std::unique_ptr<SerialLine> line_;
};

TEST_P(PacedLineTest, A20KilobyteDownloadAt57600) {
  const PaceCase& c = GetParam();
  OpenBuiltIn(std::string(c.kind) + (tm.Dir() / "zarn-disk").string());
  {
    const transfertest::Bytes data = Pattern(kFileBytes);
    std::ofstream out(tm.Dir() / "prog.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), kFileBytes);
  }
  tm.Start([] { return ZovurMain(); });
  RunClockUntil([&] { return OnScreen("zarn>"); }, 2000);
  ASSERT_TRUE(OnScreen("zarn>")) << tm.Screen();

  tm.TypeText("load\r");
  RunClockUntil([&] { return OnScreen("!"); }, 2000);
  Press(key::kAltE);
  tm.TypeText("prog.bin\r");
  const int64_t start_ms = tm.NowMs();
  RunClockUntil([] { return LastDownload.result != DownloadResult::kNone; }, 20000);
  const double seconds = static_cast<double>(tm.NowMs() - start_ms) / 1000;

  ASSERT_EQ(LastDownload.result, DownloadResult::kOk) << tm.Screen();
  EXPECT_EQ(LastDownload.bytes, static_cast<uint32_t>(kFileBytes));
  EXPECT_GE(seconds, c.low_s);
  EXPECT_LE(seconds, c.high_s);
  // The transfer time on the screen counts whole ticks of 1/18.2 s.
  EXPECT_NEAR(LastDownload.seconds, seconds, 1 / 18.2 + 0.001);
  EXPECT_TRUE(OnScreen("Download OK: prog.bin, 20480 bytes in 80 blocks")) << tm.Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PacedLineTest,
    // Never faster than the wire (to the clock's millisecond), at most 2% slower.
    ::testing::Values(PaceCase{"Paced", "sim:", kWireSeconds - 0.001, kWireSeconds * 1.02},
                      PaceCase{"Instant", "sim-instant:", 0, 0.06}),
    [](const auto& p) { return p.param.name; });

}  // namespace
