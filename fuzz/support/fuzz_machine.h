// A virtual PC for the fuzz targets that need platform services (files, the
// text screen): no lines, no keys, a clock that only moves when told.
#pragma once

#include <filesystem>

#include "platform/machine.h"

// The machine, created at the first call and current from then on.
Machine& FuzzMachine();
// A fresh temporary folder made the working directory, once per process;
// removed when the process ends normally.
const std::filesystem::path& FuzzWorkDir(const char* name);
// Stops the run with a message: libFuzzer keeps the input that did it.
[[noreturn]] void FuzzFail(const char* what);
