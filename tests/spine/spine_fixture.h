// The real program on the test machine for the terminal spine tests; the
// helpers (keys, peers, screen text) come from the shared program fixture.
#pragma once

#include "tests/support/program_test.h"

class SpineTest : public ProgramTest {};
