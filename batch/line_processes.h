// The processes of a batch command's lines, one per line, and the channels
// between them and the parent: each line's process reports over one (text
// lines, job_messages.h) and waits on the other for the parent's word to
// start sending. This is the parent's side.
//
// POSIX forks: the line's process runs its job from the parent's memory. On
// Windows the program starts itself again for each line with the command
// line it was given, the line's index and the handles of its channels; the
// new process checks the command line and the files again and runs the one
// job (RunLineProcess). Either way a line's process holds only its own
// channels (line_channel.h), so the end of a report channel means the end of
// its process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/line_job.h"

class LineProcesses {
 public:
  LineProcesses();
  ~LineProcesses();
  LineProcesses(const LineProcesses&) = delete;
  LineProcesses& operator=(const LineProcesses&) = delete;

  // One process per job. `args`: the batch command line as given (Windows
  // passes it on). False and a message when a process could not be made;
  // those made are ended again.
  bool Start(const std::vector<LineJob>& jobs, const std::vector<std::string>& args, std::string* error);
  // Waits at most `timeout_ms` (-1: no limit) for reports or a stop signal;
  // hands each line's new text to `got` and its end to `ended`.
  void Poll(int timeout_ms, const std::function<void(size_t line, std::string_view text)>& got,
            const std::function<void(size_t line)>& ended);
  // Every line may start sending (`go`), or all are called off.
  void Release(bool go);
  // Asks the line's process to stop sending (`hard`: ends it outright).
  void Stop(size_t line, bool hard);
  // Closes every channel and waits for every process to end.
  void Reap();
  // Why the line's process ended otherwise than by returning: empty, or
  // "killed by signal SIGKILL", "ended with status 0xC0000005".
  std::string AbnormalEnd(size_t line) const;

 private:
  struct System;
  std::unique_ptr<System> system_;
};

// Windows: the entry of a line's process, `args` starting with the word the
// parent put first (IsLineProcessCommand). Returns the exit status.
bool IsLineProcessCommand(std::string_view word);
int RunLineProcess(const std::vector<std::string>& args);
