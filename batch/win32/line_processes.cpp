// The lines' processes on Windows: the program started again for each line,
// "zovur.exe --line-process INDEX STOP PROGRESS_MS args...". A line's process reports
// on its standard output, a named pipe whose reading end the parent reads
// overlapped through one completion port (any number of lines, one wait),
// and takes the parent's word on its standard input. STOP is an event the
// parent sets to pass a stop on. Each process inherits only its own
// handles: they are made inheritable just for its start.
#include "batch/line_processes.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "batch/batch_main.h"
#include "batch/batch_signals.h"
#include "batch/fleet.h"
#include "batch/line_channel.h"
#include "batch/win32/batch_stop_event.h"

namespace {

constexpr const char* kLineProcessWord = "--line-process";
// All bits set, so it cannot equal a child's index, the key its pipe completes with.
constexpr ULONG_PTR kStopKey = ~ULONG_PTR{0};
constexpr DWORD kReadSize = 4096;

// What the parent holds for one line. While reading is true the system may write to overlapped and
// buffer, so a Child must neither move nor be freed; the vector therefore holds pointers.
struct Child {
  PROCESS_INFORMATION process{};
  HANDLE report = INVALID_HANDLE_VALUE;  // reading end, overlapped
  HANDLE go = INVALID_HANDLE_VALUE;      // writing end of its standard input
  HANDLE stop = nullptr;
  OVERLAPPED overlapped{};
  char buffer[kReadSize];
  bool reading = false;
  DWORD exit_code = 0;
};

// Accepts both values that mean no handle and leaves INVALID_HANDLE_VALUE behind, so a second call
// does nothing.
void CloseHandleOnce(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = INVALID_HANDLE_VALUE;
}

std::string LastError() {
  wchar_t* text = nullptr;
  // Read before FormatMessageW, which can change it.
  const DWORD code = GetLastError();
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  for (const wchar_t* c = text; c && *c && *c != L'\r' && *c != L'\n'; ++c) {
    out += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument as the C runtime of the new process splits it again:
// quoted, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote; elsewhere they
    // stay n. So \" turns into \\\".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut, so the buffer doubles and the call
    // is repeated.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool Inheritable(HANDLE handle, bool on) {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, on ? HANDLE_FLAG_INHERIT : 0) != 0;
}

// The line's process side: its standard output and input.
class StdChannel : public LineChannel {
 public:
  StdChannel() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), in_(GetStdHandle(STD_INPUT_HANDLE)) {}

  bool Write(std::string_view text) override {
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
        return false;
      }
      text.remove_prefix(written);
    }
    return true;
  }

  // Blocks until the parent calls Release: its g gives true, while a pipe closed without one ends
  // the read with nothing and gives false.
  bool WaitForGo() override {
    char word = 0;
    DWORD got = 0;
    return ReadFile(in_, &word, 1, &got, nullptr) && got == 1 && word == 'g';
  }

 private:
  HANDLE out_;
  HANDLE in_;
};

}  // namespace

struct LineProcesses::System {
  std::vector<std::unique_ptr<Child>> children;
  HANDLE port = nullptr;
  HANDLE stop_wait = nullptr;

  // Starts the next overlapped read; false when the channel has ended.
  bool Read(size_t index) {
    Child& c = *children[index];
    c.overlapped = OVERLAPPED{};
    c.reading = true;
    if (ReadFile(c.report, c.buffer, kReadSize, nullptr, &c.overlapped) || GetLastError() == ERROR_IO_PENDING) {
      return true;  // the completion comes through the port either way
    }
    c.reading = false;
    return false;
  }

  bool StartOne(size_t index, int64_t progress_ms, const std::wstring& tail, std::string* error);
};

// Makes both pipes and the stop event, starts the process with its ends of them, then ties the
// report pipe to the port and starts the first read. On failure the handles kept in Child are left
// for Reap.
bool LineProcesses::System::StartOne(size_t index, int64_t progress_ms, const std::wstring& tail,
                                     std::string* error) {
  auto child = std::make_unique<Child>();
  Child& c = *child;
  // Stored before anything can fail, so that Reap finds a half-made child.
  children.push_back(std::move(child));
  const std::wstring name = L"\\\\.\\pipe\\zovur-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(index) + L"-" + std::to_wstring(GetTickCount64());
  c.report = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr);
  if (c.report == INVALID_HANDLE_VALUE) {
    *error = "cannot make a pipe: " + LastError();
    return false;
  }
  HANDLE report_child = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE go_child = INVALID_HANDLE_VALUE;
  HANDLE err_child = INVALID_HANDLE_VALUE;
  c.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool made = report_child != INVALID_HANDLE_VALUE && CreatePipe(&go_child, &c.go, nullptr, 0) && c.stop;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (made && err != nullptr && err != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &err_child, 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  made = made && Inheritable(report_child, true) && Inheritable(go_child, true) && Inheritable(c.stop, true);
  if (made) {
    // The stop event goes over as a number: an inherited handle has the same value in the new
    // process, where RunLineProcess turns it back.
    std::wstring command = Quoted(OwnPath()) + L" " + Wide(kLineProcessWord) + L" " + std::to_wstring(index) +
                           L" " + std::to_wstring(reinterpret_cast<uintptr_t>(c.stop)) + L" " +
                           std::to_wstring(progress_ms) + tail;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = go_child;
    start.hStdOutput = report_child;
    start.hStdError = err_child;
    made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                          &c.process) != 0;
    if (!made) *error = "cannot start " + std::string(kLineProcessWord) + " process: " + LastError();
  } else if (error->empty()) {
    *error = "cannot make the channels of a line's process: " + LastError();
  }
  // Only the new process holds its ends now; the next one must not inherit
  // the stop event.
  CloseHandleOnce(&report_child);
  CloseHandleOnce(&go_child);
  CloseHandleOnce(&err_child);
  if (c.stop) Inheritable(c.stop, false);
  if (!made) return false;
  ConnectNamedPipe(c.report, nullptr);  // the process has connected already
  // The index becomes the completion key by which Poll finds the child. This comes before the
  // first read, whose completion would otherwise not reach the port.
  if (!CreateIoCompletionPort(c.report, port, index, 0)) {
    *error = "cannot watch a line's pipe: " + LastError();
    return false;
  }
  Read(index);
  return true;
}

namespace {

// Runs on a thread-pool thread, so it only posts a packet; the null OVERLAPPED tells Poll that it
// is no read.
void CALLBACK OnStopEvent(void* port, BOOLEAN) { PostQueuedCompletionStatus(port, 0, kStopKey, nullptr); }

}  // namespace

LineProcesses::LineProcesses() : system_(std::make_unique<System>()) {}

// The order matters: Reap ends the reads that use the port, then UnregisterWaitEx with
// INVALID_HANDLE_VALUE waits for a running OnStopEvent, and only then can the port close.
LineProcesses::~LineProcesses() {
  Reap();
  if (system_->stop_wait) UnregisterWaitEx(system_->stop_wait, INVALID_HANDLE_VALUE);
  if (system_->port) CloseHandle(system_->port);
}

bool LineProcesses::Start(const std::vector<LineJob>& jobs, const std::vector<std::string>& args,
                          std::string* error) {
  System& s = *system_;
  s.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!s.port) {
    *error = "cannot make a completion port: " + LastError();
    return false;
  }
  // A stop wakes the parent's wait at once.
  for (HANDLE stop : BatchStopHandles()) {
    // The stop event is manual-reset and stays set, so without WT_EXECUTEONLYONCE the callback
    // would fire again and again. stop_wait holds one registration, so just the first handle is
    // watched.
    RegisterWaitForSingleObject(&s.stop_wait, stop, OnStopEvent, s.port, INFINITE, WT_EXECUTEONLYONCE);
    break;
  }
  std::wstring tail;
  for (const std::string& arg : args) tail += L" " + Quoted(Wide(arg));
  std::fflush(nullptr);
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!s.StartOne(i, jobs[i].progress_ms, tail, error)) {
      // Reap waits without limit, so the processes already started are ended first.
      for (auto& c : s.children) {
        if (c->process.hProcess) TerminateProcess(c->process.hProcess, 1);
      }
      Reap();
      return false;
    }
  }
  return true;
}

// Waits up to timeout_ms for the first packet, or without limit if it is negative, then takes what
// is already queued without waiting. Both callbacks run on the caller's thread, and the text
// passed to got is valid only during the call, as the next read reuses the buffer.
void LineProcesses::Poll(int timeout_ms, const std::function<void(size_t, std::string_view)>& got,
                         const std::function<void(size_t)>& ended) {
  System& s = *system_;
  DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(s.port, &bytes, &key, &overlapped, wait);
    if (overlapped == nullptr) {
      // A stop, or the time is up (or nothing more waits).
      if (!ok || key != kStopKey) return;
      wait = 0;
      continue;
    }
    wait = 0;
    const size_t index = static_cast<size_t>(key);
    Child& c = *s.children[index];
    c.reading = false;
    if (ok && bytes > 0) got(index, std::string_view(c.buffer, bytes));
    // The read fails once the process, which holds the pipe's writing end, is gone. Closing the
    // report here also makes Reap skip it.
    if (!ok || !s.Read(index)) {
      CloseHandleOnce(&c.report);
      ended(index);
    }
  }
}

// Closing the pipe without the g is the answer no; closing it after one loses nothing, since the
// byte stays readable.
void LineProcesses::Release(bool go) {
  for (auto& child : system_->children) {
    Child& c = *child;
    if (go && c.go != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(c.go, "g", 1, &written, nullptr);  // a process that is gone shows as ended
    }
    CloseHandleOnce(&c.go);
  }
}

// A soft stop sets the event, which BatchStopSignal in the process records as SIGINT, leaving it
// to end by itself. A hard one ends it at once, and after Reap AbnormalEnd gives "ended with
// status 0xC000013A".
void LineProcesses::Stop(size_t line, bool hard) {
  Child& c = *system_->children[line];
  if (hard) {
    if (c.process.hProcess) TerminateProcess(c.process.hProcess, 0xC000013A);
  } else if (c.stop) {
    SetEvent(c.stop);
  }
}

// Waits for each process to end, so one that still runs holds the caller. Handles are cleared as
// they are closed, and a second call, as from the destructor after a failed Start, finds nothing
// to do.
void LineProcesses::Reap() {
  for (auto& child : system_->children) {
    Child& c = *child;
    CloseHandleOnce(&c.go);
    if (c.report != INVALID_HANDLE_VALUE) {
      // The cancelled read is waited for, because the system may still write into buffer until it
      // completes.
      CancelIoEx(c.report, nullptr);
      if (c.reading) {
        DWORD bytes = 0;
        GetOverlappedResult(c.report, &c.overlapped, &bytes, TRUE);
        c.reading = false;
      }
      CloseHandleOnce(&c.report);
    }
    if (c.process.hProcess) {
      WaitForSingleObject(c.process.hProcess, INFINITE);
      GetExitCodeProcess(c.process.hProcess, &c.exit_code);
      CloseHandle(c.process.hProcess);
      CloseHandle(c.process.hThread);
      c.process = PROCESS_INFORMATION{};
    }
    if (c.stop) {
      CloseHandle(c.stop);
      c.stop = nullptr;
    }
  }
}

// exit_code is filled in by Reap and is 0 until then, so call this afterwards; 1 gives "ended with
// status 0x00000001".
std::string LineProcesses::AbnormalEnd(size_t line) const {
  const DWORD code = system_->children[line]->exit_code;
  if (code == 0) return {};
  char text[48];
  std::snprintf(text, sizeof text, "ended with status 0x%08lX", static_cast<unsigned long>(code));
  return text;
}

bool IsLineProcessCommand(std::string_view word) { return word == kLineProcessWord; }

// args holds the word, INDEX, STOP, PROGRESS_MS and then the batch's own arguments, from which the
// batch is prepared again so that INDEX picks this line's job. kExitOk says just that the job was
// run, not how it ended.
int RunLineProcess(const std::vector<std::string>& args) {
  if (args.size() < 5) return kExitBadUsage;
  InstallBatchSignals();
  WatchParentStop(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[2].c_str(), nullptr, 10))));
  const size_t index = static_cast<size_t>(std::strtoul(args[1].c_str(), nullptr, 10));
  int status = kExitOk;
  auto batch = PrepareBatch(std::vector<std::string>(args.begin() + 4, args.end()), &status);
  if (!batch || index >= batch->jobs.size()) return batch ? kExitBadUsage : status;
  LineJob& job = batch->jobs[index];
  job.progress_ms = std::strtoll(args[3].c_str(), nullptr, 10);
  StdChannel channel;
  RunJobOverChannel(job, channel);
  std::fflush(nullptr);
  return kExitOk;
}
