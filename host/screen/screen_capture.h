// Reads the virtual PC's displayed video memory and cursor into a
// ScreenImage, from the devices, without a platform service call (the host
// runs inside interrupt points).
#pragma once

#include "host/screen/posix/screen_renderer.h"
#include "platform/machine.h"

void CaptureScreen(Machine& machine, ScreenImage* image);

// Whether two pictures of the PC screen look alike: cells, cursor and colours.
bool SamePicture(const ScreenImage& a, const ScreenImage& b);
