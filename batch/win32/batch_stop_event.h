// The events of the batch stop signals (Windows): set when a stop arrives,
// for the waits of the batch command's processes. A line's process also
// watches the event its parent made for it, which the parent sets to pass
// a stop on (a stop that reached the parent alone: no console, say).
#pragma once

#include <windows.h>

#include <vector>

// The line's process: the parent's event for it (inherited).
void WatchParentStop(HANDLE event);
// What a wait includes to wake on a stop.
std::vector<HANDLE> BatchStopHandles();
