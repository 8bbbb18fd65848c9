// The files of a batch command, checked before the first byte goes out on
// any line: each must be an existing regular file that can be read, small
// enough for its protocol, and (for the block download) carry a name that
// the loader's 12-character name field holds whole. The loader is told the
// part after the last separator ('/', on Windows '\' too); ':' and '\' in
// that part would be read as separators by the controller, so such names
// are refused rather than sent as another name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "batch/batch_command.h"

struct BatchFile {
  std::string given;  // as on the command line, for messages and results
  std::string path;   // absolute, so that a line's process may change folder
  std::string base;   // the name the controller is told (load) or the file name
  uint64_t size = 0;
};

// The checked file, or nullopt and a message "FILE: what is wrong; what to
// do" in *error.
std::optional<BatchFile> CheckBatchFile(BatchKind kind, const std::string& given,
                                        std::string* error);
