// Costs of the virtual PC's hot paths: an interrupt point with nothing to
// do (every platform service call is one), a renderer's look at an
// unchanged screen, and one received byte through UART, PIC and handler.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "platform/machine_state.h"
#include "platform/serial_hw.h"
#include "tests/support/test_machine.h"

namespace {

class QuietHost : public Host {
 public:
  int64_t NowMs() override { return 0; }
  std::tm LocalTime() override { return {}; }
  void Wait(Machine&, WaitSet&) override {}
};

void BM_IdleInterruptPoint(benchmark::State& state) {
  QuietHost host;
  Machine machine(host);
  ScriptedPeer com1, com2;
  machine.AttachLine(0, &com1);
  machine.AttachLine(1, &com2);
  for (auto _ : state) machine.InterruptPoint();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleInterruptPoint);

void BM_UnchangedScreenGeneration(benchmark::State& state) {
  VideoMemoryDevice video;
  for (auto _ : state) benchmark::DoNotOptimize(video.Generation());
}
BENCHMARK(BM_UnchangedScreenGeneration);

uint8_t sink;
void DrainHandler() {
  while ((InPort(0x3FA) & 1) == 0) {
    while (InPort(0x3FD) & 1) sink = InPort(0x3F8);
  }
  OutPort(kPicCommand, kPicEoi);
}

void BM_ReceivedByteThroughHandler(benchmark::State& state) {
  QuietHost host;
  Machine machine(host);
  ScriptedPeer peer;
  machine.AttachLine(0, &peer);
  SetCurrentMachine(&machine);
  OutPort(0x3FA, 0x01);  // FIFO on, trigger 1: an interrupt per byte
  OutPort(0x3F9, 0x01);
  OutPort(0x3FC, 0x0B);
  SetVector(0x0C, HandlerAddress(&DrainHandler));
  OutPort(kPicMask, InPort(kPicMask) & 0xEF);
  for (auto _ : state) {
    peer.Send("x");
    machine.InterruptPoint();
  }
  state.SetItemsProcessed(state.iterations());
  SetCurrentMachine(nullptr);
}
BENCHMARK(BM_ReceivedByteThroughHandler);

}  // namespace

BENCHMARK_MAIN();
