#include "host/keys/key_route.h"

void RouteKey(uint16_t key, HostCommands& commands, const std::vector<HostOverlay*>& overlays,
              const ScreenImage& pc, Machine& machine) {
  if (IsHostCommandCode(key)) {
    commands.Dispatch(HostCommandOfCode(key));
  } else if (HostOverlay* overlay = TopOpenOverlay(overlays)) {
    overlay->Key(key, pc);
  } else {
    machine.TypeKey(key);
  }
}
