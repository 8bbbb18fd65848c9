#include "batch/batch_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

#include "batch/win32/batch_stop_event.h"

namespace {

std::atomic<int> stop_signal{0};
std::atomic<int> stop_count{0};
HANDLE stop_event = nullptr;
HANDLE parent_stop = nullptr;

// A closing console ends the process once the handler returns: time for
// the line to stop sending and for its results to be written.
constexpr DWORD kCloseGraceMs = 2000;

void Record(int signal) {
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal);
  if (stop_count < 1000) ++stop_count;
  SetEvent(stop_event);
}

// Runs on a thread of its own: it only records the stop.
BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      Record(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      Record(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      Record(SIGTERM);
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallBatchSignals() {
  if (!stop_event) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void WatchParentStop(HANDLE event) { parent_stop = event; }

std::vector<HANDLE> BatchStopHandles() {
  std::vector<HANDLE> handles;
  if (stop_event) handles.push_back(stop_event);
  if (parent_stop) handles.push_back(parent_stop);
  return handles;
}

int BatchStopSignal() {
  // The parent passes on the stop it saw: Ctrl-C or Ctrl+Break.
  if (stop_signal == 0 && parent_stop && WaitForSingleObject(parent_stop, 0) == WAIT_OBJECT_0) Record(SIGINT);
  return stop_signal;
}

int BatchStopCount() { return stop_count; }

void StopSelf(int signal) { Record(signal); }

std::string StoppedBy(int signal) {
  if (signal == SIGINT) return "stopped by Ctrl-C";
  if (signal == SIGBREAK) return "stopped by Ctrl+Break";
  return "stopped: the console was closed or the session ends";
}

int StopExitStatus(int signal) {
  // Ctrl+Break stops as Ctrl-C does.
  return 128 + (signal == SIGBREAK ? SIGINT : signal);
}
