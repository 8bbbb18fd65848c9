// The host's marks over a picture of the PC screen, the same for every
// renderer (ncurses and the Win32 console): the marker's few words over the
// free cells of the last row (a badge, or quiet in the key hints' colours),
// and, on a terminal of 24 rows, the arrow in the last cell towards the row
// left out. They go into a copy of the cells, never into video memory.
#pragma once

#include <cstdint>
#include <string>

#include "host/screen/posix/screen_renderer.h"
#include "host/screen/screen_layout.h"

// `cells` (80x25) receives the picture's cells with the marks over them.
void ComposeMarks(const ScreenImage& image, const HostMarks& marks, const ScreenLayout& layout, uint16_t* cells);

// The kTimeColumnCells cells of the time column beside PC row `pc_row`: a
// blank, the time, blanks; all blanks when the picture shows no times.
std::string TimeColumnText(const ScreenImage& image, int pc_row);
// The PC attribute of the time column's text.
uint8_t TimeColumnAttribute(bool monochrome);
