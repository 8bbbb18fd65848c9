// The command lines of zovur: the batch commands' (load, osupdate, run) and
// the terminal's. The input is the arguments, separated by NUL bytes; its first
// byte chooses which parser reads them (and, for a batch command, which
// command word comes first).
//
// Checked: a line is either parsed or refused with a message, and what is
// parsed is within what the program can use: at least one line, at most
// four run arguments, a frame of the driver's tables, a time-out that is
// positive, files for load, exactly one image for osupdate and one script
// for run; a script's arguments only with a script.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "batch/batch_command.h"
#include "fuzz/support/fuzz_machine.h"

namespace {

void CheckBatch(const BatchCommand& c) {
  if (c.help) return;
  if (c.lines.empty()) FuzzFail("a batch command without a line");
  if (c.run_args.size() > 4) FuzzFail("more than four run arguments");
  if (c.frame && (c.frame->data_bits < 5 || c.frame->data_bits > 8 || c.frame->parity < 0 ||
                  c.frame->parity > 4 || c.frame->stop_bits < 1 || c.frame->stop_bits > 2)) {
    FuzzFail("a frame outside the driver's tables");
  }
  if (c.timeout_ms <= 0) FuzzFail("a time-out that is not positive");
  if (c.kind == BatchKind::kLoad && c.files.empty()) FuzzFail("load without files");
  if (c.kind == BatchKind::kOsUpdate && c.files.size() != 1) FuzzFail("osupdate without one image");
  if (c.type_text && c.type_text->empty()) FuzzFail("an empty --type text");
  if (c.kind == BatchKind::kRun && c.files.size() != 1) FuzzFail("run without one script");
  if (c.kind != BatchKind::kRun && !c.script_args.empty()) FuzzFail("script arguments without a script");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0] % 4;
  std::vector<std::string> args;
  if (choice == 0) args.push_back("load");
  if (choice == 1) args.push_back("osupdate");
  if (choice == 3) args.push_back("run");
  std::string arg;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (size > 1) args.push_back(arg);
  std::string error;
  if (choice == 2) {
    const auto command = ParseCommandLine(args, &error);
    if (!command && error.empty()) FuzzFail("a command line refused without a message");
    if (command && command->script.empty() && !command->script_args.empty()) {
      FuzzFail("script arguments without --script");
    }
    return 0;
  }
  const auto command = ParseBatchCommand(args, &error);
  if (!command && error.empty()) FuzzFail("a batch command refused without a message");
  if (command) CheckBatch(*command);
  for (const std::string& a : args) {
    std::string why;
    if (!DecodeEscapes(a, &why) && why.empty()) FuzzFail("an escape refused without a message");
  }
  return 0;
}
