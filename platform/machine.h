// The virtual PC as one object: its devices, the BIOS data area, the vector
// table, and the host that supplies time, keys and waiting.
//
// The platform service functions of the other platform headers act on the
// current machine. Devices (uart.h, pic.h, keyboard_buffer.h, video_memory.h,
// tick_clock.h) are plain objects with no host behind them; a Host connects
// the machine to the outside world (ncursesw and real lines in the program,
// scripted keys and a controlled clock in the test machine).
//
// Interrupt points: at every platform service call, when interrupts are
// enabled again, and while halted, the machine first lets its devices move
// bytes to and from their lines (never while a handler runs), then takes the
// highest-priority pending IRQ if the interrupt flag is set and no handler is
// running. So the same inputs give the same run.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "platform/far_ptr.h"
#include "platform/serial_line.h"
#include "platform/wait_set.h"

class Uart;
class Pic;
class KeyboardBuffer;
class VideoMemoryDevice;

class Machine;

class Host {
 public:
  virtual ~Host() = default;
  // Milliseconds of a monotonic clock; the tick count derives from it.
  virtual int64_t NowMs() = 0;
  // Local calendar time for the date and time services.
  virtual std::tm LocalTime() = 0;
  // Called at interrupt points outside handlers; must be cheap. Hosts use it
  // to feed keys and to redraw the screen at their frame rate.
  virtual void Poll(Machine& /*machine*/) {}
  // Called by Halt when nothing is pending: block until one of `waits` (to
  // which the host adds its own sources) is ready or its deadline passes.
  virtual void Wait(Machine& machine, WaitSet& waits) = 0;
  // Called when the program writes to standard output or the screen should be
  // shown now (before a blocking wait).
  virtual void Flush(Machine& /*machine*/) {}
};

struct MachineConfig {
  bool com_present[2] = {true, true};  // false: the BIOS lists base 0
  bool monochrome = false;             // video mode byte 7 instead of 3
};

class Machine {
 public:
  explicit Machine(Host& host, MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Index 0 = COM1, 1 = COM2. A line may be attached at any time; a UART
  // without a line sends into nothing and receives nothing.
  void AttachLine(int index, SerialLine* line);
  SerialLine* Line(int index) const;

  Uart& Com(int index);
  Pic& InterruptController();
  KeyboardBuffer& Keyboard();
  VideoMemoryDevice& Video();
  Host& HostSide();
  const MachineConfig& Config() const;

  // A key typed on the host, as scan code << 8 | character.
  void TypeKey(uint16_t keystroke);
  // Typed keys wait and the BIOS buffer has room: the next interrupt point
  // feeds them, so a host that typed keys before it sleeps must not sleep.
  bool KeysToFeed() const;
  // Keys typed that the program has not read yet (queued here or in the
  // BIOS buffer).
  size_t KeysWaiting() const;

  // Called with each burst a UART takes from its line (index 0 = COM1).
  using ReceiveWatcher = std::function<void(int index, const uint8_t* data, size_t count)>;
  void WatchReceived(ReceiveWatcher watcher);

  // Called by interrupt 10h function 06h with the rectangle (0-based,
  // inclusive) just before `lines` rows leave its top, while video memory
  // still holds them: host histories keep them. None by default.
  using ScrollWatcher = std::function<void(const uint8_t* video, int count, int top, int left,
                                           int bottom, int right)>;
  void WatchScrolls(ScrollWatcher watcher);

  // The interrupt point; `halt` waits for the next interrupt when nothing is
  // pending.
  void InterruptPoint();
  void HaltUntilInterrupt();

  // Whether the program read the clock since its last halt (so a tick must
  // wake it).
  bool ClockReadSinceHalt() const;
  // Host time at which the running PauseMs ends; -1 when no pause runs.
  // Hosts that control time (the test machine) advance their clock to it.
  int64_t PauseDeadline() const;

  struct State;
  State& Internals() { return *state_; }

 private:
  // The interrupt points of a halt, which take what the lines have.
  void ReceiveWhileHalted();

  std::unique_ptr<State> state_;
};

namespace machine_detail {
// Set by SetCurrentMachine; read inline, since every port access looks them
// up. The state is kept beside the machine to save a load per access.
inline Machine* current = nullptr;
inline Machine::State* current_state = nullptr;
[[noreturn]] void NoMachine();
}  // namespace machine_detail

// The machine that the platform service functions act on.
inline Machine& CurrentMachine() {
  if (machine_detail::current == nullptr) [[unlikely]] machine_detail::NoMachine();
  return *machine_detail::current;
}
// The current machine, or nullptr when none is set.
Machine* CurrentMachineOrNull();
void SetCurrentMachine(Machine* machine);
