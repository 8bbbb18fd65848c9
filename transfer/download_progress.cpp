// The tail of the progress line: figures, text and when to write it.
#include "transfer/download_progress.h"

#include <cstdio>

#include "platform/clock.h"
#include "screen/text_window.h"

namespace {

// Counts characters without the NUL, so a buffer for a full line needs one more.
constexpr int kLineMax = 79;
// 359999 seconds, shown as 99:59:59; longer estimates stay at that figure.
constexpr int64_t kMaxSecondsShown = 99 * 3600 + 59 * 60 + 59;

// snprintf returns the length the full text would have had; this returns what was really stored,
// so callers can add it to a cursor position. With no room, out is left untouched.
int Format(char* out, int size, const char* format, auto... args) {
  if (size <= 0) return 0;
  const int n = std::snprintf(out, static_cast<size_t>(size), format, args...);
  if (n < 0) return 0;
  return n < size ? n : size - 1;
}

int FormatRate(double bytes_per_s, char* out, int size) {
  if (bytes_per_s <= 0) return Format(out, size, "%s", "-.- KB/s");
  if (bytes_per_s < 1024) return Format(out, size, "%.0f B/s", bytes_per_s);
  const double kb = bytes_per_s / 1024;
  if (kb < 100) return Format(out, size, "%.1f KB/s", kb);
  // The cap keeps the text to ten characters, "99999 KB/s".
  return Format(out, size, "%.0f KB/s", kb < 99999 ? kb : 99999.0);
}

int FormatLeft(int64_t seconds, char* out, int size) {
  if (seconds < 0) return Format(out, size, "%s", "-:-- left");
  if (seconds > kMaxSecondsShown) seconds = kMaxSecondsShown;
  const long h = static_cast<long>(seconds / 3600);
  const long m = static_cast<long>(seconds / 60 % 60);
  const long s = static_cast<long>(seconds % 60);
  if (h > 0) return Format(out, size, "%ld:%02ld:%02ld left", h, m, s);
  return Format(out, size, "%ld:%02ld left", m, s);
}

}  // namespace

void BeginProgress(ProgressLine* line, uint32_t start_ticks) {
  *line = ProgressLine{};
  line->start_ticks = start_ticks;
}

ProgressFigures FigureProgress(const ProgressLine& line, uint32_t now_ticks, int64_t done,
                               int64_t total, int64_t done_bytes, int64_t total_bytes) {
  ProgressFigures f;
  f.total = total;
  // Division rounds down: 79 of 80 gives 7900 / 80 = 98, so 100 waits for the last unit. A total
  // of 0 shows 100 but does not count as done.
  f.percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  f.done = total > 0 && done >= total;
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
  // 32 ticks.
  const double seconds = static_cast<double>(now_ticks - line.start_ticks) / kTicksPerSecond;
  if (seconds > 0 && done_bytes > 0) {
    f.bytes_per_s = static_cast<double>(done_bytes) / seconds;
    const double left = static_cast<double>(total_bytes - done_bytes) / f.bytes_per_s;
    // More bytes done than the total would give a negative time, which FormatLeft shows as
    // unknown; 0 avoids that.
    f.seconds_left = left < 0 ? 0 : static_cast<int64_t>(left + 0.5);
  }
  return f;
}

int FormatProgressTail(const ProgressFigures& f, int counter_length, char* out, int size) {
  char rate[24];
  char left[24];
  FormatRate(f.bytes_per_s, rate, sizeof rate);
  FormatLeft(f.seconds_left, left, sizeof left);
  // After "Block 15" (8 characters) this is 72: 71 for the tail and its NUL.
  int room = kLineMax - counter_length + 1;  // the tail's characters and a NUL
  if (room > size) room = size;
  if (f.done) {
    return Format(out, room, " of %lld  %d%%  %s  done", static_cast<long long>(f.total),
                  f.percent, rate);
  }
  return Format(out, room, " of %lld  %d%%  %s  %s  Esc cancels", static_cast<long long>(f.total),
                f.percent, rate, left);
}

void ShowProgress(ProgressLine* line, int counter_length, int64_t done, int64_t total,
                  int64_t done_bytes, int64_t total_bytes, bool last) {
  const uint32_t now = ClockTicks();
  const bool due = !line->drawn || now != line->drawn_ticks ||
                   counter_length != line->counter_length || last;
  if (!due) return;
  const ProgressFigures f = FigureProgress(*line, now, done, total, done_bytes, total_bytes);
  char tail[kLineMax + 1];
  const int length = FormatProgressTail(f, counter_length, tail, sizeof tail);
  // Must be read before the tail is written, as ClearProgressTail returns to this spot.
  line->tail_cursor = WinGetCursor();
  WinPutString(tail);
  // Blank what a longer line before left behind.
  const int whole = counter_length + length;
  // If the line was 63 characters and is now 60, three blanks go out.
  for (int i = whole; i < line->line_length && i < kLineMax; ++i) WinPutChar(' ');
  line->drawn = true;
  line->drawn_ticks = now;
  line->counter_length = counter_length;
  line->line_length = whole;
}

void ClearProgressTail(ProgressLine* line) {
  if (!line->drawn) return;
  WinSetCursor(line->tail_cursor);
  for (int i = line->counter_length; i < line->line_length; ++i) WinPutChar(' ');
  WinSetCursor(line->tail_cursor);
  // Makes the next ShowProgress draw at once, even within the same tick.
  line->drawn = false;
  line->line_length = line->counter_length;
}
