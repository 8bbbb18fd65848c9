// Block download throughput.
//
// Paced: a 1 MiB download through the real terminal loop (F9, "load", '!')
// against the in-process simulated controller paced at 115200 baud 8N1, in
// virtual time: the simulator's clock and the machine's clock move only
// when the program has nothing to do, so the figure is the same on every
// machine. Stop-and-wait moves 256 file bytes per 260 bytes out and 1 back,
// so no implementation can beat 11520 * 256 / 261 bytes/s; the counter
// "ratio" is the achieved rate over that bound.
//
// Unpaced: the same download from a headless virtual PC in real time,
// through a pty pair, to the standalone zarn-sim answering at once; the
// counters give MiB/s and microseconds per 256-byte block.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/base/host_pass.h"
#include "host/lines/posix/tty_line.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keys.h"
#include "sim/sim_line.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"
#include "transfer/block_download.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileSize = 1u << 20;
constexpr double kBoundBytesPerSecond = 11520.0 * 256.0 / 261.0;
constexpr int kBlocksPerFile = 1 + static_cast<int>(kFileSize / 256);  // with the info block

std::vector<char> RandomBytes(size_t size) {
  std::vector<char> bytes(size);
  std::mt19937 random(12345);
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- paced

void BM_PacedDownload115200(benchmark::State& state) {
  const std::vector<char> source = RandomBytes(kFileSize);
  for (auto _ : state) {
    TestMachine tm;
    int64_t sim_ms = 0;
    const fs::path disk = tm.Dir() / "zarn-disk";
    fs::create_directories(disk);
    SimOptions options;
    options.disk = disk;
    options.paced = true;
    auto line = MakeSimLine(SimDevice::kController, options, [&] { return sim_ms; });
    tm.AttachLine(0, line.get());
    WriteBytes(tm.Dir() / "bench.bin", source);
    // COM1 at 115200 8N1 (baud index 0) with the file to load.
    {
      std::ofstream ini(tm.Dir() / "Zovur.ini", std::ios::binary);
      ini << "0\r\n0 1\r\n0 0\r\n3 3\r\n0 0\r\nbench.bin\r\n\r\n\r\n\r\n\r\n";
    }
    tm.Start([] { return ZovurMain(); });
    tm.RunUntilIdle();
    auto step = [&] {
      ++sim_ms;
      tm.AdvanceMs(1);
      tm.RunUntilIdle();
    };
    for (int i = 0; i < 200; ++i) step();  // the controller's banner settles

    const int64_t start_ms = sim_ms;
    tm.Type(key::kF9);
    tm.RunUntilIdle();
    const fs::path received = disk / "bench.bin";
    std::error_code error;
    while (!(fs::exists(received, error) && fs::file_size(received, error) == kFileSize)) {
      step();
      if (sim_ms - start_ms > 600'000) {
        state.SkipWithError("download did not finish within 10 virtual minutes");
        return;
      }
    }
    const double seconds = static_cast<double>(sim_ms - start_ms) / 1000.0;
    state.SetIterationTime(seconds);
    if (ReadBytes(received) != source) {
      state.SkipWithError("received file differs from the source");
      return;
    }
    const double rate = static_cast<double>(kFileSize) / seconds;
    state.counters["bytes_per_s"] = rate;
    state.counters["ratio"] = rate / kBoundBytesPerSecond;
    state.counters["ms_per_block"] = 1000.0 * seconds / kBlocksPerFile;
    tm.Type(key::kAltX);
    tm.RunUntilIdle();
  }
}
BENCHMARK(BM_PacedDownload115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// -------------------------------------------------------------- unpaced

// A virtual PC with no screen and no keyboard, on the real clock.
class HeadlessHost : public Host {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  std::tm LocalTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  }
  void Wait(Machine& /*machine*/, WaitSet& waits) override {
    std::vector<pollfd> fds;
    for (const auto& fd : waits.fds) fds.push_back({fd.fd, fd.events, 0});
    int timeout = 50;
    if (waits.deadline_ms >= 0) {
      const int64_t left = waits.deadline_ms - NowMs();
      timeout = left < 0 ? 0 : static_cast<int>(left < 50 ? left : 50);
    }
    poll(fds.data(), fds.size(), timeout);
    NextHostPass();
  }
};

fs::path SimBinary() {
  if (const char* path = std::getenv("ZARN_SIM")) return path;
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "zarn-sim";
}

// zarn-sim --pty in a child process; its pty path from the first line it
// prints.
struct SimProcess {
  pid_t pid = -1;
  std::string pty;

  bool Start(const fs::path& disk, std::string* error) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string binary = SimBinary().string();
      const std::string disk_arg = disk.string();
      execl(binary.c_str(), binary.c_str(), "--disk", disk_arg.c_str(), "--pty",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("pty: ", 0) != 0) {
      *error = "zarn-sim did not start (" + SimBinary().string() + "): " + line;
      return false;
    }
    pty = line.substr(5);
    return true;
  }
  ~SimProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Reads from COM1 until `text` has arrived; false after `timeout_ms`.
bool AwaitText(HeadlessHost& host, const std::string& text, int64_t timeout_ms) {
  std::string seen;
  const int64_t until = host.NowMs() + timeout_ms;
  while (host.NowMs() < until) {
    if (CharReady(1)) {
      seen.push_back(static_cast<char>(ReceiveChar(1)));
      if (seen.find(text) != std::string::npos) return true;
    } else {
      Halt();
    }
  }
  return false;
}

void BM_UnpacedPtyDownload(benchmark::State& state) {
  const std::vector<char> source = RandomBytes(kFileSize);
  char dir_template[] = "/tmp/zovur-bench-XXXXXX";
  if (!mkdtemp(dir_template)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const fs::path dir = dir_template;
  const fs::path disk = dir / "zarn-disk";
  fs::create_directories(disk);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);
  WriteBytes(dir / "bench.bin", source);

  SimProcess sim;
  std::string error;
  HeadlessHost host;
  Machine machine(host);
  SetCurrentMachine(&machine);
  std::unique_ptr<TtyLine> line;
  if (sim.Start(disk, &error)) {
    line = TtyLine::Open(sim.pty, [&host] { return host.NowMs(); }, &error);
  }
  if (!line) {
    state.SkipWithError(error.c_str());
  } else {
    machine.AttachLine(0, line.get());
    SelectVideoSegment();
    SetWindow(0, 0, 79, 23);
    ActivePort = 0;
    OpenPort(1, 115200, 8, 0, 1);
    std::snprintf(AutoFile, sizeof AutoFile, "bench.bin");
    AwaitText(host, "zarn> ", 500);

    double total_seconds = 0;
    for (auto _ : state) {
      fs::remove(disk / "bench.bin");
      SendString("load\r");
      if (!AwaitText(host, "!", 5000)) {
        state.SkipWithError("the simulated loader never said it was ready");
        break;
      }
      AutoLoadArmed = 1;
      const auto start = std::chrono::steady_clock::now();
      DownloadFile();
      const auto end = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(end - start).count();
      state.SetIterationTime(seconds);
      total_seconds += seconds;
      AwaitText(host, "zarn> ", 2000);  // the loader's report
      if (ReadBytes(disk / "bench.bin") != source) {
        state.SkipWithError("received file differs from the source");
        break;
      }
    }
    const double per_file = total_seconds / static_cast<double>(state.iterations());
    state.counters["MiB_per_s"] = 1.0 / per_file;
    state.counters["us_per_block"] = 1e6 * per_file / kBlocksPerFile;
    ClosePort(1);
    machine.AttachLine(0, nullptr);
  }
  SetCurrentMachine(nullptr);
  fs::current_path(old_cwd);
  fs::remove_all(dir);
}
BENCHMARK(BM_UnpacedPtyDownload)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
