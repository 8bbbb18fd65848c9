// The zovur command line: which line stands behind each COM port, and the
// video adapter.
//
//   zovur [--com1 LINE] [--com2 LINE] [--mono] [--scrollback N]
//         [--log-com1 FILE] [--log-com2 FILE] [--log-time] [--prefix KEY]
//         [--pulse-ms N] [--char-delay MS] [--line-delay MS] [--wait-echo]
//         [--timeout S] [--rs485-com1 [OPTS]] [--rs485-com2 [OPTS]]
//   zovur --list | --help | --version
//
// LINE is a tty path, tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel or
// none. Parsing never exits: it returns what it found or a message that
// names the bad option or value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "factory/line_spec.h"
#include "host/keys/command_prefix.h"
#include "host/keys/key_feed.h"

inline constexpr int kDefaultScrollback = 10000;
inline constexpr int kMaxScrollback = 1000000;
inline constexpr int kDefaultPulseMs = 250;
inline constexpr int kMaxPulseMs = 60000;
inline constexpr int kMaxTypingDelayMs = 10000;
inline constexpr int kMaxEchoTimeoutS = 3600;

struct CommandLine {
  LineSpec com[2];
  bool mono = false;
  int scrollback = kDefaultScrollback;  // history rows per window; 0 keeps none
  std::string log[2];                   // session log files; empty: none
  bool log_time = false;                // time stamps at the log's line starts
  uint8_t prefix = kDefaultPrefix;      // the command prefix's control key
  int pulse_ms = kDefaultPulseMs;                  // how long Ctrl-A { and } pulse DTR, RTS
  TypingPace pace;                      // --char-delay, --line-delay, --wait-echo, --timeout
  bool help = false;
  bool version = false;
  bool list = false;  // --list: the machine's serial ports
  std::string script;                    // --script FILE: run right after start-up
  std::vector<std::string> script_args;  // its words after --
};

// The default lines: --com1 sim --com2 quel.
CommandLine DefaultCommandLine();
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

// The text of --help, naming the command prefix `prefix`.
std::string UsageText(uint8_t prefix = kDefaultPrefix);
