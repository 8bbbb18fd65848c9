/*
 * Takes a batch command from its arguments to its exit status. PrepareBatch parses, checks the
 * files or compiles the script, and copies the settings into one job per line; BatchMain then
 * picks the output and hands jobs and output to RunFleet. Whenever PrepareBatch returns nullopt it
 * has already printed its text and set the status, so the caller only has to return it.
 */
#include "batch/batch_main.h"

#include <cstdio>

#include "batch/batch_files.h"
#include "batch/batch_output.h"
#include "batch/fleet.h"
#include "host/base/visible_text.h"
#include "script/script_engine.h"
#include "batch/output_terminal.h"

std::optional<PreparedBatch> PrepareBatch(const std::vector<std::string>& args, int* status) {
  std::string error;
  auto command = ParseBatchCommand(args, &error);
  if (!command) {
    std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
    *status = kExitBadUsage;
    return std::nullopt;
  }
  if (command->help) {
    std::fputs(BatchUsageText(command->kind).c_str(), stdout);
    *status = kExitOk;
    return std::nullopt;
  }
  // Every file (or the script, compiled) before anything is sent anywhere.
  std::vector<BatchFile> files;
  std::string script_source;
  bool files_ok = true;
  if (command->kind == BatchKind::kRun) {
    auto source = ReadScriptFile(command->files[0], &error);
    // The order matters: the source is dereferenced only once reading has succeeded, and both
    // steps report through the same error.
    if (!source || !CheckScript(*source, command->files[0], &error)) {
      std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
      *status = kExitBadUsage;
      return std::nullopt;
    }
    script_source = std::move(*source);
    // The script takes the place of the one file, with its name as given in all three fields and
    // size 0, so the jobs have the same shape for each kind.
    files.push_back({command->files[0], command->files[0], command->files[0], 0});
  }
  for (const std::string& given : command->kind == BatchKind::kRun ? std::vector<std::string>{} : command->files) {
    auto file = CheckBatchFile(command->kind, given, &error);
    if (!file) {
      std::fprintf(stderr, "zovur: %s\n", VisibleText(error).c_str());
      // The loop goes on, so one run reports all the bad files rather than just the first.
      files_ok = false;
      continue;
    }
    files.push_back(*file);
  }
  if (!files_ok) {
    *status = kExitBadUsage;
    return std::nullopt;
  }
  PreparedBatch batch;
  for (const LineSpec& line : command->lines) {
    LineJob job;
    job.kind = command->kind;
    job.line = line;
    job.baud = command->baud;
    job.frame = command->frame;
    job.files = files;
    job.run = command->run;
    job.run_args = command->run_args;
    job.no_type = command->no_type;
    job.type_text = command->type_text;
    job.alerts = command->alerts;
    job.timeout_ms = command->timeout_ms;
    job.script_source = script_source;
    job.script_args = command->script_args;
    job.pace = command->pace;
    job.check = command->check;
    job.share = command->share;
    batch.jobs.push_back(std::move(job));
  }
  // Moved only after the loop, which still copies from the command for each job.
  batch.command = std::move(*command);
  return batch;
}

int BatchMain(const std::vector<std::string>& args) {
  int status = kExitOk;
  auto batch = PrepareBatch(args, &status);
  if (!batch) return status;
  const BatchCommand& command = batch->command;
  int columns = 0, rows = 0;
  // With JSON the terminal is not asked, and both sizes stay 0.
  const bool bars = !command.json && OutputIsTerminal(&columns, &rows);
  if (bars) {
    for (LineJob& job : batch->jobs) job.progress_ms = kProgressMs;
  }
  auto output = command.kind == BatchKind::kRun
                    ? MakeRunOutput(command.json, bars, stdout, columns, rows, TerminalBarMoves())
                    : MakeBatchOutput(command.json, bars, stdout, columns, rows, TerminalBarMoves());
  return RunFleet(batch->jobs, command.files, args, *output, stderr);
}
