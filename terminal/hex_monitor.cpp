#include "terminal/hex_monitor.h"

#include <cstdint>

#include "platform/clock.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "terminal/terminal_loop.h"

namespace {
constexpr uint16_t kQuitKey = 0x0071;  // 'q', lower case only
}

void HexMonitor() {
  const int16_t port = static_cast<int16_t>(ActivePort + 1);
  WinPrintf("Change to Hex mode. press 'q' back to normal mode.\n\r");
  bool quit = false;
  while (!quit) {
    bool busy = false;
    if (CharReady(port) != 0) {
      const int16_t byte = ReceiveChar(port);
      if (byte >= 0) {
        WinPrintf("[%02x]", static_cast<unsigned>(byte));
        busy = true;
      }
    }
    if (KeyReady() != 0) {
      quit = ReadKey() == kQuitKey;
      busy = true;
    }
    // The key look is an interrupt point that may have filled the ring, so
    // look at it once more before halting.
    if (!busy && CharReady(port) == 0) Halt();
  }
  WinPrintf("BAck to normal mode.\n\r");
}
