// The OS image download: "main.img" in chunks to a controller that already
// waits for an image.
//
// Each chunk is 'S', its length less one, up to 256 bytes of the file and
// their sum modulo 256. The controller answers 0xAA (accepted), 0x55 (send
// it again) or anything else (error); 'Q' ends the exchange. A full chunk is
// followed by another read, so a file whose length is a multiple of 256 ends
// after an empty read. There is no time-out: ESC is the way out of a
// controller that never answers, and while the PC waits it halts until the
// next interrupt. PollCount counts every chunk sent and every pass that found
// no reply; every 256th value is shown at column 70, row 10.
//
// The other port stays live: in two-window mode its bytes go into its own
// half window while the download writes into the current one. On the full
// screen there is no other window, so its bytes stay in its receive ring
// until that port is selected.
#pragma once

#include <cstdint>

// The image ALT_U sends: "main.img" unless a driver of the program named
// another for its next ALT_U.
inline constexpr int kImageNameSize = 50;
extern char ImageName[kImageNameSize];
void DownloadImage();
// The same exchange with another image file (the batch osupdate's IMAGE).
void DownloadImageFile(const char* name);
void ShowOtherPortInput(int16_t port);
