/*
 * Copies the cells and cursor out of the video device, and compares two such pictures to tell
 * whether anything in them differs.
 */
#include "host/screen/screen_capture.h"

#include <cstring>

#include "platform/video_memory.h"

// Fills in only what the video device knows; keep_row, the time mode and the row times stay as the
// caller left them.
void CaptureScreen(Machine& machine, ScreenImage* image) {
  VideoMemoryDevice& video = machine.Video();
  static_assert(sizeof image->cells == kVideoBytes, "one cell per character and attribute");
  // Video memory is little-endian cell by cell, as the host is.
  std::memcpy(image->cells, video.Displayed(), sizeof image->cells);
  image->cursor_row = video.CursorRow();
  image->cursor_col = video.CursorColumn();
  image->show_cursor = video.CursorVisible();
  image->monochrome = video.Monochrome();
}

// The row times count only while a time mode is on: under kOff, pictures with different stamps are
// still the same.
bool SamePicture(const ScreenImage& a, const ScreenImage& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.cursor_row == b.cursor_row &&
         a.cursor_col == b.cursor_col && a.show_cursor == b.show_cursor && a.monochrome == b.monochrome && a.keep_row == b.keep_row &&
         a.time_mode == b.time_mode && a.times_beside == b.times_beside &&
         (a.time_mode == TimeMode::kOff || (a.times == b.times && a.before == b.before));
}
