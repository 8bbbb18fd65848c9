// Shared fixture of the mode tests: the real program on the test machine,
// with the shared helpers to press keys and read the screen.
#pragma once

#include "tests/support/program_test.h"

class ModesTest : public ProgramTest {};
