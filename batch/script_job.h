// One line's part of `zovur run`: its own virtual PC with the line on COM1
// and the terminal program running on it as on the full screen (without a
// settings file), and the script engine driving it from the host's passes.
// The script's printed lines and its end go to the sink; the job ends once
// the script has ended and what it typed has left on the wire.
//
// A stop signal stops the script where it stands (in a long computation
// too) and ends the job: the script is reported cancelled.
#pragma once

#include "batch/line_job.h"

void RunScriptJob(const LineJob& job, JobSink& sink);
