/*
 * Gives the virtual PC its screen, keys, clock and halts on a Win32 console. Until TakeScreen
 * succeeds, no input is read and nothing is drawn. After that Poll, while the program runs, and
 * Wait, when it halts, both check for a stop, run the pass hooks, feed typed keys and draw.
 * ScreenChanged builds the next picture in image_ and Draw puts out that same picture, so a Draw
 * has to follow a ScreenChanged. A pending stop leaves Poll or Wait as a ConsoleStop exception.
 */
#include "host/terminal/win32/console_host.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "host/base/host_pass.h"
#include "host/keys/key_route.h"
#include "host/keys/win32/console_keys.h"
#include "host/screen/screen_capture.h"
#include "host/terminal/win32/console_signals.h"

namespace {

int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

ConsoleHost::ConsoleHost() : start_ticks_(Ticks()) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // NowMs divides by this, so it must not be 0.
  ticks_per_second_ = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
}

ConsoleHost::~ConsoleHost() = default;

int64_t ConsoleHost::NowMs() {
  const int64_t ticks = Ticks() - start_ticks_;
  // Whole seconds and the remainder are scaled apart, so a large tick count isn't multiplied by
  // 1000 and can't overflow. At 10,000,000 ticks a second, 25,000,000 ticks give 2 * 1000 + 500 =
  // 2500 ms.
  return ticks / ticks_per_second_ * 1000 + ticks % ticks_per_second_ * 1000 / ticks_per_second_;
}

std::tm ConsoleHost::LocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

void ConsoleHost::ShowHistoryAbove(LinesAbove lines) {
  history_above_ = std::move(lines);
  screen_.ShowRowsAbove(history_above_ ? RowsAboveScreen : std::function<int(int)>());
}

bool ConsoleHost::TakeScreen(RestoreStack& restore, std::string* error) {
  input_ = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved_input = 0;
  // GetConsoleMode fails on a file or pipe, so this turns away redirected input; it also fetches
  // the modes the undo needs.
  if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &saved_input)) {
    *error = "standard input must be a console (run zovur.exe in a console window)";
    return false;
  }
  HANDLE input = input_;
  restore.Push([input, saved_input] { SetConsoleMode(input, saved_input); });
  InstallConsoleSignals();
  restore.Push([] { RemoveConsoleSignals(); });
  // Keys as events: no line editing, no echo, Ctrl+C a key like any other,
  // no mouse selection; resizes reported.
  SetConsoleMode(input_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  if (!screen_.Take(restore, error)) return false;
  SetEmergencyRestore(input_, saved_input, GetStdHandle(STD_OUTPUT_HANDLE));
  restore.Push([] { ClearEmergencyRestore(); });
  // Once the console is given back, later passes neither read from it nor draw on it.
  restore.Push([this] { screen_taken_ = false; });
  screen_taken_ = true;
  drawn_valid_ = false;
  return true;
}

void ConsoleHost::CheckStop() {
  if (int stop = PendingStop()) throw ConsoleStop{stop - 1};
}

void ConsoleHost::ReadInput(Machine& machine) {
  INPUT_RECORD records[64];
  for (;;) {
    DWORD count = 0;
    // ReadConsoleInputW blocks on an empty queue, so the count is asked first to keep a pass from
    // stalling.
    if (!GetNumberOfConsoleInputEvents(input_, &count) || count == 0) break;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, 64, &got) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      // Only noted here: a burst of resize events then costs one size check after the keys.
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) resized_ = true;
      if (r.EventType != KEY_EVENT) continue;
      const uint16_t key = KeystrokeOfKeyEvent(r.Event.KeyEvent);
      if (key == 0) continue;
      // A repeat count of 0 still types the key once; a count of 3 types it three times.
      for (WORD n = std::max<WORD>(r.Event.KeyEvent.wRepeatCount, 1); n > 0; --n) {
        decoder_.FeedKey(key, keys_);
      }
    }
  }
  for (int n = TakeCtrlC(); n > 0; --n) decoder_.FeedKey(PlainKey(0x03), keys_);
  if (!keys_.empty()) {
    // Taken before any key is routed, so views and commands work on the screen as the keys found
    // it.
    CaptureScreen(machine, &pc_);
    if (screen_watcher_) screen_watcher_(pc_);
  }
  // Swapped out first: a key's action may read input again (ServeWhileBusy).
  const int64_t now = NowMs();
  std::vector<uint16_t> keys;
  keys.swap(keys_);
  for (uint16_t key : keys) {
    notices_.KeyTyped(machine, key, now);
    // The filter sees a key only when it is no host command and no view is open; true uses the key
    // up.
    if (key_filter_ && !IsHostCommandCode(key) && TopOverlay() == nullptr && key_filter_(key)) continue;
    RouteKey(key, commands_, overlays_, pc_, feed_, machine, now);
  }
  if (resized_) {
    resized_ = false;
    // Forces a redraw even if the picture itself is unchanged.
    if (screen_.CheckSize()) drawn_valid_ = false;
  }
}

void ConsoleHost::Notify(std::string marker, std::string status) {
  notices_.Notify(std::move(marker), std::move(status), NowMs());
}

void ConsoleHost::ServeWhileBusy(Machine& machine) {
  if (!screen_taken_) return;
  ReadInput(machine);
  // There is no CheckStop here because this must not throw inside a hook; a stop waits for the
  // next Poll or Wait, and the hook can ask StopPending meanwhile.
  if (NowMs() - last_draw_ms_ >= kBusyFrameMs && ScreenChanged(machine)) Draw(false);
}

bool ConsoleHost::StopPending() const { return PendingStop() != 0; }

void ConsoleHost::RunPassHooks() {
  // A hook that leads back into a host pass must not start the hooks a second time.
  if (in_pass_hooks_) return;
  in_pass_hooks_ = true;
  for (const auto& hook : pass_hooks_) hook();
  in_pass_hooks_ = false;
}

void ConsoleHost::Alert(std::string marker, std::string status) {
  Notify(std::move(marker), std::move(status));
  MessageBeep(MB_OK);
}

HostMarks ConsoleHost::Marks() const { return notices_.Marks(image_, TopOverlay() != nullptr); }

HostOverlay* ConsoleHost::TopOverlay() const { return TopOpenOverlay(overlays_); }

// The order matters: the watcher gets the bare PC picture, the highlights colour it, and open
// views are laid over both. image_ is complete before the comparison, so it is ready for Draw
// whenever this returns true.
bool ConsoleHost::ScreenChanged(Machine& machine) {
  CaptureScreen(machine, &image_);
  if (screen_watcher_) screen_watcher_(image_);
  image_.times_beside = screen_.Layout().host_cols() >= kTimesMinCols;
  if (highlight_ && !TextShownByOverlay(overlays_)) highlight_(image_);
  ComposeOpenOverlays(overlays_, &image_);
  if (!drawn_valid_) return true;
  return !SamePicture(image_, drawn_) || Marks() != drawn_marks_;
}

void ConsoleHost::Draw(bool at_rest) {
  drawn_marks_ = Marks();
  auto time_above = [this](const ScreenImage& image, int k) { return TimeAboveText(image, history_above_, k); };
  screen_.Draw(image_, drawn_marks_, at_rest, history_above_, time_above);
  drawn_ = image_;
  drawn_valid_ = true;
  last_draw_ms_ = NowMs();
}

void ConsoleHost::Poll(Machine& machine) {
  // 63 of 64 calls end after this count, and the next test lets through one pass a millisecond at
  // most.
  if (++poll_count_ % kPollStride != 0) return;
  const int64_t now = NowMs();
  if (now == last_coarse_ms_) return;
  last_coarse_ms_ = now;
  NextHostPass();
  CheckStop();
  if (!screen_taken_) return;
  notices_.Expire(now);
  ReadInput(machine);
  RunPassHooks();
  feed_.Feed(machine, now);
  // The program is still running and may be half way through a page, hence false for at_rest.
  if (now - last_draw_ms_ >= kBusyFrameMs && ScreenChanged(machine)) Draw(false);
}

void ConsoleHost::Flush(Machine& machine) {
  if (screen_taken_ && ScreenChanged(machine)) Draw(true);
}

void ConsoleHost::Wait(Machine& machine, WaitSet& waits) {
  CheckStop();
  RunPassHooks();
  for (const auto& source : wake_sources_) {
    if (const int64_t at = source(); at >= 0) waits.WakeAt(at);
  }
  // Keys a feature typed just now go in before the machine sleeps.
  if (machine.KeysToFeed()) waits.WakeAt(NowMs());
  const int64_t now = NowMs();
  notices_.Expire(now);
  if (notices_.NextExpiry() >= 0) waits.WakeAt(notices_.NextExpiry());
  if (screen_taken_ && ScreenChanged(machine)) {
    // With the last frame at 1000 ms, a halt at 1004 draws nothing and asks to be woken at 1010.
    if (now - last_draw_ms_ >= kMinFrameMs) {
      Draw(true);
    } else {
      waits.WakeAt(last_draw_ms_ + kMinFrameMs);
    }
  }
  // Typed text the program can take now, or at its paced time.
  if (feed_.Feed(machine, now)) waits.WakeAt(now);
  if (feed_.Deadline() >= 0) waits.WakeAt(feed_.Deadline());
  std::vector<HANDLE> handles;
  handles.reserve(waits.handles.size() + 3);
  for (void* h : waits.handles) {
    // WaitForMultipleObjects takes 64 handles at most; stopping at 61 keeps room for the input,
    // stop and Ctrl+C handles, without which keys or a stop couldn't end the wait.
    if (handles.size() < MAXIMUM_WAIT_OBJECTS - 3) handles.push_back(static_cast<HANDLE>(h));
  }
  if (screen_taken_) handles.push_back(input_);
  if (StopEvent()) handles.push_back(StopEvent());
  if (screen_taken_ && CtrlCEvent()) handles.push_back(CtrlCEvent());
  DWORD timeout = INFINITE;
  if (waits.deadline_ms >= 0) {
    const int64_t left = waits.deadline_ms - NowMs();
    // A deadline already past gives 0, which only polls the handles. The cap keeps a long wait
    // within a DWORD and clear of INFINITE.
    timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<int64_t>(left, 1 << 30));
  }
  if (handles.empty()) {
    // A wait on zero handles is an error, so this sleeps instead, one second at a time when
    // nothing is due.
    Sleep(timeout == INFINITE ? 1000 : timeout);
  } else {
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
  }
  NextHostPass();
  CheckStop();
  if (screen_taken_) ReadInput(machine);
}
