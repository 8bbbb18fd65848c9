// Shared by the platform service functions: every service call is an
// interrupt point of the current machine.
#pragma once

#include "platform/machine_state.h"

inline Machine::State& EnterService() {
  Machine::State* s = machine_detail::current_state;
  if (s == nullptr) [[unlikely]] machine_detail::NoMachine();
  // Inside a handler the point does nothing but count, so that is done here
  // without the call: the receive handler makes two port reads per byte.
  if (s->in_handler) {
    s->CountHandlerPoint();
  } else {
    machine_detail::current->InterruptPoint();
  }
  return *s;
}

// One character of DOS teletype output at the BIOS cursor (CR, LF, BS and
// BEL act; the screen scrolls at the bottom).
void TeletypeChar(Machine::State& state, uint8_t ch);

// Opens an existing regular file for reading; -1 for anything else. The open
// does not block, so the name of a FIFO or device cannot hang the program
// before it is seen not to be a regular file.
int OpenRegularFile(const char* name);
