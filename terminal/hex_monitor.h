// The hex monitor: every received byte of the active port as [xx] until 'q'.
#pragma once

void HexMonitor();
