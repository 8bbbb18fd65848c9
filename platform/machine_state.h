// What a Machine holds: its devices and the state of the interrupt model.
// Platform services and the test machine reach it through
// Machine::Internals(); the program itself never includes this header.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>

#include "platform/bios_data.h"
#include "platform/keyboard_buffer.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/tick_clock.h"
#include "platform/uart.h"
#include "platform/vector_table.h"
#include "platform/video_memory.h"
#include "platform/wait_set.h"

inline constexpr int kCom1Irq = 4;
inline constexpr int kCom2Irq = 3;

struct Machine::State {
  State(Host& host_side, MachineConfig machine_config);

  Host& host;
  MachineConfig config;
  Uart com[2];
  SerialLine* lines[2] = {nullptr, nullptr};
  Pic pic;
  KeyboardBuffer keyboard;
  VideoMemoryDevice video;
  BiosDataArea bios;
  VectorTable vectors;
  TickClock clock;
  // Board wiring: each UART's interrupt output reaches the PIC through OUT2.
  struct IrqLine {
    Uart* uart;
    Pic* pic;
    int irq;
  };
  IrqLine irq_lines[2] = {};
  // The program handler last found at each IRQ's vector address. Handler
  // addresses are never reused, so a found handler stays right.
  FarPtr dispatched_address[8] = {};
  InterruptHandler dispatched_handler[8] = {};
  // Keys typed on the host that have not entered the BIOS buffer yet.
  std::deque<uint16_t> typed_keys;

  bool interrupts_enabled = true;
  bool in_handler = false;
  bool clock_read_since_halt = false;
  // Set by an interrupt point that moved a byte, fed a key or took an IRQ.
  bool activity = false;
  // While halted, every interrupt point takes what the lines have; a busy
  // program only every kReceiveStride points.
  bool halting = false;
  unsigned points_since_receive = 0;
  bool point_moved_bytes = false;  // the last interrupt point moved bytes or took one
  // The last halt's wait set, kept for its room; a halt takes it (so a halt
  // within a wait would build its own).
  WaitSet spare_waits;
  // Host time at which a running PauseMs ends; -1 when none runs.
  int64_t pause_deadline_ms = -1;
  uint64_t handlers_run = 0;

  // Watchdog: interrupt points in a row without activity before `watchdog`
  // is called (the test machine uses it to stop a program that never idles).
  uint64_t points_without_activity = 0;
  uint64_t watchdog_limit = std::numeric_limits<uint64_t>::max();
  std::function<void()> watchdog;

  // An interrupt point inside a handler only counts towards the watchdog.
  void CountHandlerPoint() {
    if (++points_without_activity > watchdog_limit && watchdog) watchdog();
  }

  Machine::ScrollWatcher scroll_watcher;

  // Console services.
  uint8_t console_attr = 0x07;
  bool direct_video = false;

  // Line input: the typed line that ReadWord takes its words from.
  std::string input_line;
  size_t input_pos = 0;
  bool input_line_open = false;  // a line was typed and is not used up
  void (*line_echo)(uint8_t) = nullptr;  // the program's echo; teletype when none
};

// The UART at I/O address `port`, with the register offset; nullptr when no
// UART answers there. Inline: every port access of the driver goes through it.
inline Uart* UartAtPort(Machine::State& state, uint16_t port, uint8_t* offset) {
  const uint16_t base = static_cast<uint16_t>(port & ~7u);
  const int index = base == kCom1Base ? 0 : base == kCom2Base ? 1 : -1;
  if (index < 0 || !state.config.com_present[index]) return nullptr;
  *offset = static_cast<uint8_t>(port & 7u);
  return &state.com[index];
}
