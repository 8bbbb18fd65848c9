// ALT_D and ALT_T of the full-screen terminal: the PC's date and time typed
// into the controller as one command line each, straight to the port.
#pragma once

// Writes "date MM/DD/YYYY\r" or "time HH:MM:SS\r" from the PC clock into
// `line` (at least 120 bytes).
void FormatDateCommand(char* line);
void FormatTimeCommand(char* line);

void SendDateCommand();
void SendTimeCommand();
