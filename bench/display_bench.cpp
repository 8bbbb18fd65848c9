// The display path of the full-screen terminal: bytes from the controller
// through the UART, the receive interrupt, the ring, ReceiveChar and
// WinPutChar into video memory, with the real loop on the test machine.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

namespace {

void BM_ReceivedTextToVideoMemory(benchmark::State& state) {
  TestMachine tm;
  tm.Start([] { return ZovurMain(); });
  tm.RunUntilIdle();
  // Printable lines with CR LF, in chunks that the receive ring holds whole.
  std::string chunk;
  while (chunk.size() < 4000) chunk += "The quick brown fox jumps over the lazy dog 0123456789\r\n";
  for (auto _ : state) {
    tm.Peer(0).Send(chunk);
    tm.RunUntilIdle();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(chunk.size()));
}
// The program runs on its own thread, so the figure is wall-clock time.
BENCHMARK(BM_ReceivedTextToVideoMemory)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
