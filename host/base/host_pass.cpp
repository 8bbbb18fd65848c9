#include "host/base/host_pass.h"

namespace {
uint64_t pass = 0;
}

uint64_t HostPass() { return pass; }
void NextHostPass() { ++pass; }
