// A line's process side of its channels to the parent (line_processes.h):
// it reports that the line is open (or why it is not), waits for the
// parent's word, then reports the progress and the result of each file,
// one text line per message (job_messages.h).
#pragma once

#include <string_view>

#include "batch/line_job.h"

class LineChannel {
 public:
  virtual ~LineChannel() = default;
  // False when the parent is gone.
  virtual bool Write(std::string_view text) = 0;
  // Waits for the parent's word: true to send, false when called off.
  virtual bool WaitForGo() = 0;
};

// Runs `job` and reports over `channel`. A parent that went away stops the
// job as a stop signal would: nobody would read its results.
void RunJobOverChannel(const LineJob& job, LineChannel& channel);
