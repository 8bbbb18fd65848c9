// Where a decoded key goes: a host command to its dispatch, anything else
// to the open host view on top, or to the PC (through the key feed, which
// queues and paces text) when no view is open.
#pragma once

#include <cstdint>
#include <vector>

#include "host/keys/host_command.h"
#include "host/keys/key_feed.h"
#include "host/screen/host_overlay.h"
#include "platform/machine.h"

// `pc`: the PC screen as the keys found it, for the view.
void RouteKey(uint16_t key, HostCommands& commands, const std::vector<HostOverlay*>& overlays,
              const ScreenImage& pc, KeyFeed& feed, Machine& machine, int64_t now_ms);
