/*
 * Turns console control events into a count, a stop code and event objects that the host can poll
 * or wait on. OnControl runs on another thread, which is why the shared values are atomic.
 * Separately, OnCrash puts the console back if the program dies between SetEmergencyRestore and
 * ClearEmergencyRestore.
 */
#include "host/terminal/win32/console_signals.h"

#include <atomic>

namespace {

std::atomic<int> pending{0};
std::atomic<int> ctrl_c{0};
HANDLE ctrl_c_event = nullptr;
HANDLE stop_event = nullptr;
HANDLE done_event = nullptr;

// How long a closing console waits for the program to restore and save.
constexpr DWORD kCloseGraceMs = 3000;

BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      ++ctrl_c;
      SetEvent(ctrl_c_event);
      return TRUE;
    case CTRL_BREAK_EVENT:
      // Stored before the event is set, so a waiter that wakes finds the code in PendingStop.
      pending = static_cast<int>(type) + 1;
      SetEvent(stop_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      pending = static_cast<int>(type) + 1;
      SetEvent(stop_event);
      // Returning lets Windows end the process, so this holds on until StopDone or for 3000 ms.
      WaitForSingleObject(done_event, kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

struct Emergency {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  HANDLE screen = nullptr;
};
Emergency emergency;
std::atomic<bool> emergency_set{false};
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  // The exchange lets the restore run once only, and not after ClearEmergencyRestore.
  if (emergency_set.exchange(false)) {
    SetConsoleMode(emergency.input, emergency.input_mode);
    if (emergency.screen) SetConsoleActiveScreenBuffer(emergency.screen);
  }
  return previous_filter ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SetEmergencyRestore(HANDLE input, DWORD input_mode, HANDLE screen) {
  // Filled in before the flag is raised, so OnCrash can't act on a half-written record.
  emergency = Emergency{input, input_mode, screen};
  emergency_set = true;
  previous_filter = SetUnhandledExceptionFilter(OnCrash);
}

void ClearEmergencyRestore() {
  emergency_set = false;
  SetUnhandledExceptionFilter(previous_filter);
}

void InstallConsoleSignals() {
  // Stop and done are manual-reset and stay set for later waits; the Ctrl+C event resets itself
  // when a wait takes it.
  if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done_event) done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ctrl_c_event) ctrl_c_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ctrl_c = 0;
  pending = 0;
  ResetEvent(stop_event);
  ResetEvent(done_event);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void RemoveConsoleSignals() { SetConsoleCtrlHandler(OnControl, FALSE); }

HANDLE StopEvent() { return stop_event; }

HANDLE CtrlCEvent() { return ctrl_c_event; }

int TakeCtrlC() { return ctrl_c.exchange(0); }

int PendingStop() { return pending; }

void StopDone() {
  if (done_event) SetEvent(done_event);
}
