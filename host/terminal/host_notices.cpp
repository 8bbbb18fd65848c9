/*
 * Each notice is a text or index with a time at which it ends, and what shows is settled by that
 * stored state alone. Notify, KeyTyped and WatchDrops set the end times, Expire clears what is
 * over, and NextExpiry tells a waiting caller when to call Expire again. Status and Marks compare
 * no times, so a notice stays visible until Expire runs. Times come from the caller and must all
 * be from one clock.
 */
#include "host/terminal/host_notices.h"

#include <algorithm>

void HostNotices::WatchLine(int index, SerialLine* line) {
  // The pointer is kept but not owned, so the line must outlive its use here; null leaves that
  // port unwatched.
  if (index == 0 || index == 1) lines_[index] = line;
}

void HostNotices::Notify(std::string marker, std::string status, int64_t now_ms) {
  notice_marker_ = std::move(marker);
  notice_status_ = std::move(status);
  notice_until_ms_ = now_ms + kNoticeMs;
  // A notice with only a marker leaves the earlier story readable.
  if (!notice_status_.empty()) last_notice_ = notice_status_;
}

void HostNotices::KeyTyped(const Machine& machine, uint16_t key, int64_t now_ms) {
  const int index = key == kAlt1Key ? 0 : key == kAlt2Key ? 1 : -1;
  // Other keys give -1 and return here, before it can index com_present.
  if (index < 0 || machine.Config().com_present[index]) return;
  missing_uart_ = index;
  missing_uart_until_ms_ = now_ms + kNoticeMs;
}

void HostNotices::WatchDrops(int64_t now_ms) {
  for (int i = 0; i < 2; ++i) {
    if (lines_[i] == nullptr) continue;
    const uint64_t dropped = lines_[i]->Dropped();
    // Each change of the count restarts the time: losses at 2000 and 8000 ms keep the mark until
    // 18000, not 12000.
    if (dropped != seen_dropped_[i]) {
      seen_dropped_[i] = dropped;
      data_lost_until_ms_[i] = now_ms + kDataLostMs;
    } else if (data_lost_until_ms_[i] >= 0 && now_ms >= data_lost_until_ms_[i]) {
      data_lost_until_ms_[i] = -1;
    }
  }
}

void HostNotices::Expire(int64_t now_ms) {
  WatchDrops(now_ms);
  if (missing_uart_ >= 0 && now_ms >= missing_uart_until_ms_) missing_uart_ = -1;
  if ((!notice_marker_.empty() || !notice_status_.empty()) && now_ms >= notice_until_ms_) {
    notice_marker_.clear();
    notice_status_.clear();
  }
}

int64_t HostNotices::NextExpiry() const {
  int64_t next = -1;
  if (missing_uart_ >= 0) next = missing_uart_until_ms_;
  if (!notice_marker_.empty() || !notice_status_.empty()) {
    // A negative next means no candidate yet; a plain min would let that -1 win over real times.
    next = next < 0 ? notice_until_ms_ : std::min(next, notice_until_ms_);
  }
  for (int64_t until : data_lost_until_ms_) {
    if (until >= 0) next = next < 0 ? until : std::min(next, until);
  }
  return next;
}

namespace {

void Append(std::string& status, const std::string& text) {
  if (text.empty()) return;
  if (!status.empty()) status += "   ";
  status += text;
}

}  // namespace

std::string HostNotices::Status() const {
  std::string status;
  for (int i = 0; i < 2; ++i) {
    if (lines_[i] == nullptr) continue;
    std::string problem = lines_[i]->Problem();
    // A line's problem hides its notice, so a port adds at most one text.
    if (problem.empty()) problem = lines_[i]->Notice();
    if (!problem.empty()) Append(status, "COM" + std::to_string(i + 1) + ": " + problem);
  }
  Append(status, notice_status_);
  for (const auto& source : status_sources_) Append(status, source());
  return status;
}

HostMarks HostNotices::Marks(const ScreenImage& image, bool view_open) const {
  HostMarks marks;
  marks.status = Status();
  std::string lost;
  for (int i = 0; i < 2; ++i) {
    if (lines_[i] != nullptr && !lines_[i]->Problem().empty()) {
      lost += (lost.empty() ? "COM" : ",COM") + std::to_string(i + 1);
    }
  }
  // The first case that holds wins, so a missing UART hides a command's notice, which hides data
  // loss; the full texts still stand in marks.status.
  if (view_open) {
    // The view's own words stand there.
  } else if (missing_uart_ >= 0) {
    marks.marker = "COM" + std::to_string(missing_uart_ + 1) + ": no UART";
  } else if (!notice_marker_.empty()) {
    marks.marker = notice_marker_;
  } else if (data_lost_until_ms_[0] >= 0 || data_lost_until_ms_[1] >= 0) {
    marks.marker = std::string(data_lost_until_ms_[0] >= 0 ? "COM1" : "COM2") + " data lost";
  } else if (!lost.empty()) {
    marks.marker = lost + " lost";
  } else if (image.time_mode != TimeMode::kOff && !image.times_beside && !CursorTimeText(image).empty()) {
    // No room for the time column: the cursor row's time here instead.
    marks.marker = CursorTimeText(image);
    marks.quiet = true;
  } else {
    // Sources are asked in the order they were added, and those after the first with text are not
    // called.
    for (const auto& source : marker_sources_) {
      marks.marker = source();
      if (!marks.marker.empty()) break;
    }
  }
  return marks;
}
