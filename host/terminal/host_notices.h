// What the host tells beside the PC's screen, for every host (the terminal
// and the console): the lines' problems, the notice of the last host
// command (kNoticeMs long), the notice of a port the BIOS lists no UART
// for, received bytes a line had to drop (kDataLostMs after the last
// loss), the host features' texts, and the cursor row's time on a terminal
// too narrow for the time column. Marks() puts them into the few words of
// the last row's marker and the whole story of the host row (or title).
//
// The story of the last notice is kept after its time is up, and the host
// help shows it with the host row's text, so on a terminal with neither a
// row below the screen nor a title what a notice said can still be read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/screen/posix/screen_renderer.h"
#include "platform/machine.h"
#include "platform/serial_line.h"

inline constexpr int64_t kNoticeMs = 3000;
// How long the last row marks received bytes a line had to drop.
inline constexpr int64_t kDataLostMs = 10000;
inline constexpr uint16_t kAlt1Key = 0x7800;
inline constexpr uint16_t kAlt2Key = 0x7900;

class HostNotices {
 public:
  // Lines whose problems the host row shows ("COM1: ...").
  void WatchLine(int index, SerialLine* line);
  // A host feature's text for the host row (empty: nothing to say).
  void AddStatusSource(std::function<std::string()> source) { status_sources_.push_back(std::move(source)); }
  // A host feature's few words for the marker, when nothing more urgent is marked.
  void AddMarkerSource(std::function<std::string()> source) { marker_sources_.push_back(std::move(source)); }
  // What a host command did, from `now_ms` for kNoticeMs.
  void Notify(std::string marker, std::string status, int64_t now_ms);
  // A key the user typed: ALT_1 and ALT_2 for a port without a UART are
  // left alone by the program, so the host says why nothing happened.
  void KeyTyped(const Machine& machine, uint16_t key, int64_t now_ms);
  void Expire(int64_t now_ms);
  // When the next notice ends; -1 when none shows.
  int64_t NextExpiry() const;

  // The marks over `image`; `view_open`: a host view uses the last row's
  // free cells for its own words.
  HostMarks Marks(const ScreenImage& image, bool view_open) const;
  // The host row's text as it stands.
  std::string Status() const;
  // The story of the last host command's notice, also once its time is up.
  const std::string& LastNotice() const { return last_notice_; }

 private:
  SerialLine* lines_[2] = {nullptr, nullptr};
  std::vector<std::function<std::string()>> status_sources_;
  std::vector<std::function<std::string()>> marker_sources_;
  // Marks a line's new drops for kDataLostMs.
  void WatchDrops(int64_t now_ms);

  uint64_t seen_dropped_[2] = {0, 0};
  int64_t data_lost_until_ms_[2] = {-1, -1};
  int missing_uart_ = -1;  // COM index whose notice shows, -1 none
  int64_t missing_uart_until_ms_ = 0;
  std::string notice_marker_, notice_status_;  // from Notify; empty none
  int64_t notice_until_ms_ = 0;
  std::string last_notice_;
};
