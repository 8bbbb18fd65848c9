// The entry of the batch commands `zovur load` and `zovur osupdate`: parse,
// check every file, build one job per line, run them side by side, report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/line_job.h"

// `args` starts with the command word; returns the exit status.
int BatchMain(const std::vector<std::string>& args);

struct PreparedBatch {
  BatchCommand command;
  std::vector<LineJob> jobs;  // one per line, in the order given
};

// The command parsed and every file checked, or nullopt with the message
// printed and the exit status in *status (0 after --help).
std::optional<PreparedBatch> PrepareBatch(const std::vector<std::string>& args, int* status);
