/*
 * Writes text cells into the screen picture and walks the list of host views. The list runs from
 * bottom to top: composing goes forwards so that later views cover earlier ones, and the search
 * for the top view goes backwards.
 */
#include "host/screen/host_overlay.h"

void PutOverlayText(ScreenImage* image, int row, int col, int width, const char* text,
                    uint8_t attribute) {
  if (row < 0 || row >= kScreenRows) return;
  for (int i = 0; i < width && col + i < kScreenCols; ++i) {
    uint8_t ch = ' ';
    // The pointer stays on the terminating zero, so the remaining cells become blanks; a null text
    // blanks the whole width.
    if (text && *text) ch = static_cast<uint8_t>(*text++);
    image->cells[row * kScreenCols + col + i] = static_cast<uint16_t>(ch | attribute << 8);
  }
}

HostOverlay* TopOpenOverlay(const std::vector<HostOverlay*>& overlays) {
  for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
    if ((*it)->IsOpen()) return *it;
  }
  return nullptr;
}

void ComposeOpenOverlays(const std::vector<HostOverlay*>& overlays, ScreenImage* image) {
  for (HostOverlay* overlay : overlays) {
    if (overlay->IsOpen()) overlay->Compose(image);
  }
}

bool TextShownByOverlay(const std::vector<HostOverlay*>& overlays) {
  for (HostOverlay* overlay : overlays) {
    if (overlay->IsOpen() && overlay->ShowsText()) return true;
  }
  return false;
}
