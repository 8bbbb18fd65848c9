// What a line's process tells the batch command's parent, one text line per
// message over a pipe: the line opened or could not be, the progress of a
// file and its result. Fields are separated by tabs; a text field has its
// backslashes, tabs and line ends escaped, so any reason survives the trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "batch/line_job.h"

struct JobMessage {
  enum class Kind { kOpened, kOpenFailed, kProgress, kResult, kRun, kOutput, kValues };
  Kind kind = Kind::kOpened;
  std::string text;  // kOpenFailed: the message; kOutput: the line; kValues: the JSON;
                     // kOpened: the device a usb: LINE found
  FileReport report;  // kProgress, kResult
  RunReport run;      // kRun
};

// One message as a line ended by '\n'.
std::string EncodeJobMessage(const JobMessage& message);
// One line without its '\n'; nullopt when it is not a message.
std::optional<JobMessage> DecodeJobMessage(std::string_view line);
