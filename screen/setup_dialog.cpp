/*
 * Runs a key loop that edits one port's line settings on the status line. SetupActionFor turns a
 * key into an action, and RunSetup either moves the highlight or steps the table index behind the
 * current field. Steps write straight into PortSettings, which DrawStatusField reads, so a redraw
 * shows the new value at once. The indices copied at opening are what cancel puts back, and the
 * UART is reached only through ApplySettings.
 */
#include "screen/setup_dialog.h"

#include "screen/status_line.h"
#include "screen/text_window.h"
#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "session/session_state.h"

namespace {

constexpr int16_t kFirstField = 1;  // baud; the port field 0 is never edited
constexpr int16_t kLastField = 4;   // stop bits

struct KeyAction {
  uint16_t key;
  SetupAction action;
};

// Keypad and grey forms of each cursor key do the same.
constexpr KeyAction kSetupKeys[] = {
    {key::kUp, SetupAction::kPreviousField},    {key::kGreyUp, SetupAction::kPreviousField},
    {key::kLeft, SetupAction::kPreviousField},  {key::kGreyLeft, SetupAction::kPreviousField},
    {key::kDown, SetupAction::kNextField},      {key::kGreyDown, SetupAction::kNextField},
    {key::kRight, SetupAction::kNextField},     {key::kGreyRight, SetupAction::kNextField},
    {key::kPgUp, SetupAction::kPreviousEntry},  {key::kGreyPgUp, SetupAction::kPreviousEntry},
    {key::kCr, SetupAction::kAccept},           {key::kEsc, SetupAction::kCancel},
};

struct Indices {
  int16_t baud, parity, dataBits, stopBits;
};

Indices CopyIndices(int16_t port) {
  return {PortSettings.BaudIndex[port], PortSettings.ParityIndex[port],
          PortSettings.DataBitsIndex[port], PortSettings.StopBitsIndex[port]};
}

void PutIndices(int16_t port, const Indices& indices) {
  PortSettings.BaudIndex[port] = indices.baud;
  PortSettings.ParityIndex[port] = indices.parity;
  PortSettings.DataBitsIndex[port] = indices.dataBits;
  PortSettings.StopBitsIndex[port] = indices.stopBits;
}

// The index a field edits and its last value.
int16_t& FieldIndex(int16_t port, int16_t field) {
  switch (field) {
    case 1: return PortSettings.BaudIndex[port];
    case 2: return PortSettings.ParityIndex[port];
    case 3: return PortSettings.DataBitsIndex[port];
    default: return PortSettings.StopBitsIndex[port];
  }
}

// Highest index of each field's table; the same limits 4, 3 and 1 stand in ApplySettings and must
// change together with these.
int16_t FieldLast(int16_t field) {
  switch (field) {
    case 1: return BaudLastIndex;
    case 2: return 4;
    case 3: return 3;
    default: return 1;
  }
}

// Wrapping steps; a value out of range (a hand-edited settings file) steps
// to an end of the range instead of further out.
int16_t NextEntry(int16_t index, int16_t last) {
  // With last 4, index 3 gives 4, while 4, 9 and -1 all give 0.
  return (index < 0 || index >= last) ? 0 : static_cast<int16_t>(index + 1);
}

int16_t PreviousEntry(int16_t index, int16_t last) {
  // With last 4, index 1 gives 0, while 0, -1 and 9 all give 4.
  return (index <= 0 || index > last) ? last : static_cast<int16_t>(index - 1);
}

bool InRange(int16_t index, int16_t last) { return index >= 0 && index <= last; }

void ApplySettings(int16_t port) {
  const Indices now = CopyIndices(port);
  if (!InRange(now.baud, BaudLastIndex) || !InRange(now.parity, 4) ||
      !InRange(now.dataBits, 3) || !InRange(now.stopBits, 1)) {
    return;  // never index the tables with a bad value
  }
  // Parity is passed as its index; the other three are looked up in their tables first.
  ApplyLineSettings(port, BaudRates[now.baud], now.parity, DataBitsValues[now.dataBits],
                    StopBitsValues[now.stopBits]);
}

int16_t StepField(int16_t field, int delta) {
  int16_t next = static_cast<int16_t>(field + delta);
  // Going back from field 1 gives 4 and going on from 4 gives 1, so the port field 0 is skipped.
  if (next < kFirstField) return kLastField;
  if (next > kLastField) return kFirstField;
  return next;
}

}  // namespace

SetupAction SetupActionFor(uint16_t code) {
  for (const KeyAction& entry : kSetupKeys) {
    if (entry.key == code) return entry.action;
  }
  // PgDn has no row in the table and steps forward through this default.
  return SetupAction::kNextEntry;
}

void RunSetup() {
  const int16_t port = ActivePort;
  const Indices saved = CopyIndices(port);
  // SaveWindow has a single slot, so nothing called before RestoreWindow may save again.
  SaveWindow();
  // DrawStatusField places text by window coordinates, so the window must start at the screen's
  // corner.
  SetWindow(0, 0, 79, 24);

  int16_t field = kFirstField;
  DrawStatusField(field, HighlightAttr);
  bool done = false;
  while (!done) {
    const SetupAction action = SetupActionFor(ReadKey());
    switch (action) {
      case SetupAction::kAccept:
        if (field == kLastField) {
          done = true;
          DrawStatusField(kLastField, StatusAttr);
          ApplySettings(port);
          break;
        }
        // CR on an earlier field moves on: the action is still kAccept, so the step below is +1.
        [[fallthrough]];
      case SetupAction::kNextField:
      case SetupAction::kPreviousField:
        DrawStatusField(field, StatusAttr);
        field = StepField(field, action == SetupAction::kPreviousField ? -1 : 1);
        DrawStatusField(field, HighlightAttr);
        break;
      case SetupAction::kPreviousEntry:
      case SetupAction::kNextEntry: {
        int16_t& index = FieldIndex(port, field);
        const int16_t last = FieldLast(field);
        index = action == SetupAction::kPreviousEntry ? PreviousEntry(index, last)
                                                      : NextEntry(index, last);
        DrawStatusField(field, HighlightAttr);
        break;
      }
      case SetupAction::kCancel:
        done = true;
        // Put the indices back before redrawing, since the fields are drawn from PortSettings.
        PutIndices(port, saved);
        for (int16_t f = kFirstField; f <= kLastField; ++f) DrawStatusField(f, StatusAttr);
        break;
    }
  }
  RestoreWindow();
}
