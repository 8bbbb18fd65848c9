// A host view drawn over the PC screen (the history, the host help). While
// it is open it takes every key, host commands included, and the PC runs
// on underneath: the host composes the view over each new picture of the
// PC screen before drawing it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/screen/posix/screen_renderer.h"

class HostOverlay {
 public:
  virtual ~HostOverlay() = default;
  // Opened by its host command; `pc` is the PC screen as it stands.
  virtual void Open(const ScreenImage& pc) = 0;
  virtual bool IsOpen() const = 0;
  virtual void Key(uint16_t key, const ScreenImage& pc) = 0;
  // Draws the view over `image`, which holds the PC screen.
  virtual void Compose(ScreenImage* image) = 0;
  // Whether the view now shows the controller's text in place of the
  // screen's (and so draws the highlights and times itself).
  virtual bool ShowsText() const { return false; }
};

// Writes `text` into row `row` of `image` from column `col`, at most
// `width` cells, the rest of the width blank, all in `attribute`.
void PutOverlayText(ScreenImage* image, int row, int col, int width, const char* text,
                    uint8_t attribute);

// The last open view of `overlays` (the one that takes the keys), or nullptr.
HostOverlay* TopOpenOverlay(const std::vector<HostOverlay*>& overlays);
// Whether an open view of `overlays` shows the controller's text itself.
bool TextShownByOverlay(const std::vector<HostOverlay*>& overlays);
// Draws every open view of `overlays` over `image`, earlier ones first.
void ComposeOpenOverlays(const std::vector<HostOverlay*>& overlays, ScreenImage* image);
