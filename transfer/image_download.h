// The OS image download: "main.img" in 'S' chunks with an 8-bit sum.
#pragma once

#include <cstdint>

void DownloadImage();
void ShowOtherPortInput(int16_t port);
// The ALT_U row of the two-window key table.
void TwoWindowImageDownload();
