// The lines of a batch command at work together: one process per line.
//
// The program that drives a download keeps its state in static variables,
// one virtual PC's worth, so lines cannot share a process without sharing
// that state; a process of its own gives each line its own PC, and a line
// that fails or crashes takes no other line with it. The processes
// (line_processes.h) start after the command line and every file have been
// checked. Each opens its line and says so; only when all lines are open
// does the parent let them start, so a bad LINE means that nothing is sent
// anywhere. They report progress and results over their channels; the
// parent draws them.
//
// A stop signal (Ctrl-C reaches the whole process group, or every process
// of the console; a stop sent to the parent alone is passed on) makes every
// line stop sending at once and report its files cancelled; a second one
// ends them outright.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch_output.h"
#include "batch/line_job.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitLineNotOpened = 1;
inline constexpr int kExitBadUsage = 2;
inline constexpr int kExitTransferFailed = 3;

// Runs every job, one process each, and returns the exit status. `args` is
// the command line as given (a system that starts the program again for
// each line passes it on). Messages for lines that cannot be opened go to
// `errors`.
int RunFleet(const std::vector<LineJob>& jobs, const std::vector<std::string>& files,
             const std::vector<std::string>& args, BatchOutput& output, std::FILE* errors);
