/*
 * Runs a serial port with at most one overlapped read, one event wait and one write outstanding,
 * each held in the object's own members. Bytes to send are gathered in staged_, moved to out_ and
 * handed to the driver; received bytes go straight into the base class's buffer and leave through
 * Take. Transmit, Receive and AddWaits push this work forward a step at a time, and also try to
 * reopen a port that has gone. Many of these steps can end in Lost, which closes the handle, so
 * handle_ has to be looked at again after them.
 */
#include "host/lines/win32/com_line.h"

#include <algorithm>
#include <cstring>

#include "host/base/host_pass.h"
#include "host/base/win32/win32_error.h"
#include "host/lines/win32/dcb_mapping.h"
#include "platform/wait_set.h"

namespace {

constexpr size_t kReadBufferBytes = 4096;

}  // namespace

// Each character is widened as an unsigned byte, so one above 0x7F does not turn into a
// sign-extended wchar_t. COM12 becomes \\.\COM12, the only form in which Windows opens numbers
// above 9.
std::wstring ComDevicePath(const std::string& name) {
  std::wstring path = name.rfind("\\\\.\\", 0) == 0 ? L"" : L"\\\\.\\";
  for (unsigned char c : name) path += static_cast<wchar_t>(c);
  return path;
}

std::string ComOpenError(const std::string& name, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return name + ": no such port. Device Manager lists the ports under \"Ports (COM & LPT)\"; is the adapter plugged in?";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return name + ": busy: another program has the port open. Close it and try again.";
    default:
      return name + ": cannot open the port: " + Win32ErrorText(error);
  }
}

ComLine::ComLine(std::string name, std::function<int64_t()> now_ms)
    : HostLine(std::move(now_ms), kReadBufferBytes, kReadBufferBytes), name_(std::move(name)), device_(ComDevicePath(name_)) {
  // Manual-reset events stay signalled until the next ResetEvent, so a completion is still visible
  // however late the line looks at it. A creation that fails leaves a null handle, which Open
  // checks for.
  read_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  write_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wait_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool ComLine::TakeRs485(ComLine& line, const std::optional<Rs485Mode>& rs485, std::string* error) {
  if (!rs485) return true;
  if (rs485->rts_after_send || rs485->delay_before_ms != 0 || rs485->delay_after_ms != 0) {
    *error = "RS-485 mode on Windows is RTS on while sending, without delays (the port's RTS toggle): "
             "leave out rts-after-send, before= and after=";
    return false;
  }
  line.rs485_ = true;
  return true;
}

std::unique_ptr<ComLine> ComLine::Open(const std::string& name, std::function<int64_t()> now_ms,
                                       std::string* error, const std::optional<Rs485Mode>& rs485) {
  std::unique_ptr<ComLine> line(new ComLine(name, std::move(now_ms)));
  // The mode has to be known before OpenDevice, which puts the RTS toggle into the first DCB it
  // sets.
  if (!TakeRs485(*line, rs485, error)) return nullptr;
  if (!line->read_.hEvent || !line->write_.hEvent || !line->wait_.hEvent) {
    *error = name + ": " + Win32ErrorText(GetLastError());
    return nullptr;
  }
  std::string message;
  if (line->OpenDevice(&message) != 0) {
    *error = message;
    return nullptr;
  }
  // original_ is the DCB as it was found, before the port was made raw, so the UART starts with
  // the rate and format the port already had.
  line->initial_ = FramingOfDcb(line->original_);
  return line;
}

std::unique_ptr<ComLine> ComLine::Open(Locator locate, std::function<int64_t()> now_ms,
                                       std::string* error, const std::optional<Rs485Mode>& rs485) {
  std::unique_ptr<ComLine> line(new ComLine("", std::move(now_ms)));
  line->locate_ = std::move(locate);
  if (!TakeRs485(*line, rs485, error)) return nullptr;
  if (!line->read_.hEvent || !line->write_.hEvent || !line->wait_.hEvent) {
    *error = Win32ErrorText(GetLastError());
    return nullptr;
  }
  // The name is empty until Locate fills it in, so the search has to come before the open.
  if (!line->Locate(error) || line->OpenDevice(error) != 0) return nullptr;
  line->initial_ = FramingOfDcb(line->original_);
  return line;
}

// The path, the device name and the shown name change together, so a port that moved is opened and
// reported under its new number. When the locator finds nothing, the old names stay.
bool ComLine::Locate(std::string* why) {
  std::optional<DeviceLocation> where = locate_(why);
  if (!where) return false;
  name_ = where->path;
  device_ = ComDevicePath(name_);
  shown_ = where->name;
  return true;
}

ComLine::~ComLine() {
  // The device goes first: requests still on their way use these events, and CloseDevice waits for
  // them to end.
  CloseDevice(true);
  CloseHandle(read_.hEvent);
  CloseHandle(write_.hEvent);
  CloseHandle(wait_.hEvent);
}

// Members are set only after the last step that can fail, so a failed open leaves handle_ invalid
// and original_ untouched. After a successful reopen, original_ holds what the port had at that
// moment, and that is what closing puts back.
DWORD ComLine::OpenDevice(std::string* message) {
  HANDLE h = CreateFileW(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    *message = ComOpenError(name_, err);
    return err;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  if (!GetCommState(h, &dcb) || !GetCommTimeouts(h, &timeouts)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    *message = name_ + ": not a serial port: " + Win32ErrorText(err);
    // Zero means success to the callers, so a failure that left no error code still gets one.
    return err ? err : ERROR_INVALID_HANDLE;
  }
  // A serial port cannot hold its sender back without flow control: the
  // driver is asked to keep what comes while the program is behind (a
  // minute at 115200 baud); a driver that cannot keeps its own size.
  SetupComm(h, static_cast<DWORD>(kHostReceiveBytes), 4096);
  // Reads return at once with what has arrived.
  COMMTIMEOUTS wanted{};
  // MAXDWORD here with both read totals at zero is how Win32 asks for this. The write totals are
  // zero as well, which gives writes no time-out.
  wanted.ReadIntervalTimeout = MAXDWORD;
  if (!SetCommTimeouts(h, &wanted)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    *message = name_ + ": cannot set the port's time-outs: " + Win32ErrorText(err);
    return err;
  }
  // Raw from the start: no flow control holding bytes back.
  DCB raw = DcbForFraming(dcb, FramingOfDcb(dcb));
  raw.fDtrControl = dcb.fDtrControl;
  raw.fRtsControl = rs485_ ? RTS_CONTROL_TOGGLE : dcb.fRtsControl;
  // A refused DCB is let pass on an ordinary line, but in RS-485 mode the transceiver would never
  // be switched to sending, so there the open fails.
  if (!SetCommState(h, &raw) && rs485_) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    *message = Shown() + ": the driver refused RS-485 mode (the RTS toggle): " + Win32ErrorText(err);
    return err ? err : ERROR_NOT_SUPPORTED;
  }
  SetCommMask(h, EV_RXCHAR);
  handle_ = h;
  original_ = dcb;
  original_timeouts_ = timeouts;
  read_pending_ = write_pending_ = wait_pending_ = byte_waiting_ = false;
  // This value stands for no pass at all, so the first Refill after opening is not turned away as
  // a repeat.
  read_pass_ = ~0ull;
  out_len_ = 0;
  return 0;
}

// `restore` is true for an orderly close and false after a loss, when there is no device left to
// drain or set back.
void ComLine::CloseDevice(bool restore) {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  if (restore) {
    // What was gathered still goes out, as a UART finishes its FIFO.
    ServiceWrites();
    // The wait is limited to half a second; what the driver has not finished by then is cancelled
    // below.
    if (write_pending_) WaitForSingleObject(write_.hEvent, 500);
  }
  SetCommMask(handle_, 0);  // ends a pending WaitCommEvent
  // CancelIo reaches only requests issued by the calling thread, so the line has to be closed on
  // the thread that ran it.
  CancelIo(handle_);
  DWORD n = 0;
  // Cancelling only asks. Until a request has really ended the driver may still write to its
  // OVERLAPPED, the read buffer or wait_mask_, so each one is waited for before that memory is
  // reused or freed.
  if (read_pending_) GetOverlappedResult(handle_, &read_, &n, TRUE);
  if (write_pending_) GetOverlappedResult(handle_, &write_, &n, TRUE);
  if (wait_pending_) GetOverlappedResult(handle_, &wait_, &n, TRUE);
  read_pending_ = write_pending_ = wait_pending_ = false;
  if (restore) {
    if (break_on_) ClearCommBreak(handle_);
    SetCommState(handle_, &original_);
    SetCommTimeouts(handle_, &original_timeouts_);
  }
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void ComLine::Lost(DWORD error) {
  CloseDevice(false);
  staged_len_ = out_len_ = 0;  // what was on its way is gone with the cable
  // These are errors that a vanished device gives under an open handle; they are passed on without
  // a reason text, others with Windows' own.
  const bool unplugged = error == ERROR_OPERATION_ABORTED || error == ERROR_ACCESS_DENIED ||
                         error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED ||
                         error == ERROR_GEN_FAILURE || error == ERROR_FILE_NOT_FOUND ||
                         error == ERROR_DEVICE_REMOVED;
  DeviceLost(Shown(), unplugged ? std::string() : Win32ErrorText(error));
}

void ComLine::TryReopen() {
  if (handle_ != INVALID_HANDLE_VALUE || !RetryDue()) return;
  std::string message;
  // The reason for a failed try is dropped here, as the loss itself was reported by Lost.
  if (locate_ && !Locate(&message)) return;
  if (OpenDevice(&message) != 0) return;
  // Needs the new handle_ and original_ from OpenDevice, and comes before Recovered so that the
  // line is announced with its settings in place.
  ApplySettings();
  Recovered();
}

// Back after a loss: the UART's settings again, as the program last set them.
void ComLine::ApplySettings() {
  DCB dcb = original_;
  if (framing_) dcb = DcbForFraming(dcb, *framing_);
  if (modem_.Known()) dcb = DcbForModemLines(dcb, modem_.Dtr(), modem_.Rts());
  // Has to come after DcbForModemLines, which sets the RTS control to plain on or off.
  if (rs485_) dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  SetCommState(handle_, &dcb);
  if (modem_.Known()) ApplyModemLines();
  if (break_on_) SetCommBreak(handle_);
}

// Called only with an empty buffer and no read outstanding: from here until FinishRead the buffer
// space belongs to the driver.
void ComLine::StartRead() {
  ResetEvent(read_.hEvent);
  read_.Offset = read_.OffsetHigh = 0;
  read_pending_ = true;
  if (ReadFile(handle_, BufferSpace(), static_cast<DWORD>(BufferSize()), nullptr, &read_)) {
    FinishRead();  // done at once
    return;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_IO_PENDING) return;  // held back until a byte comes
  // Cleared before Lost, so that CloseDevice does not wait for a read that was never queued.
  read_pending_ = false;
  Lost(err);
}

// Takes a finished read's bytes; false while it is still on its way.
bool ComLine::FinishRead() {
  // True means only that the read is over: it may have brought no bytes, or have failed and closed
  // the port, so callers check both.
  if (!HasOverlappedIoCompleted(&read_)) return false;
  DWORD n = 0;
  read_pending_ = false;
  if (!GetOverlappedResult(handle_, &read_, &n, FALSE)) {
    Lost(GetLastError());
    return true;
  }
  Filled(n);
  return true;
}

// Asks for an event at the next received byte.
void ComLine::StartWait() {
  ResetEvent(wait_.hEvent);
  wait_mask_ = 0;
  // Windows had an event ready, so no wait is outstanding. If the call fails in any other way than
  // pending, neither flag is set and AddWaits falls back to polling.
  if (WaitCommEvent(handle_, &wait_mask_, &wait_)) {
    byte_waiting_ = true;
    return;
  }
  if (GetLastError() == ERROR_IO_PENDING) {
    wait_pending_ = true;
    // A byte that came before the wait started sets no event.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handle_, &errors, &status) && status.cbInQue > 0) byte_waiting_ = true;
  }
}

// Brings received bytes into the buffer; false when there are none now.
bool ComLine::Refill() {
  // A finished read that brought nothing falls through to a new one. On a quiet port that read
  // returns empty, StartWait leaves a wait outstanding, and later calls stop at that wait until a
  // byte completes it.
  if (read_pending_) {
    if (!FinishRead() || handle_ == INVALID_HANDLE_VALUE) return false;
    if (Buffered()) return true;
  } else if (wait_pending_) {
    if (!HasOverlappedIoCompleted(&wait_)) {
      // StartWait found bytes already queued. They are read now while the wait stays outstanding,
      // which is why a second one is not started at the end.
      if (!byte_waiting_) return false;
    } else {
      wait_pending_ = false;
    }
  } else if (!byte_waiting_ && read_pass_ == HostPass()) {
    return false;  // read empty in this host pass already
  }
  byte_waiting_ = false;
  // Stamped whatever the read brings, so with no read or wait outstanding and no byte announced,
  // one pass starts one read at most.
  read_pass_ = HostPass();
  StartRead();
  if (read_pending_ || handle_ == INVALID_HANDLE_VALUE) return false;
  if (Buffered()) return true;
  if (!wait_pending_) StartWait();
  return false;
}

void ComLine::StartWrite() {
  if (write_pending_ || staged_len_ == 0 || handle_ == INVALID_HANDLE_VALUE) return;
  // The driver reads out_ until the write ends, so it must not change; the copy frees staged_ to
  // gather the next burst.
  std::memcpy(out_, staged_, staged_len_);
  out_len_ = staged_len_;
  staged_len_ = 0;
  ResetEvent(write_.hEvent);
  write_.Offset = write_.OffsetHigh = 0;
  if (WriteFile(handle_, out_, static_cast<DWORD>(out_len_), nullptr, &write_) ||
      GetLastError() == ERROR_IO_PENDING) {
    // A write done at once counts as pending too, and FinishWrite collects its result in the same
    // way.
    write_pending_ = true;
    return;
  }
  Lost(GetLastError());
}

void ComLine::FinishWrite() {
  if (!write_pending_ || !HasOverlappedIoCompleted(&write_)) return;
  DWORD n = 0;
  write_pending_ = false;
  if (!GetOverlappedResult(handle_, &write_, &n, FALSE)) {
    Lost(GetLastError());
    return;
  }
  if (n < out_len_) {
    // A write cut short (time-out): the rest goes first next time.
    const size_t rest = out_len_ - n;
    // With 100 bytes out, 60 written and 20 staged, rest is 40 and keep 60: the 20 move up to
    // offset 40 and the unsent 40 go in front. When both do not fit, the newest staged bytes are
    // dropped: 4000 left over and 4096 staged keep only 96 of the latter.
    const size_t keep = std::min(rest + staged_len_, sizeof staged_);
    std::memmove(staged_ + rest, staged_, keep - rest);
    std::memcpy(staged_, out_ + n, rest);
    staged_len_ = keep;
  }
  out_len_ = 0;
}

void ComLine::ServiceWrites() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  // Finishing comes first because StartWrite does nothing while a write is pending.
  FinishWrite();
  StartWrite();
}

size_t ComLine::Transmit(const uint8_t* data, size_t count) {
  if (handle_ == INVALID_HANDLE_VALUE) {
    TryReopen();
    if (handle_ == INVALID_HANDLE_VALUE) return count;  // a lost line swallows what is sent
  }
  // Comes before the room is worked out, since a short write puts bytes back into staged_.
  FinishWrite();
  // Takes only what fits, and the caller has to offer the rest again: with 4000 bytes staged, 200
  // offered gives 96.
  const size_t n = std::min(count, sizeof staged_ - staged_len_);
  std::memcpy(staged_ + staged_len_, data, n);
  staged_len_ += n;
  StartWrite();
  return n;
}

size_t ComLine::Receive(uint8_t* buffer, size_t room) {
  if (modem_.PulseEndMs() >= 0) EndPulse();
  if (handle_ == INVALID_HANDLE_VALUE) {
    TryReopen();
    return Take(buffer, room);  // what came before the port went
  }
  ServiceWrites();
  if (!Buffered() && !Refill()) return 0;
  return Take(buffer, room);
}

void ComLine::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  if (handle_ == INVALID_HANDLE_VALUE) return;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Starting from the port's present DCB keeps the DTR and RTS settings that ApplyModemLines
  // stored there.
  if (!GetCommState(handle_, &dcb)) dcb = original_;
  dcb = DcbForFraming(dcb, framing);
  SetCommState(handle_, &dcb);
  if (framing.break_on != break_on_) {
    if (framing.break_on) {
      SetCommBreak(handle_);
    } else {
      ClearCommBreak(handle_);
    }
  }
  break_on_ = framing.break_on;
}

void ComLine::SetModemLines(bool dtr, bool rts) {
  // modem_ is told before the handle is checked, so a change made while the port is away is
  // applied when it returns.
  if (!modem_.FromUart(dtr, rts) || handle_ == INVALID_HANDLE_VALUE) return;
  ApplyModemLines();
}

bool ComLine::ApplyModemLines() {
  // Held in the DCB too, so that a later SetCommState keeps them.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(handle_, &dcb)) {
    dcb = DcbForModemLines(dcb, modem_.Dtr(), modem_.Rts());
    if (rs485_) dcb.fRtsControl = RTS_CONTROL_TOGGLE;  // RTS is the transceiver's
    SetCommState(handle_, &dcb);
  }
  // Both calls are made even if the first is refused. In RS-485 mode RTS is left alone and counts
  // as accepted.
  const bool dtr = EscapeCommFunction(handle_, modem_.Dtr() ? SETDTR : CLRDTR) != 0;
  const bool rts = rs485_ || EscapeCommFunction(handle_, modem_.Rts() ? SETRTS : CLRRTS) != 0;
  return dtr && rts;
}

bool ComLine::DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) {
  if (handle_ == INVALID_HANDLE_VALUE) {
    *why = Problem();
    return false;
  }
  if (rs485_ && which == ModemLine::kRts) {
    *why = Shown() + " is in RS-485 mode: the port turns the transceiver round with RTS";
    return false;
  }
  *on = modem_.ByHand(which, pulse_ms, Now());
  if (!ApplyModemLines()) {
    *why = Shown() + ": the port refused " + ModemLineName(which) + ": " + Win32ErrorText(GetLastError());
    return false;
  }
  return true;
}

void ComLine::EndPulse() {
  if (modem_.Expire(Now()) && handle_ != INVALID_HANDLE_VALUE) ApplyModemLines();
}

void ComLine::AddWaits(WaitSet& waits) {
  if (modem_.PulseEndMs() >= 0) EndPulse();
  // No port event marks the end of a pulse, so the sleep has to be timed for it.
  if (modem_.PulseEndMs() >= 0) waits.WakeAt(modem_.PulseEndMs());
  if (handle_ == INVALID_HANDLE_VALUE) {
    TryReopen();
    if (handle_ == INVALID_HANDLE_VALUE) {
      WaitForRetry(waits);
      return;
    }
  }
  ServiceWrites();
  // A finished write needs attention only when more is staged behind it.
  if (write_pending_ && staged_len_ > 0) waits.AddHandle(write_.hEvent);
  // Only a line with nothing buffered waits for input: bytes it holds wait
  // for room in the UART, and waiting for more would spin.
  if (Buffered()) return;
  // Without this, a read made earlier in the same pass would make Refill return before it sets up
  // a wait, leaving nothing to sleep on but the 10 ms poll.
  read_pass_ = ~0ull;  // look once more before sleeping
  if (Refill()) {
    waits.WakeAt(Now());  // bytes came since the UART last looked
    return;
  }
  if (handle_ == INVALID_HANDLE_VALUE) {
    // Tested before the pending wait because both can be set at once, and that wait's event does
    // not fire for bytes that were queued before it.
    WaitForRetry(waits);
  } else if (byte_waiting_) {
    waits.WakeAt(Now());
  } else if (read_pending_) {
    waits.AddHandle(read_.hEvent);
  } else if (wait_pending_) {
    waits.AddHandle(wait_.hEvent);
  } else {
    waits.WakeAt(Now() + 10);  // the port can signal nothing: look again soon
  }
}

bool ComLine::SendBreak(std::string* why) {
  if (handle_ == INVALID_HANDLE_VALUE) {
    *why = Problem();
    return false;
  }
  // After what was sent before, as a UART's break follows its FIFO.
  ServiceWrites();
  // Blocks for about half a second at most, in steps of 10 ms; then the BREAK goes out even if
  // bytes are left.
  for (int waited = 0; (write_pending_ || staged_len_ > 0) && waited < 500; waited += 10) {
    if (write_pending_) WaitForSingleObject(write_.hEvent, 10);
    ServiceWrites();
    if (handle_ == INVALID_HANDLE_VALUE) break;
  }
  if (handle_ == INVALID_HANDLE_VALUE || !SetCommBreak(handle_)) {
    *why = "the port cannot send a BREAK: " + Win32ErrorText(GetLastError());
    return false;
  }
  Sleep(kBreakMs);
  // A BREAK the UART itself is holding stays on.
  if (!break_on_) ClearCommBreak(handle_);
  return true;
}
