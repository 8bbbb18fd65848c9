#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/machine_state.h"

namespace {

constexpr unsigned kReceiveStride = 32;
// FIFO loads a halted program may take before it runs on: its ring is empty,
// so a flood fills half of it and reaches the program as one large burst
// rather than a FIFO load per halt.
constexpr int kHaltReceiveLoads = 128;

// Handler bookkeeping that must be undone even when a handler unwinds.
class HandlerScope {
 public:
  explicit HandlerScope(Machine::State& s) : s_(s), saved_if_(s.interrupts_enabled) {
    s_.in_handler = true;
    s_.interrupts_enabled = false;
  }
  ~HandlerScope() {
    s_.in_handler = false;
    s_.interrupts_enabled = saved_if_;  // the interrupt return restores IF
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  Machine::State& s_;
  bool saved_if_;
};

bool FeedKeys(Machine::State& s) {
  bool fed = false;
  while (!s.typed_keys.empty() && s.keyboard.Push(s.typed_keys.front())) {
    s.typed_keys.pop_front();
    fed = true;
  }
  return fed;
}

InterruptHandler HandlerFor(Machine::State& s, int irq, FarPtr address) {
  if (address == s.dispatched_address[irq] && s.dispatched_handler[irq]) {
    return s.dispatched_handler[irq];
  }
  InterruptHandler handler = HandlerAt(address);
  s.dispatched_address[irq] = address;
  s.dispatched_handler[irq] = handler;
  return handler;
}

void Dispatch(Machine::State& s, int irq) {
  const auto vector = static_cast<uint8_t>(pic::kVectorBase + irq);
  InterruptHandler handler = HandlerFor(s, irq, s.vectors.Get(vector));
  ++s.handlers_run;
  if (!handler) {
    // The BIOS's default routine only ends the interrupt.
    s.pic.Write(0, pic::kNonSpecificEoi);
    return;
  }
  HandlerScope scope(s);
  handler();
}

bool TakeInterrupts(Machine::State& s) {
  bool took = false;
  while (s.interrupts_enabled && !s.in_handler && s.pic.Requested()) {
    const int irq = s.pic.Acknowledge();
    if (irq < 0) break;
    took = true;
    Dispatch(s, irq);
  }
  return took;
}

}  // namespace

Machine::State::State(Host& host_side, MachineConfig machine_config)
    : host(host_side),
      config(machine_config),
      video(machine_config.monochrome),
      bios(machine_config.com_present, machine_config.monochrome),
      clock(host_side.NowMs()) {}

Machine::Machine(Host& host, MachineConfig config)
    : state_(std::make_unique<State>(host, config)) {
  for (int i = 0; i < 2; ++i) {
    State::IrqLine& wire = state_->irq_lines[i];
    wire = {&state_->com[i], &state_->pic, i == 0 ? kCom1Irq : kCom2Irq};
    // Board wiring: the UART's interrupt output reaches the PIC through OUT2.
    wire.uart->WireIrq(
        [](void* context) {
          const auto* line = static_cast<const State::IrqLine*>(context);
          line->pic->SetInput(line->irq, line->uart->IrqOutput() && line->uart->Out2());
        },
        &wire);
  }
  state_->bios.SetByte(0x50, 0);
  state_->bios.SetByte(0x51, 0);
}

Machine::~Machine() {
  if (machine_detail::current == this) SetCurrentMachine(nullptr);
}

void Machine::AttachLine(int index, SerialLine* line) {
  if (index < 0 || index > 1) return;
  state_->lines[index] = line;
  state_->com[index].AttachLine(line);
}

SerialLine* Machine::Line(int index) const {
  return index >= 0 && index < 2 ? state_->lines[index] : nullptr;
}

Uart& Machine::Com(int index) {
  Uart& uart = state_->com[index == 1 ? 1 : 0];
  // Looking at a UART powers it on, so a snapshot shows its start framing.
  uart.Read(uart::kLcr);
  return uart;
}

Pic& Machine::InterruptController() { return state_->pic; }
KeyboardBuffer& Machine::Keyboard() { return state_->keyboard; }
VideoMemoryDevice& Machine::Video() { return state_->video; }
Host& Machine::HostSide() { return state_->host; }
const MachineConfig& Machine::Config() const { return state_->config; }
bool Machine::ClockReadSinceHalt() const { return state_->clock_read_since_halt; }
int64_t Machine::PauseDeadline() const { return state_->pause_deadline_ms; }

void Machine::TypeKey(uint16_t keystroke) { state_->typed_keys.push_back(keystroke); }

bool Machine::KeysToFeed() const { return !state_->typed_keys.empty() && !state_->keyboard.Full(); }

size_t Machine::KeysWaiting() const {
  return state_->typed_keys.size() + static_cast<size_t>(state_->keyboard.Count());
}

void Machine::WatchReceived(ReceiveWatcher watcher) {
  for (int i = 0; i < 2; ++i) {
    if (!watcher) {
      state_->com[i].WatchReceive(nullptr);
      continue;
    }
    state_->com[i].WatchReceive([watcher, i](const uint8_t* data, size_t count) { watcher(i, data, count); });
  }
}

void Machine::WatchScrolls(ScrollWatcher watcher) { state_->scroll_watcher = std::move(watcher); }

void Machine::InterruptPoint() {
  State& s = *state_;
  // Devices and lines never meet while a handler runs, and handlers never nest.
  if (s.in_handler) {
    s.CountHandlerPoint();
    return;
  }
  if (++s.points_without_activity > s.watchdog_limit && s.watchdog) s.watchdog();
  s.host.Poll(*this);
  // A line without a baud rate could refill the receive FIFO at every
  // service call, faster than a busy program shows what came (a scroll per
  // short line is a call), and the driver's full ring drops bytes. A busy
  // program gets a FIFO load every kReceiveStride points; a halted one, whose
  // ring is empty, at once.
  const bool receive = s.halting || ++s.points_since_receive >= kReceiveStride;
  if (receive) s.points_since_receive = 0;
  bool activity = s.com[0].MoveBytes(receive);
  activity |= s.com[1].MoveBytes(receive);
  if (s.interrupts_enabled) {
    // The keyboard interrupt: typed keys enter the BIOS buffer while it has room.
    if (!s.typed_keys.empty()) activity |= FeedKeys(s);
    activity |= TakeInterrupts(s);
  }
  s.point_moved_bytes = activity;
  if (activity) {
    s.activity = true;
    s.points_without_activity = 0;
  }
}

void Machine::ReceiveWhileHalted() {
  State& s = *state_;
  s.halting = true;
  InterruptPoint();
  for (int load = 1; load < kHaltReceiveLoads && s.point_moved_bytes && !s.in_handler; ++load) {
    InterruptPoint();
  }
  s.halting = false;
}

void Machine::HaltUntilInterrupt() {
  State& s = *state_;
  // An interrupt taken since the last halt counts as the wake-up: the pass
  // that decided to halt may have looked before a handler stored a byte.
  ReceiveWhileHalted();
  if (s.activity || s.in_handler) {
    s.activity = false;
    s.clock_read_since_halt = false;
    return;
  }
  WaitSet waits = std::move(s.spare_waits);
  waits.Clear();
  for (SerialLine* line : s.lines) {
    if (line) line->AddWaits(waits);
  }
  if (s.clock_read_since_halt) {
    const uint32_t tick = s.clock.Ticks(s.host.NowMs());
    waits.WakeAt(s.clock.TickStartMs(tick + 1));
  }
  if (s.pause_deadline_ms >= 0) waits.WakeAt(s.pause_deadline_ms);
  s.clock_read_since_halt = false;
  s.host.Flush(*this);
  s.host.Wait(*this, waits);
  s.spare_waits = std::move(waits);
  ReceiveWhileHalted();
  s.activity = false;
}

void machine_detail::NoMachine() {
  std::fputs("zovur: a platform service was called with no machine set up\n", stderr);
  std::abort();
}

Machine* CurrentMachineOrNull() { return machine_detail::current; }

void SetCurrentMachine(Machine* machine) {
  machine_detail::current = machine;
  machine_detail::current_state = machine ? &machine->Internals() : nullptr;
}
