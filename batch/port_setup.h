// COM1 of a line's virtual PC set up as the command line asks: a tty keeps
// the settings it has, as in the terminal; --baud and --frame set them.
#pragma once

#include <string>

#include "batch/line_job.h"

// Reads the UART's settings into PortSettings and puts --baud and --frame
// over them (the port is opened by whoever runs next).
void TakeJobSettings(const LineJob& job);
// COM1's settings as they stand: "115200 8N1".
std::string PortSettingsText();
