/*
 * Hands each key to exactly one taker: a host command wins even over an open view, and an open
 * view keeps the key from the PC.
 */
#include "host/keys/key_route.h"

void RouteKey(uint16_t key, HostCommands& commands, const std::vector<HostOverlay*>& overlays,
              const ScreenImage& pc, KeyFeed& feed, Machine& machine, int64_t now_ms) {
  if (IsHostCommandCode(key)) {
    commands.Dispatch(HostCommandOfCode(key));
  } else if (HostOverlay* overlay = TopOpenOverlay(overlays)) {
    overlay->Key(key, pc);
  } else {
    feed.Key(key, machine, now_ms);
  }
}
