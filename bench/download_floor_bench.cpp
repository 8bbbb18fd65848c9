// The real program's unpaced block download beside the floor of the same
// exchange, in one run: over a pty, and over the two device-server lines.
//
// BM_DownloadBesideFloor: each round runs bench/pty_floor (260 bytes out
// over a pty, one byte back, no work on either side) for 4096 exchanges,
// then one 1 MiB download of the zovur binary: it runs on a pty of its own
// at 80x25 (its screen read and thrown away by a thread), with COM1 on a
// second pty whose master this benchmark serves as an instant loader,
// collecting each 260-byte block and answering ACK at once, just as the
// floor's loader does.
//
// BM_DeviceServerDownloadBesideFloor: the same over loopback TCP. Each round
// runs bench/tcp_floor, then one download by a zovur whose COM1 is
// tcp:127.0.0.1:PORT and one by a zovur whose COM1 is rfc2217:127.0.0.1:PORT;
// the benchmark is the device server of both, the second one speaking
// Telnet with the COM-PORT option agreed and every command answered.
//
// Time per block is taken on the loader's side over the 4096 data blocks,
// and the program's CPU (user + system) over the same blocks. The counters
// give the medians over the rounds and their ratios.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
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
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "floor_exchange.h"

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

// The loader's end of COM1: a pty's master, or the device server's end of
// the program's TCP connection, raw or speaking Telnet. For Telnet it is the
// server side of the options the line asks for (BINARY, SUPPRESS-GO-AHEAD,
// COM-PORT-OPTION: all agreed) and answers each Com Port Control command as
// a server does (the command plus 100, the value it took), so the line
// holds nothing back; the data between reaches the loader without them.
class ComEnd {
 public:
  enum class Kind { kPty, kTcp, kRfc2217 };

  explicit ComEnd(Kind kind) : kind_(kind) {}
  ~ComEnd() {
    for (const int fd : {fd_, slave_, listener_}) {
      if (fd >= 0) close(fd);
    }
  }
  ComEnd(const ComEnd&) = delete;
  ComEnd& operator=(const ComEnd&) = delete;

  // Makes the end the program's COM1 opens: *line is its LINE.
  bool Open(std::string* line) {
    if (kind_ == Kind::kPty) return OpenPty(line);
    sockaddr_in address{};
    listener_ = floor_exchange::ListenOnLoopback(&address);
    if (listener_ < 0) return Fail("cannot listen on 127.0.0.1");
    *line = std::string(kind_ == Kind::kTcp ? "tcp" : "rfc2217") + ":127.0.0.1:" +
            std::to_string(ntohs(address.sin_port));
    return true;
  }

  // Once the program runs: takes its connection.
  bool Connected() {
    if (kind_ == Kind::kPty) return true;
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) return Fail("the program did not connect");
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return Fail("accept failed");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  // Waits for and takes exactly `size` data bytes.
  bool Collect(unsigned char* buffer, int size) {
    for (int have = 0; have < size;) {
      if (data_pos_ == data_.size() && !Fill(kWaitMs)) {
        return Fail("the program went quiet on COM1 after " + std::to_string(have) + " of " +
                    std::to_string(size) + " bytes");
      }
      const size_t n = std::min(data_.size() - data_pos_, static_cast<size_t>(size - have));
      std::memcpy(buffer + have, data_.data() + data_pos_, n);
      data_pos_ += n;
      have += static_cast<int>(n);
    }
    return true;
  }

  // The next data byte within `timeout_ms`; -1 when none came.
  int NextByte(int timeout_ms) {
    if (data_pos_ == data_.size() && !Fill(timeout_ms)) return -1;
    return data_[data_pos_++];
  }

  // Data for the program (the loader's answers: no IAC among them).
  bool Send(const void* data, size_t size) { return ::Send(fd_, data, size); }

 private:
  bool OpenPty(std::string* line) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return Fail("no pty for COM1");
    *line = ptsname(fd_);
    // Held open so that the master never sees a hang-up between opens.
    slave_ = open(line->c_str(), O_RDWR | O_NOCTTY);
    // Both ends raw, as the floor's.
    for (const int fd : {slave_, fd_}) {
      termios raw{};
      tcgetattr(fd, &raw);
      cfmakeraw(&raw);
      tcsetattr(fd, TCSANOW, &raw);
    }
    return true;
  }

  // Reads what came within `timeout_ms`; false when nothing did.
  bool Fill(int timeout_ms) {
    data_.clear();
    data_pos_ = 0;
    while (data_.empty()) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      unsigned char raw[4096];
      const ssize_t n = read(fd_, raw, sizeof raw);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      if (kind_ == Kind::kRfc2217) {
        Decode(raw, static_cast<size_t>(n));
      } else {
        data_.assign(raw, raw + n);
      }
    }
    return true;
  }

  static constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252,
                                 kDo = 253, kDont = 254, kComPort = 44;

  void Decode(const unsigned char* in, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const unsigned char b = in[i];
      switch (parse_) {
        case Parse::kData:
          if (b == kIac) {
            parse_ = Parse::kIac;
          } else {
            data_.push_back(b);
          }
          break;
        case Parse::kIac:
          parse_ = Parse::kData;
          if (b == kIac) {
            data_.push_back(b);
          } else if (b >= kWill && b <= kDont) {
            verb_ = b;
            parse_ = Parse::kOption;
          } else if (b == kSb) {
            sub_.clear();
            parse_ = Parse::kSub;
          }
          break;
        case Parse::kOption:
          parse_ = Parse::kData;
          Answer(verb_, b);
          break;
        case Parse::kSub:
          if (b == kIac) {
            parse_ = Parse::kSubIac;
          } else {
            sub_.push_back(b);
          }
          break;
        case Parse::kSubIac:
          if (b == kIac) {
            sub_.push_back(b);
            parse_ = Parse::kSub;
          } else {
            if (b == kSe) AnswerComPort();
            parse_ = Parse::kData;
          }
          break;
      }
    }
  }

  // WILL/DO for the options a device server agrees to, WONT/DONT else,
  // each once.
  void Answer(unsigned char verb, unsigned char option) {
    if (verb == kWont || verb == kDont || answered_[verb][option]) return;
    answered_[verb][option] = true;
    const bool agree = option == 0 || option == 3 || (option == kComPort && verb == kWill);
    const unsigned char reply[] = {kIac,
                                   static_cast<unsigned char>(verb == kWill ? (agree ? kDo : kDont)
                                                                            : (agree ? kWill : kWont)),
                                   option};
    ::Send(fd_, reply, sizeof reply);
  }

  void AnswerComPort() {
    if (sub_.size() < 2 || sub_[0] != kComPort) return;
    std::vector<unsigned char> reply = {kIac, kSb, kComPort, static_cast<unsigned char>(sub_[1] + 100)};
    for (size_t i = 2; i < sub_.size(); ++i) {
      reply.push_back(sub_[i]);
      if (sub_[i] == kIac) reply.push_back(kIac);
    }
    reply.insert(reply.end(), {kIac, kSe});
    ::Send(fd_, reply.data(), reply.size());
  }

  enum class Parse { kData, kIac, kOption, kSub, kSubIac };

  Kind kind_;
  int fd_ = -1;
  int slave_ = -1;
  int listener_ = -1;
  std::vector<unsigned char> data_;
  size_t data_pos_ = 0;
  Parse parse_ = Parse::kData;
  unsigned char verb_ = 0;
  std::vector<unsigned char> sub_;
  std::map<unsigned char, std::map<unsigned char, bool>> answered_;
};

// The CPU a process has used so far, in microseconds: the time its threads
// spent on a CPU (user + system), from the scheduler's own count in
// nanoseconds; where the kernel keeps none, from the clock ticks of
// /proc/PID/stat (10 ms steps).
double CpuMicroseconds(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  double ns = 0;
  bool counted = false;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) {
      ns += on_cpu;
      counted = true;
    }
  }
  if (counted) return ns / 1000;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // utime and stime: the 12th and 13th fields after the command's ")".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12 || i == 13) ticks += std::stod(field);
  }
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figure {
  double us = 0;   // per exchange or block
  double cpu = 0;  // CPU per exchange or block (user + system)
};

// One run of a floor program: microseconds and CPU per exchange. A run that
// fails is tried again: on a shared machine another program that opens a
// pty by its number can catch a freshly reused one.
Figure FloorRun(const char* env, const char* name) {
  const std::string command = BesideMe(env, name).string() + " " + std::to_string(kDataBlocks);
  for (int attempt = 0; attempt < 3; ++attempt) {
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) break;
    Figure figure;
    const bool read = std::fscanf(out, "%lf %lf", &figure.us, &figure.cpu) == 2;
    if (pclose(out) == 0 && read) return figure;
  }
  return Fail(command + " failed"), Figure{};
}

// zovur on a pty of its own, COM1 on the loader's end.
class Program {
 public:
  explicit Program(ComEnd::Kind kind) : com_(kind) {}

  bool Start(const fs::path& dir) {
    std::string line;
    if (!com_.Open(&line)) return false;
    const fs::path binary = BesideMe("ZOVUR_BINARY", "../zovur");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&screen_, nullptr, nullptr, &size);
    if (pid_ < 0) return Fail("forkpty failed");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      execl(binary.c_str(), binary.c_str(), "--com1", line.c_str(), "--com2", "none",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    drain_ = std::thread([this] { DrainScreen(); });
    return com_.Connected() && Sync();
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
  // against `source`. Microseconds and the program's CPU per data block;
  // zero on failure.
  Figure Download(const std::vector<char>& source) {
    if (!Type("\x01" "ebench.bin\r")) return {};
    unsigned char block[kBlockSize];
    if (!com_.Collect(block, kBlockSize)) return {};
    uint32_t length = 0;
    std::memcpy(&length, block + 2 + 13, sizeof length);
    if (block[0] != 29 || length != kFileSize) return Fail("the info block is not the file's"), Figure{};
    std::vector<char> received;
    received.reserve(kFileSize);
    const double cpu_start = CpuMicroseconds(pid_);
    const auto start = Clock::now();
    auto end = start;
    double cpu_end = cpu_start;
    if (!com_.Send(&kAck, 1)) return {};
    for (int b = 1; b <= kDataBlocks; ++b) {
      if (!com_.Collect(block, kBlockSize)) return {};
      if (b == kDataBlocks) {
        end = Clock::now();
        cpu_end = CpuMicroseconds(pid_);
      }
      const int count = block[0] | block[1] << 8;
      received.insert(received.end(), block + 2, block + 2 + std::min(count, kDataSize));
      if (!com_.Send(&kAck, 1)) return {};
    }
    if (received != source) return Fail("the blocks differ from the file"), Figure{};
    if (!Sync()) return {};
    return {std::chrono::duration<double, std::micro>(end - start).count() / kDataBlocks,
            (cpu_end - cpu_start) / kDataBlocks};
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
    for (int c = com_.NextByte(timeout_ms); c >= 0; c = com_.NextByte(timeout_ms)) {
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

  ComEnd com_;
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

// The file to download and the program's working directory, for one run.
class Workspace {
 public:
  Workspace() : source_(kFileSize) {
    std::mt19937 random(12345);
    for (auto& b : source_) b = static_cast<char>(random());
    char dir_template[] = "/tmp/zovur-floor-XXXXXX";
    if (!mkdtemp(dir_template)) {
      Fail("no temporary directory");
      return;
    }
    dir_ = dir_template;
    std::ofstream file(dir_ / "bench.bin", std::ios::binary);
    file.write(source_.data(), static_cast<std::streamsize>(source_.size()));
    // COM1 at 115200 8N1; a pty has no baud rate, but a real line would
    // (and an RFC 2217 server is told so).
    std::ofstream ini(dir_ / "Zovur.ini", std::ios::binary);
    ini << "0\r\n0 1\r\n0 0\r\n3 3\r\n0 0\r\nbench.bin\r\n\r\n\r\n\r\n\r\n";
  }
  ~Workspace() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  const fs::path& dir() const { return dir_; }
  const std::vector<char>& source() const { return source_; }

 private:
  std::vector<char> source_;
  fs::path dir_;
};

// ZOVUR_FLOOR_ROUNDS=1 gives one round, for a run under a profiler.
int Rounds(const benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);  // a program that closed its connection fails the write instead
  const char* rounds_env = std::getenv("ZOVUR_FLOOR_ROUNDS");
  return rounds_env ? std::max(1, std::atoi(rounds_env)) : static_cast<int>(state.range(0));
}

// The figures of each round of one kind, and their medians as counters.
struct Series {
  std::vector<double> us, cpu, ratios;
  void Add(const Figure& figure, const Figure& floor) {
    us.push_back(figure.us);
    cpu.push_back(figure.cpu);
    ratios.push_back(figure.us / floor.us);
  }
};

void Report(benchmark::State& state, const std::string& prefix, const Series& series, const Series& floor) {
  state.counters[prefix + "_us"] = Median(series.us);
  state.counters[prefix + "_cpu_us"] = Median(series.cpu);
  state.counters[prefix + "_ratio"] = Median(series.us) / Median(floor.us);
  state.counters[prefix + "_ratio_of_rounds"] = Median(series.ratios);
}

void PrintRound(int round, const char* floor_name, const Figure& floor,
                const std::vector<std::pair<const char*, Figure>>& runs) {
  std::printf("round %d: %s floor %.1f us (cpu %.1f)", round, floor_name, floor.us, floor.cpu);
  for (const auto& [name, figure] : runs) {
    std::printf(", %s %.1f us per block (cpu %.1f), ratio %.2f", name, figure.us, figure.cpu,
                figure.us / floor.us);
  }
  std::printf("\n");
  std::fflush(stdout);
}

void BM_DownloadBesideFloor(benchmark::State& state) {
  const int rounds = Rounds(state);
  failure.clear();
  Workspace workspace;
  Series floor, zovur;
  for (auto _ : state) {
    Program program(ComEnd::Kind::kPty);
    if (!failure.empty() || !program.Start(workspace.dir())) break;
    for (int r = 0; r < rounds && failure.empty(); ++r) {
      const Figure floor_run = FloorRun("PTY_FLOOR", "pty_floor");
      const Figure run = failure.empty() ? program.Download(workspace.source()) : Figure{};
      if (!failure.empty()) break;
      floor.Add(floor_run, floor_run);
      zovur.Add(run, floor_run);
      PrintRound(r + 1, "pty", floor_run, {{"zovur", run}});
    }
    if (!failure.empty()) failure += "; the screen showed last: " + program.ScreenTail();
  }
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  state.counters["floor_us"] = Median(floor.us);
  state.counters["floor_cpu_us"] = Median(floor.cpu);
  state.counters["zovur_us"] = Median(zovur.us);
  state.counters["cpu_us"] = Median(zovur.cpu);
  state.counters["ratio"] = Median(zovur.us) / Median(floor.us);
  state.counters["ratio_of_rounds"] = Median(zovur.ratios);
}
BENCHMARK(BM_DownloadBesideFloor)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DeviceServerDownloadBesideFloor(benchmark::State& state) {
  const int rounds = Rounds(state);
  failure.clear();
  Workspace workspace;
  Series floor, tcp, rfc2217;
  for (auto _ : state) {
    Program tcp_program(ComEnd::Kind::kTcp);
    Program rfc2217_program(ComEnd::Kind::kRfc2217);
    if (!failure.empty() || !tcp_program.Start(workspace.dir()) ||
        !rfc2217_program.Start(workspace.dir())) {
      break;
    }
    for (int r = 0; r < rounds && failure.empty(); ++r) {
      const Figure floor_run = FloorRun("TCP_FLOOR", "tcp_floor");
      const Figure tcp_run = failure.empty() ? tcp_program.Download(workspace.source()) : Figure{};
      const Figure rfc2217_run = failure.empty() ? rfc2217_program.Download(workspace.source()) : Figure{};
      if (!failure.empty()) break;
      floor.Add(floor_run, floor_run);
      tcp.Add(tcp_run, floor_run);
      rfc2217.Add(rfc2217_run, floor_run);
      PrintRound(r + 1, "tcp", floor_run, {{"tcp", tcp_run}, {"rfc2217", rfc2217_run}});
    }
    if (!failure.empty()) {
      failure += "; the screens showed last: tcp: " + tcp_program.ScreenTail() +
                 "; rfc2217: " + rfc2217_program.ScreenTail();
    }
  }
  if (!failure.empty()) return state.SkipWithError(failure.c_str());
  state.counters["floor_us"] = Median(floor.us);
  state.counters["floor_cpu_us"] = Median(floor.cpu);
  Report(state, "tcp", tcp, floor);
  Report(state, "rfc2217", rfc2217, floor);
}
BENCHMARK(BM_DeviceServerDownloadBesideFloor)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
