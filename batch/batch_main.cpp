#include "batch/batch_main.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/batch_files.h"
#include "batch/batch_output.h"
#include "batch/fleet.h"
#include "script/script_engine.h"

namespace {

// Progress bars only where a person watches them.
bool BarsWanted(bool json, int* columns, int* rows) {
  if (json || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") == 0) return false;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    *columns = ws.ws_col;
    *rows = ws.ws_row;
  }
  return true;
}

}  // namespace

int BatchMain(const std::vector<std::string>& args) {
  std::string error;
  auto command = ParseBatchCommand(args, &error);
  if (!command) {
    std::fprintf(stderr, "zovur: %s\n", error.c_str());
    return kExitBadUsage;
  }
  if (command->help) {
    std::fputs(BatchUsageText(command->kind).c_str(), stdout);
    return kExitOk;
  }
  // Every file (or the script, compiled) before anything is sent anywhere.
  std::vector<BatchFile> files;
  std::string script_source;
  bool files_ok = true;
  if (command->kind == BatchKind::kRun) {
    auto source = ReadScriptFile(command->files[0], &error);
    if (!source || !CheckScript(*source, command->files[0], &error)) {
      std::fprintf(stderr, "zovur: %s\n", error.c_str());
      return kExitBadUsage;
    }
    script_source = std::move(*source);
    files.push_back({command->files[0], command->files[0], command->files[0], 0});
  }
  for (const std::string& given : command->kind == BatchKind::kRun ? std::vector<std::string>{} : command->files) {
    auto file = CheckBatchFile(command->kind, given, &error);
    if (!file) {
      std::fprintf(stderr, "zovur: %s\n", error.c_str());
      files_ok = false;
      continue;
    }
    files.push_back(*file);
  }
  if (!files_ok) return kExitBadUsage;

  std::vector<LineJob> jobs;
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
    jobs.push_back(std::move(job));
  }
  int columns = 0, rows = 0;
  const bool bars = BarsWanted(command->json, &columns, &rows);
  auto output = command->kind == BatchKind::kRun ? MakeRunOutput(command->json, bars, stdout, columns, rows)
                                                 : MakeBatchOutput(command->json, bars, stdout, columns, rows);
  return RunFleet(jobs, command->files, *output, stderr);
}
