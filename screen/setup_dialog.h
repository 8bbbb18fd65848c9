// The setup dialog: edits the active port's line settings in place on its
// status line and applies them to the UART.
#pragma once

void RunSetup();
