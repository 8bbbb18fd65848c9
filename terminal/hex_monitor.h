// The hex monitor: every received byte of the active port as [xx] until 'q'.
//
// One byte and one key look per pass, so the keyboard stays responsive under
// a flood; bytes that arrive faster wait in the receive ring. Any key but 'q'
// is read and dropped, nothing is sent, and the '!' download trigger of the
// terminal's receive path does not apply here. A pass that found nothing
// halts until the next interrupt.
#pragma once

void HexMonitor();
