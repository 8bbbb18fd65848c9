#include "screen/status_line.h"

#include <cstdio>
#include <cstring>

#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "session/session_state.h"

int16_t StatusCol = 62;
int16_t StatusRow = 24;

namespace {

constexpr int16_t kFieldCount = 5;
// First column of each field relative to StatusCol; 17 cells in all.
constexpr int16_t kFieldOffset[kFieldCount] = {0, 5, 12, 14, 16};
constexpr char kSeparator[kFieldCount] = {':', ',', ',', ',', '\0'};
constexpr int16_t kStatusCells = 17;

template <typename T, size_t N>
const char* TextAt(const T (&table)[N], int16_t index) {
  // A value no table holds (a hand-edited settings file) shows as '?'.
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "?";
}

// The text of one field of `port`'s settings, separator included.
void FieldText(int16_t field, int16_t port, char* text, size_t size) {
  const int16_t baudIndex = PortSettings.BaudIndex[port];
  switch (field) {
    case 0:
      std::snprintf(text, size, "COM%d", port + 1);
      break;
    case 1:
      if (baudIndex >= 0 && baudIndex <= BaudLastIndex) {
        std::snprintf(text, size, "%6ld", static_cast<long>(BaudRates[baudIndex]));
      } else {
        std::snprintf(text, size, "%6s", "?");
      }
      break;
    case 2:
      std::snprintf(text, size, "%s", TextAt(ParityText, PortSettings.ParityIndex[port]));
      break;
    case 3:
      std::snprintf(text, size, "%s", TextAt(DataBitsText, PortSettings.DataBitsIndex[port]));
      break;
    default:
      std::snprintf(text, size, "%s", TextAt(StopBitsText, PortSettings.StopBitsIndex[port]));
      break;
  }
  const size_t length = std::strlen(text);
  if (kSeparator[field] != '\0' && length + 1 < size) {
    text[length] = kSeparator[field];
    text[length + 1] = '\0';
  }
}

// How many cells from `column` on `row` may be written in the current
// window: never past its right edge, and never its bottom-right cell, whose
// writing would scroll the window.
int CellsFree(int column, int row) {
  const TextWindow& window = CurrentWindow();
  if (column < 0 || row < 0 || column >= window.width || row >= window.height) return 0;
  const int free = window.width - column;
  return row == window.height - 1 ? free - 1 : free;
}

}  // namespace

void ResetStatusPos() {
  StatusCol = static_cast<int16_t>(ScreenCols - (kStatusCells + 1));
  StatusRow = static_cast<int16_t>(ScreenRows - 1);
}

void SetStatusPos(int16_t column, int16_t row) {
  StatusCol = column;
  StatusRow = row;
}

void DrawStatusField(int16_t field, int16_t attribute) {
  if (field < 0 || field >= kFieldCount) return;
  if (ActivePort < 0 || ActivePort > 1) return;

  SetTextAttr(attribute);
  char text[16];
  FieldText(field, ActivePort, text, sizeof text);
  const int column = StatusCol + kFieldOffset[field];
  const int free = CellsFree(column, StatusRow);
  if (free <= 0) return;
  if (std::strlen(text) > static_cast<size_t>(free)) text[free] = '\0';

  WinGotoXY(static_cast<int16_t>(column), StatusRow);
  WinPutString(text);
}

void DrawStatusLine(int16_t port, int16_t attribute) {
  if (port < 0 || port > 1) return;
  const int16_t remembered = ActivePort;
  ActivePort = port;
  DrawStatusField(0, attribute);
  for (int16_t field = 1; field < kFieldCount; ++field) DrawStatusField(field, StatusAttr);
  ActivePort = remembered;
}
