// Fleet downloads: `zovur load` into 1, 64, 256 and 1000 simulated
// controllers at once, each line paced at 115200 baud 8N1 and loaded with
// the same 64 KiB file (sim:DIR lines, in-process in each line's process),
// on all cores and pinned to 4 (a small gateway PC). Real time: the lines
// are processes that the kernel runs side by side.
//
// Counters: wall_s (the whole command), ratio (wall time of the fleet over
// the wall time of one line on the same cores; the targets are at most 1.05
// on all cores and 1.10 on 4), user_ms_per_line and sys_ms_per_line (the CPU
// of the command and all its processes, per line), and the peak over the
// run of the summed resident (rss_kb) and proportional (pss_kb: shared
// pages divided among their users) set sizes of all its processes, sampled
// every 20 ms (every 250 ms for a thousand lines), with the PSS per line
// (pss_kb_per_line).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 64 * 1024;

// A field of /proc/PID/status or smaps_rollup in kB; 0 when gone.
long ProcKb(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

std::vector<pid_t> Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> pids;
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
};

Memory TreeMemory(pid_t root) {
  Memory m;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    const std::string dir = "/proc/" + std::to_string(pid);
    m.rss_kb += ProcKb(dir + "/status", "VmRSS:");
    m.pss_kb += ProcKb(dir + "/smaps_rollup", "Pss:");
    for (pid_t child : Children(pid)) todo.push_back(child);
  }
  return m;
}

struct Cpu {
  double user_s = 0;
  double sys_s = 0;
};

Cpu CpuOfChildren() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6,
          static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6};
}

// Pins the calling process (and what it starts) to the first `cores` CPUs
// it may use; 0 leaves it on all of them.
void PinToCores(int cores) {
  if (cores == 0) return;
  cpu_set_t allowed, pinned;
  sched_getaffinity(0, sizeof allowed, &allowed);
  CPU_ZERO(&pinned);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof pinned, &pinned);
}

double one_line_wall_s[2] = {0, 0};  // all cores, 4 cores

void BM_FleetLoad(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int cores = static_cast<int>(state.range(1));
  const fs::path dir = fs::temp_directory_path() / ("zovur-fleet-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::mt19937 random(7);
    std::string data(kFileBytes, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(dir / "P64.BIN", std::ios::binary) << data;
  }
  std::vector<std::string> args{ZOVUR_BUILD_DIR "/zovur", "load", "--baud", "115200", "--json"};
  for (int i = 0; i < lines; ++i) args.insert(args.end(), {"--line", "sim:" + (dir / ("d" + std::to_string(i))).string()});
  args.push_back((dir / "P64.BIN").string());

  double wall_total = 0;
  Cpu cpu_total;
  Memory peak;
  for (auto _ : state) {
    const Cpu cpu_before = CpuOfChildren();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      PinToCores(cores);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    std::atomic<bool> done{false};
    std::thread sampler([&] {
      while (!done) {
        const Memory m = TreeMemory(pid);
        peak.rss_kb = std::max(peak.rss_kb, m.rss_kb);
        peak.pss_kb = std::max(peak.pss_kb, m.pss_kb);
        // A look at a thousand processes' page tables takes a while itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(20, lines / 4)));
      }
    });
    int status = 0;
    waitpid(pid, &status, 0);
    done = true;
    sampler.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zovur load did not load every line");
      break;
    }
    const Cpu cpu_after = CpuOfChildren();
    wall_total += wall;
    cpu_total.user_s += cpu_after.user_s - cpu_before.user_s;
    cpu_total.sys_s += cpu_after.sys_s - cpu_before.sys_s;
    state.SetIterationTime(wall);
  }
  const double iterations = static_cast<double>(state.iterations());
  const double wall = wall_total / iterations;
  double& one_line = one_line_wall_s[cores == 0 ? 0 : 1];
  if (lines == 1) one_line = wall;
  state.counters["wall_s"] = wall;
  if (one_line > 0) state.counters["ratio"] = wall / one_line;
  state.counters["user_ms_per_line"] = cpu_total.user_s * 1000 / iterations / lines;
  state.counters["sys_ms_per_line"] = cpu_total.sys_s * 1000 / iterations / lines;
  state.counters["rss_kb"] = static_cast<double>(peak.rss_kb);
  state.counters["pss_kb"] = static_cast<double>(peak.pss_kb);
  state.counters["pss_kb_per_line"] = static_cast<double>(peak.pss_kb) / lines;
  fs::remove_all(dir);
}

// {lines, cores}: 0 cores is every core of the machine.
BENCHMARK(BM_FleetLoad)
    ->ArgNames({"lines", "cores"})
    ->ArgsProduct({{1, 64, 256, 1000}, {0, 4}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
