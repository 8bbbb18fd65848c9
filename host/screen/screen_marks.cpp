#include "host/screen/screen_marks.h"

#include <cstring>

void ComposeMarks(const ScreenImage& image, const HostMarks& marks, const ScreenLayout& layout, uint16_t* cells) {
  std::memcpy(cells, image.cells, sizeof image.cells);
  uint16_t* last_row = cells + (kScreenRows - 1) * kScreenCols;
  if (!marks.marker.empty()) {
    // A badge of its own colour: white on red, reverse on a monochrome
    // adapter; a quiet one as the key hints.
    const uint16_t attribute = marks.quiet ? (image.monochrome ? 0x07 : 0x1E) : image.monochrome ? 0x70 : 0x4F;
    const std::string text = " " + marks.marker.substr(0, kMarkerCells - 2) + " ";
    for (size_t i = 0; i < text.size(); ++i) {
      last_row[kMarkerCol + i] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
    }
  }
  if (layout.Short()) {
    // An arrow in the last cell points to the row left out: up for the top
    // row, down for the row above the key hints.
    uint16_t& corner = last_row[kScreenCols - 1];
    int attribute = corner >> 8;
    if ((attribute & 0x0F) == (attribute >> 4)) attribute = (attribute & 0xF0) | ((attribute >> 4) == 15 ? 0 : 15);
    const uint8_t arrow = layout.HiddenRow() == 0 ? 0x18 : 0x19;  // CP437 up and down arrows
    corner = static_cast<uint16_t>(attribute << 8 | arrow);
  }
}

std::string TimeColumnText(const ScreenImage& image, int pc_row) {
  std::string text;
  if (image.time_mode != TimeMode::kOff && pc_row >= 0 && pc_row < kScreenRows) {
    text = TimeText(image.time_mode, image.times.ms[pc_row], image.before.ms[pc_row]);
  }
  if (text.size() > kTimeColumnCells - 2) text.resize(kTimeColumnCells - 2);
  return " " + text + std::string(kTimeColumnCells - 1 - text.size(), ' ');
}

uint8_t TimeColumnAttribute(bool monochrome) { return monochrome ? 0x07 : 0x03; }
