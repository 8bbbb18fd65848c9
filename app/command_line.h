// The zovur command line: which line stands behind each COM port, the
// video adapter, and the host's own features (history, logs, times,
// highlights, alerts).
//
//   zovur [--com1 LINE] [--com2 LINE] [--mono] [--scrollback N]
//         [--log-com1 FILE] [--log-com2 FILE] [--log-time[=FORM]] [--prefix KEY]
//         [--times[=delta]] [--highlight PATTERN=COLOUR]... [--alert PATTERN]...
//         [--config FILE] [--pulse-ms N] [--char-delay MS] [--line-delay MS]
//         [--wait-echo] [--timeout S] [--rs485-com1 [OPTS]] [--rs485-com2 [OPTS]]
//         [--share-com1 ADDR] [--share-com2 ADDR]
//   zovur --list | --help | --version
//
// LINE is a tty path, tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel or
// none; ADDR is unix:PATH, tcp:PORT or tcp:127.0.0.1:PORT, with ,ro for
// watchers only (host/share/share_address.h). The options may also stand in the host settings file, one a line
// (host_settings.h); the command line comes after it, so its options win
// and its highlights and alerts add to the file's. Parsing never exits: it
// returns what it found or a message that names the bad option or value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "factory/line_spec.h"
#include "host/base/text_pattern.h"
#include "host/keys/command_prefix.h"
#include "host/keys/key_feed.h"
#include "host/logs/session_log.h"
#include "host/screen/highlights.h"
#include "host/screen/time_column.h"
#include "host/share/share_address.h"

inline constexpr int kDefaultScrollback = 10000;
inline constexpr int kMaxScrollback = 1000000;
inline constexpr int kDefaultPulseMs = 250;
inline constexpr int kMaxPulseMs = 60000;
inline constexpr int kMaxTypingDelayMs = 10000;
inline constexpr int kMaxEchoTimeoutS = 3600;
inline constexpr size_t kMaxHighlights = 64;
inline constexpr size_t kMaxAlerts = 64;

struct CommandLine {
  LineSpec com[2];
  bool mono = false;
  int scrollback = kDefaultScrollback;  // history rows per window; 0 keeps none
  std::string log[2];                   // session log files; empty: none
  LogTime log_time = LogTime::kNone;    // time stamps at the log's line starts
  TimeMode times = TimeMode::kOff;      // the time column at the start
  std::vector<HighlightRule> highlights;
  std::vector<TextPattern> alerts;
  std::string config;  // --config FILE; empty: the default settings file
  uint8_t prefix = kDefaultPrefix;      // the command prefix's control key
  int pulse_ms = kDefaultPulseMs;                  // how long Ctrl-A { and } pulse DTR, RTS
  TypingPace pace;                      // --char-delay, --line-delay, --wait-echo, --timeout
  std::optional<ShareAddress> share[2];  // where each port's line is shared; none: not
  bool help = false;
  bool version = false;
  bool list = false;  // --list: the machine's serial ports
  std::string script;                    // --script FILE: run right after start-up
  std::vector<std::string> script_args;  // its words after --
};

// The default lines: --com1 sim --com2 quel.
CommandLine DefaultCommandLine();
// The command line alone.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);
// The settings file's lines (each the words of one option, `source` naming
// where it came from: "zovur.conf line 3") and then the command line.
struct SettingsLine {
  std::string source;
  std::vector<std::string> words;
};
std::optional<CommandLine> ParseCommandLine(const std::vector<SettingsLine>& settings,
                                            const std::vector<std::string>& args, std::string* error);

// The text of --help, naming the command prefix `prefix`.
std::string UsageText(uint8_t prefix = kDefaultPrefix);
