/*
 * Shows the key list over the screen until ESC and then puts the covered rows back. ShowHelp keeps
 * two things before DrawHelpPage runs: the window state, which holds bounds, cursor and attribute,
 * and a copy of the cells. The index of the top line is the only scroll state, and a step redraws
 * the whole page.
 */
#include "screen/help_viewer.h"

#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "platform/text_screen.h"
#include "screen/text_window.h"
#include "session/keyboard.h"
#include "session/keys.h"

const char* const HelpLines[35] = {
    "***** [Zovur V1.01.2] key define **** use UP/DOWN to scroll page ****",
    "[ALT_1]:select COM1",
    "[ALT_2]:select COM2",
    "[ALT_C]:set protocal",
    "        Use 'PgUp/PgDn' to change value",
    "            'CR' to accept set value",
    "            'LEFT,RIGHT,UP,DOWN' to change field",
    "            in last field press 'CR' to end setup",
    "[ALT_D]: Set Date(Use PC Current Date)",
    "[ALT_T]: Set Time(Use PC Current Time)",
    "[ALT_U]: Download new Zovur Tamrind(main.img)",
    "[ALT_E]: Download .EXE file to ZovuR(ZarnR)",
    "[F2]: Set file name for auto-download",
    "[F5]: auto-run",
    "[F6]: Set parameters for auto-run(4 params max.)",
    "[F8]: auto-download then auto-run",
    "[F9]: auto-download",
    "[ALT_F2]: Set multi-file name for auto-download",
    "[ALT_F9]: Auto download multi-file(set by ALT_F2)",
    "***********************************************",
    "[ALT_L]: Toggle Line Command mode/Normal mode for Quels",
    "         ALT_F12:Toggle checksum on/off.",
    "[ALT_X]: quit to dos",
    "[CTRL_F2]: change to COM1 & COM2 two windows",
    "           TAB: toggle between COM1 and COM2 windows",
    "           ALT_X:back to normal mode",
    "           ALT_1:move to COM1 window",
    "           ALT_2:move to COM2 window",
    "           ALT_A:dir a:",
    "           ALT_B:dir b:",
    "           ALT_C:set protocal",
    "           ALT_D:Auto set TIME/DATE",
    "           ALT_L:toggle line command mode",
    "           [F2][F5][F6][F8][F9]: The same as on full screen",
    "************* Press [ESC] back to terminal mode **************",
};
// Must equal the number of strings above: it bounds both the drawing loop and the scroll test.
const int16_t HelpLineCount = 35;

namespace {

constexpr int16_t kHelpAttr = 0x3F;  // bright white on cyan

HelpBufferAllocator Allocate = std::malloc;

// One row fewer than the screen, which leaves the bottom row as it was.
int16_t PageRows() { return static_cast<int16_t>(ScreenRows - 1); }

}  // namespace

void SetHelpBufferAllocator(HelpBufferAllocator allocator) {
  Allocate = allocator ? allocator : std::malloc;
}

void DrawHelpPage(int16_t first) {
  SetTextAttr(kHelpAttr);
  if (first < 0) first = 0;
  for (int16_t i = 0; i < PageRows() && first + i < HelpLineCount; ++i) {
    WinGotoXY(0, i);
    // Padding to 80 characters wipes what a longer line left there. On an 80-column screen a full
    // row wraps the cursor to the next one, and since ShowHelp's window reaches one row below the
    // page, the last line does not scroll it.
    WinPrintf("%-80.80s", HelpLines[first + i]);
  }
}

void ShowHelp() {
  int16_t first = 0;
  bool done = false;
  SaveWindow();

  const std::size_t bytes = static_cast<std::size_t>(ScreenCols) * 2 * ScreenRows;
  // Owned so that it is given back on every way out, unwinding included.
  const std::unique_ptr<void, void (*)(void*)> copy(Allocate(bytes), std::free);
  // Console coordinates count from 1: every row but the last.
  if (copy == nullptr || !ConCopyOut(1, 1, ScreenCols, ScreenRows - 1, copy.get())) {
    // Nothing has been drawn yet when the allocation or the copy fails, so restoring the window
    // state is enough.
    RestoreWindow();
    return;
  }

  SetWindow(0, 0, static_cast<int16_t>(ScreenCols - 1), static_cast<int16_t>(ScreenRows - 1));
  DrawHelpPage(first);
  while (!done) {
    // Halt while no key is waiting, so that ReadKey is called only with one ready.
    if (KeyReady() == 0) {
      Halt();
      continue;
    }
    switch (ReadKey()) {
      case key::kEsc:
        done = true;
        break;
      case key::kGreyUp:
        if (first > 0) DrawHelpPage(--first);
        break;
      case key::kGreyDown:
        // With 25 rows the test is 24 + first < 35, so first stops at 11 and the page ends on
        // index 34, the last line.
        if (ScreenRows + first - 1 < HelpLineCount) DrawHelpPage(++first);
        break;
      default:
        break;  // keypad arrows, PgUp, PgDn and the rest do nothing here
    }
  }

  ConCopyIn(1, 1, ScreenCols, ScreenRows - 1, copy.get());
  RestoreWindow();
}
