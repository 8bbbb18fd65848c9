/*
 * Keeps one Machine for the whole process on a host with a made-up clock and a fixed date, so that
 * runs do not depend on the real time.
 */
#include "fuzz/support/fuzz_machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class QuietHost : public Host {
 public:
  int64_t NowMs() override { return now_ms_; }
  std::tm LocalTime() override {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0: midnight on 14 April 2000.
    t.tm_year = 100;
    t.tm_mon = 3;
    t.tm_mday = 14;
    return t;
  }
  void Wait(Machine&, WaitSet&) override { ++now_ms_; }  // a halt lets time pass

 private:
  int64_t now_ms_ = 0;
};

struct WorkDir {
  std::filesystem::path path;
  ~WorkDir() {
    std::error_code ec;
    // Steps out first, as some systems refuse to remove a working directory.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

Machine& FuzzMachine() {
  static QuietHost host;
  static Machine machine(host);
  static bool made_current = (SetCurrentMachine(&machine), true);
  (void)made_current;
  return machine;
}

const std::filesystem::path& FuzzWorkDir(const char* name) {
  // Only the first call's `name` counts; later calls get the same folder.
  static WorkDir dir = [name] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("zovur-fuzz-" + std::string(name) + "-XXXXXX")).string();
    if (mkdtemp(path.data()) == nullptr) FuzzFail("cannot make a temporary folder");
    std::filesystem::current_path(path);
    return WorkDir{path};
  }();
  return dir.path;
}

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
