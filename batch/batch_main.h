// The entry of the batch commands `zovur load` and `zovur osupdate`: parse,
// check every file, build one job per line, run them side by side, report.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_command.h"

// `args` starts with the command word; returns the exit status.
int BatchMain(const std::vector<std::string>& args);
