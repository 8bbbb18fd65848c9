// The simulated Zarn controller: its console and the states that take over
// the line from it. At the console the controller echoes and edits what is
// typed and runs a command per line: load (the block loader), date and time
// (set, or shown and asked for on the next line), dir with drives a: and b:,
// osupdate (the OS-image receiver), help, and the name of a stored program
// with up to four parameters, which "runs" it. Every command ends with a
// fresh prompt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/controller_clock.h"
#include "sim/disk.h"
#include "sim/image_receiver.h"
#include "sim/loader.h"
#include "sim/sim_device.h"
#include "sim/sim_random.h"

inline constexpr const char* kControllerPrompt = "zarn> ";
inline constexpr int kMaxRunParameters = 4;

struct ControllerOptions {
  std::filesystem::path disk = "zarn-disk";
  bool image_mode = false;
  double nak_probability = 0;  // a good block or chunk is asked for again
  std::optional<CivilTime> start_time;  // none: the host's local time
};

class SimController : public SimPeerDevice {
 public:
  SimController(const ControllerOptions& options, SimRandom& random, int64_t now_ms);

  void Receive(uint8_t byte, int64_t now_ms, std::string& out) override;
  void Tick(int64_t now_ms, std::string& out) override;
  int64_t NextDeadlineMs() const override;
  void Connected(int64_t now_ms, std::string& out) override;

  const ControllerClock& Clock() const { return clock_; }

 private:
  enum class Mode { kConsole, kAskDate, kAskTime, kLoading, kImage };

  void Line(const std::string& line, int64_t now_ms, std::string& out);
  void Command(const std::vector<std::string>& words, int64_t now_ms, std::string& out);
  void DateCommand(const std::vector<std::string>& words, int64_t now_ms, std::string& out);
  void TimeCommand(const std::vector<std::string>& words, int64_t now_ms, std::string& out);
  void SetDate(const std::string& text, int64_t now_ms, std::string& out);
  void SetTime(const std::string& text, int64_t now_ms, std::string& out);
  void Dir(const std::vector<std::string>& words, std::string& out);
  void Run(const std::vector<std::string>& words, std::string& out);
  void Help(std::string& out);
  void Prompt(std::string& out) { out += kControllerPrompt; }

  SimDisk disk_;
  ControllerClock clock_;
  ConsoleEditor editor_;
  BlockLoader loader_;
  ImageReceiver image_;
  Mode mode_ = Mode::kConsole;
};
