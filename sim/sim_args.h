// zarn-sim's command line, shared by the POSIX and the Windows program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/sim_line.h"

struct SimConfig {
  SimDevice device = SimDevice::kController;
  SimOptions options;
  bool pty = false;
  std::optional<int> tcp_port;
  uint32_t baud = 57600;  // TCP pacing; a pty follows its own settings
};

extern const char kSimUsage[];

// Returns an error message, "help" or "version", or empty when the command
// line is good.
std::string ParseSimArgs(int argc, char** argv, SimConfig* config);
// ParseSimArgs, with --help, --version and a bad command line answered on
// stdout or stderr: the exit status then, nothing when the simulator runs.
std::optional<int> AnswerSimArgs(int argc, char** argv, SimConfig* config);
