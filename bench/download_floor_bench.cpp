// The real program's unpaced block download beside the floor of the same
// exchange, in one run.
//
// Each round runs bench/pty_floor (260 bytes out over a pty, one byte back,
// no work on either side) for 4096 exchanges, then one 1 MiB download of
// the zovur binary: it runs on a pty of its own at 80x25 (its screen read
// and thrown away by a thread), with COM1 on a second pty whose master this
// benchmark serves as an instant loader, collecting each 260-byte block and
// answering ACK at once, just as the floor's loader does. Time per block is
// taken on the loader's side over the 4096 data blocks. The counters give
// the medians over the rounds and their ratio.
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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBlockSize = 260;
constexpr int kDataSize = 256;
constexpr size_t kFileSize = 1u << 20;
constexpr int kDataBlocks = static_cast<int>(kFileSize / kDataSize);
constexpr unsigned char kAck = 6;
constexpr int kWaitMs = 15000;

fs::path BesideMe(const char* env, const fs::path& relative) {
  if (const char* path = std::getenv(env)) return path;
  return fs::canonical("/proc/self/exe").parent_path() / relative;
}

// Why a round could not be measured; empty while all is well.
std::string failure;

bool Fail(const std::string& what) {
  if (failure.empty()) failure = what;
  return false;
}

bool Collect(int fd, unsigned char* buffer, int size) {
  for (int have = 0; have < size;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      return Fail("the program went quiet on COM1 after " + std::to_string(have) + " of " +
                  std::to_string(size) + " bytes");
    }
    const ssize_t n = read(fd, buffer + have, static_cast<size_t>(size - have));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Fail("COM1 closed");
    have += static_cast<int>(n);
  }
  return true;
}

bool Send(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write to the program");
    done += static_cast<size_t>(n);
  }
  return true;
}

// One run of the floor program: its microseconds per exchange. A run that
// fails is tried again: on a shared machine another program that opens a
// pty by its number can catch a freshly reused one.
double FloorMicroseconds() {
  const std::string command = BesideMe("PTY_FLOOR", "pty_floor").string() + " " +
                              std::to_string(kDataBlocks);
  for (int attempt = 0; attempt < 3; ++attempt) {
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) break;
    double us = 0;
    const bool read = std::fscanf(out, "%lf", &us) == 1;
    if (pclose(out) == 0 && read) return us;
  }
  return Fail(command + " failed"), 0;
}

// zovur on a pty of its own, COM1 on another.
class Program {
 public:
  bool Start(const fs::path& dir) {
    com_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (com_ < 0 || grantpt(com_) != 0 || unlockpt(com_) != 0) return Fail("no pty for COM1");
    const std::string slave = ptsname(com_);
    // Held open so that the master never sees a hang-up between opens.
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    // Both ends raw, as the floor's.
    for (const int fd : {slave_, com_}) {
      termios raw{};
      tcgetattr(fd, &raw);
      cfmakeraw(&raw);
      tcsetattr(fd, TCSANOW, &raw);
    }

    const fs::path binary = BesideMe("ZOVUR_BINARY", "../zovur");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&screen_, nullptr, nullptr, &size);
    if (pid_ < 0) return Fail("forkpty failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      execl(binary.c_str(), binary.c_str(), "--com1", slave.c_str(), "--com2", "none",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    drain_ = std::thread([this] { DrainScreen(); });
    return Sync();
  }

  // A typed character reaches COM1 only from the terminal loop: once it
  // arrives, the program is up and idle in terminal mode. A key that comes
  // while a download still waits for its last reply is dropped, so it is
  // typed again until one arrives; then the line is left to go quiet.
  bool Sync() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (!Type("Z")) return false;
      if (SawSyncKey(200)) {
        while (SawSyncKey(50)) {
        }
        return true;
      }
    }
    return Fail("the program does not take keys");
  }

  // ALT_E (Ctrl-A e) and the file name; the blocks are served and checked
  // against `source`. Microseconds per data block, 0 on failure.
  double Download(const std::vector<char>& source) {
    if (!Type("\x01" "ebench.bin\r")) return 0;
    unsigned char block[kBlockSize];
    if (!Collect(com_, block, kBlockSize)) return 0;
    uint32_t length = 0;
    std::memcpy(&length, block + 2 + 13, sizeof length);
    if (block[0] != 29 || length != kFileSize) return Fail("the info block is not the file's"), 0;
    std::vector<char> received;
    received.reserve(kFileSize);
    const auto start = Clock::now();
    auto end = start;
    if (!Send(com_, &kAck, 1)) return 0;
    for (int b = 1; b <= kDataBlocks; ++b) {
      if (!Collect(com_, block, kBlockSize)) return 0;
      if (b == kDataBlocks) end = Clock::now();
      const int count = block[0] | block[1] << 8;
      received.insert(received.end(), block + 2, block + 2 + std::min(count, kDataSize));
      if (!Send(com_, &kAck, 1)) return 0;
    }
    if (received != source) return Fail("the blocks differ from the file"), 0;
    if (!Sync()) return 0;
    return std::chrono::duration<double, std::micro>(end - start).count() / kDataBlocks;
  }

  ~Program() {
    if (pid_ > 0) {
      Type("\x01x");  // ALT_X
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) usleep(10000);
      }
      if (!ended) {
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
      }
    }
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (screen_ >= 0) close(screen_);
    if (slave_ >= 0) close(slave_);
    if (com_ >= 0) close(com_);
  }

 // What the screen showed last, without escape sequences.
  std::string ScreenTail() {
    std::lock_guard<std::mutex> lock(tail_mutex_);
    std::string text;
    for (size_t i = 0; i < tail_.size(); ++i) {
      if (tail_[i] == '\x1b') {
        while (i + 1 < tail_.size() && !std::isalpha(static_cast<unsigned char>(tail_[i + 1]))) ++i;
        ++i;
      } else if (std::isprint(static_cast<unsigned char>(tail_[i]))) {
        text += tail_[i];
      }
    }
    return text.size() > 400 ? text.substr(text.size() - 400) : text;
  }

 private:
  bool SawSyncKey(int timeout_ms) {
    pollfd p{com_, POLLIN, 0};
    unsigned char c = 0;
    while (poll(&p, 1, timeout_ms) == 1 && read(com_, &c, 1) == 1) {
      if (c == 'Z') return true;
    }
    return false;
  }

  bool Type(const char* keys) { return Send(screen_, keys, std::strlen(keys)); }

  void DrainScreen() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{screen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(screen_, buffer, sizeof buffer);
      if (n <= 0 && errno != EINTR && errno != EAGAIN) break;
      if (n > 0) {
        std::lock_guard<std::mutex> lock(tail_mutex_);
        tail_.append(buffer, static_cast<size_t>(n));
        if (tail_.size() > 8192) tail_.erase(0, tail_.size() - 4096);
      }
    }
  }

  int com_ = -1;
  int slave_ = -1;
  int screen_ = -1;
  pid_t pid_ = -1;
  std::thread drain_;
  std::atomic<bool> stop_{false};
  std::mutex tail_mutex_;
  std::string tail_;  // the last of the screen's output, for a failure's message
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_DownloadBesideFloor(benchmark::State& state) {
  // ZOVUR_FLOOR_ROUNDS=1 gives one round, for a run under a profiler.
  const char* rounds_env = std::getenv("ZOVUR_FLOOR_ROUNDS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : static_cast<int>(state.range(0));
  std::vector<char> source(kFileSize);
  std::mt19937 random(12345);
  for (auto& b : source) b = static_cast<char>(random());

  char dir_template[] = "/tmp/zovur-floor-XXXXXX";
  if (!mkdtemp(dir_template)) return state.SkipWithError("no temporary directory");
  const fs::path dir = dir_template;
  {
    std::ofstream file(dir / "bench.bin", std::ios::binary);
    file.write(source.data(), static_cast<std::streamsize>(source.size()));
    // COM1 at 115200 8N1; a pty has no baud rate, but a real line would.
    std::ofstream ini(dir / "Zovur.ini", std::ios::binary);
    ini << "0\r\n0 1\r\n0 0\r\n3 3\r\n0 0\r\nbench.bin\r\n\r\n\r\n\r\n\r\n";
  }

  std::vector<double> floor_us, zovur_us, ratios;
  failure.clear();
  for (auto _ : state) {
    Program program;
    if (!program.Start(dir)) break;
    for (int r = 0; r < rounds && failure.empty(); ++r) {
      const double floor = FloorMicroseconds();
      const double zovur = failure.empty() ? program.Download(source) : 0;
      if (!failure.empty()) break;
      floor_us.push_back(floor);
      zovur_us.push_back(zovur);
      ratios.push_back(zovur / floor);
      std::printf("round %d: floor %.1f us, zovur %.1f us per block, ratio %.2f\n", r + 1, floor,
                  zovur, zovur / floor);
      std::fflush(stdout);
    }
    if (!failure.empty()) failure += "; the screen showed last: " + program.ScreenTail();
  }
  fs::remove_all(dir);
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  state.counters["floor_us"] = Median(floor_us);
  state.counters["zovur_us"] = Median(zovur_us);
  state.counters["ratio"] = Median(zovur_us) / Median(floor_us);
  state.counters["ratio_of_rounds"] = Median(ratios);
}
BENCHMARK(BM_DownloadBesideFloor)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
