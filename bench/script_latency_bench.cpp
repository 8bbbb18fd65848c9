// How fast a script answers what it expects, beside how fast a typed key
// reaches the wire, all on ptys with the real zovur binary.
//
// - KeyToWire: the terminal on a pty of its own (80x25) with COM1 on a
//   second pty; a character typed on the terminal's pty until it arrives on
//   COM1's master.
// - ExpectToAnswer/Terminal: the same terminal started with --script
//   ping.lua, which waits for "ping\n" and sends "pong\r"; from the write of
//   the expected text's last byte on COM1's master until the first byte of
//   the answer arrives there.
// - ExpectToAnswer/Run: the same script under zovur run on COM1's pty.
//
// Each iteration is one exchange, timed by hand; the counters give the
// median and the 99th percentile in milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPingScript =
    "while true do\n"
    "  expect(\"ping\\n\", 3600)\n"
    "  send(\"pong\\r\")\n"
    "end\n";

fs::path Zovur() {
  if (const char* path = std::getenv("ZOVUR_BINARY")) return path;
  return fs::path(ZOVUR_BUILD_DIR) / "zovur";
}

// Waits for `needle` on `fd`; the time it arrived, or nullopt after 5 s.
std::optional<Clock::time_point> WaitFor(int fd, const std::string& needle, std::string* seen) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (size_t at = seen->find(needle); at != std::string::npos) {
      seen->erase(0, at + needle.size());
      return Clock::now();
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) seen->append(buffer, static_cast<size_t>(n));
  }
  return std::nullopt;
}

// zovur (the terminal on a pty of its own, or zovur run on pipes) with COM1
// on a pty whose master the benchmark holds.
class Program {
 public:
  // `run`: zovur run; otherwise the terminal, with `script` when not empty.
  Program(bool run, const std::string& script) {
    com_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(com_);
    unlockpt(com_);
    const std::string slave = ptsname(com_);
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    for (const int fd : {slave_, com_}) {
      termios raw{};
      tcgetattr(fd, &raw);
      cfmakeraw(&raw);
      tcsetattr(fd, TCSANOW, &raw);
    }
    dir_ = fs::temp_directory_path() / ("zovur-script-bench-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ping.lua") << kPingScript;
    const std::string zovur = Zovur().string();
    std::vector<std::string> args{zovur};
    if (run) {
      args.insert(args.end(), {"run", "ping.lua", "--line", slave});
    } else {
      args.insert(args.end(), {"--com1", slave, "--com2", "none"});
      if (!script.empty()) args.insert(args.end(), {"--script", script});
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&screen_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The screen is read and thrown away, so the program never blocks on it.
    drain_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{screen_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(screen_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~Program() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    stop_ = true;
    drain_.join();
    close(screen_);
    close(slave_);
    close(com_);
    fs::remove_all(dir_);
  }

  int com() const { return com_; }
  int screen() const { return screen_; }
  std::string seen;

 private:
  int com_ = -1, slave_ = -1, screen_ = -1;
  pid_t pid_ = -1;
  fs::path dir_;
  std::thread drain_;
  std::atomic<bool> stop_{false};
};

void Report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void KeyToWire(benchmark::State& state) {
  Program program(false, "");
  // Up and idle once a typed key arrives.
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) {
    (void)!write(program.screen(), "z", 1);
    up = WaitFor(program.com(), "z", &program.seen).has_value();
  }
  if (!up) return state.SkipWithError("the terminal does not take keys");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    (void)!write(program.screen(), "k", 1);
    auto arrived = WaitFor(program.com(), "k", &program.seen);
    if (!arrived) return state.SkipWithError("a key did not arrive");
    const double elapsed = std::chrono::duration<double>(*arrived - start).count();
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  Report(state, ms);
}

void ExpectToAnswer(benchmark::State& state, bool run) {
  Program program(run, run ? "" : "ping.lua");
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) {
    (void)!write(program.com(), "ping\n", 5);
    up = WaitFor(program.com(), "pong\r", &program.seen).has_value();
  }
  if (!up) return state.SkipWithError("the script does not answer");
  std::vector<double> ms;
  for (auto _ : state) {
    (void)!write(program.com(), "pin", 3);
    const auto start = Clock::now();
    (void)!write(program.com(), "g\n", 2);
    auto arrived = WaitFor(program.com(), "p", &program.seen);
    if (!arrived || !WaitFor(program.com(), "ong\r", &program.seen)) {
      return state.SkipWithError("no answer");
    }
    const double elapsed = std::chrono::duration<double>(*arrived - start).count();
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  Report(state, ms);
}

BENCHMARK(KeyToWire)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ExpectToAnswer, Terminal, false)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ExpectToAnswer, Run, true)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
