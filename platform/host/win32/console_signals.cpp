/*
 * Control events become a pending code plus a signalled event that the program can wait on. For
 * close, logoff and shutdown the handler thread then blocks until StopDone or the grace time ends.
 */
#include "platform/host/win32/console_signals.h"

#include <atomic>

namespace {

std::atomic<int> pending{0};
HANDLE stop_event = nullptr;
HANDLE done_event = nullptr;

// How long a closing console waits for the program to restore and save.
constexpr DWORD kCloseGraceMs = 3000;

BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      return TRUE;  // only when processed input is on again: ignored
    case CTRL_BREAK_EVENT:
      // Stored before the event is set, so a woken waiter finds the code.
      pending = static_cast<int>(type) + 1;
      SetEvent(stop_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      pending = static_cast<int>(type) + 1;
      SetEvent(stop_event);
      WaitForSingleObject(done_event, kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallConsoleSignals() {
  // Manual-reset events: a stop stays signalled for every later wait until the next install resets
  // it.
  if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done_event) done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pending = 0;
  ResetEvent(stop_event);
  ResetEvent(done_event);
  // Registered last, so the resets above cannot wipe out a stop this handler has just recorded.
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void RemoveConsoleSignals() { SetConsoleCtrlHandler(OnControl, FALSE); }

HANDLE StopEvent() { return stop_event; }

int PendingStop() { return pending; }

void StopDone() {
  if (done_event) SetEvent(done_event);
}
