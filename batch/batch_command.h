// The command lines of the batch commands, which load files into one
// controller or many without the full screen:
//
//   zovur load [--line LINE]... [--baud N] [--frame 8N1] [--run ARGS]
//              [--no-type] [--timeout S] [--alert PATTERN]... [--check] [--json] [--rs485 [OPTS]]
//              [--char-delay MS] [--line-delay MS] [--wait-echo] FILE...
//   zovur osupdate [--line LINE]... [--baud N] [--frame 8N1] [--type TEXT]
//                  [--timeout S] [--alert PATTERN]... [--check] [--json] [--rs485 [OPTS]]
//                  [--char-delay MS] [--line-delay MS] [--wait-echo] [IMAGE]
//   zovur run SCRIPT [--line LINE]... [--baud N] [--frame 8N1] [--timeout S]
//             [--alert PATTERN]... [--check] [--json] [--share ADDR] [-- ARG...]
//
// Parsing never exits and touches nothing: it returns what it found or a
// message naming the bad option or value. Files are checked later, all of
// them before anything is sent (batch_files.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "factory/line_spec.h"
#include "host/base/text_pattern.h"
#include "host/keys/key_feed.h"
#include "host/share/share_address.h"

enum class BatchKind { kLoad, kOsUpdate, kRun };

// Data bits, parity and stop bits as indices into the driver's tables.
struct BatchFrame {
  int16_t data_bits = 8;  // 5..8
  int16_t parity = 0;     // 0 N, 1 O, 2 E, 3 M, 4 S
  int16_t stop_bits = 1;  // 1 or 2
  friend bool operator==(const BatchFrame&, const BatchFrame&) = default;
};

inline constexpr int64_t kDefaultBatchTimeoutMs = 10'000;
inline constexpr const char* kDefaultImage = "main.img";

struct BatchCommand {
  BatchKind kind = BatchKind::kLoad;
  std::vector<LineSpec> lines;          // at least one; default the simulated controller
  std::optional<int32_t> baud;          // every line; none keeps each line's own
  std::optional<BatchFrame> frame;
  std::vector<std::string> files;       // load: FILE...; osupdate: the one IMAGE; run: SCRIPT
  std::vector<std::string> script_args;  // run: the words after --
  bool run = false;                     // load: type the run command after the files
  std::vector<std::string> run_args;    // at most four
  bool no_type = false;                 // load: wait for '!' without typing "load\r"
  std::optional<std::string> type_text;  // osupdate: typed first, escapes decoded
  int64_t timeout_ms = kDefaultBatchTimeoutMs;
  TypingPace pace;                      // what is typed: load\r, --type, --run
  std::vector<TextPattern> alerts;      // counted in what each line received
  bool check = false;  // open and close every line, send nothing, say what would go
  std::optional<ShareAddress> share;    // run: the one line shared there
  bool json = false;
  bool help = false;
};

// Whether `word` (the first argument) names a batch command.
bool IsBatchCommand(std::string_view word);
// `args` starts with the command word ("load" or "osupdate").
std::optional<BatchCommand> ParseBatchCommand(const std::vector<std::string>& args,
                                              std::string* error);
// C-style escapes of --type: \r \n \t \e \\ \xHH. Empty and a message when
// one is malformed.
std::optional<std::string> DecodeEscapes(std::string_view text, std::string* error);

// The text of `zovur load --help`, `zovur osupdate --help` and `zovur run --help`.
std::string BatchUsageText(BatchKind kind);
// The lines of `zovur --help` that name the batch commands.
std::string BatchHelp();
