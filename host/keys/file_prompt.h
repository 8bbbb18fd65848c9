// The host row's question for a file name (Ctrl-A <, a text file to type
// into the active port): drawn over the key hints of the last row while it
// is open, it takes the keys; Enter gives the name to its handler, Esc
// closes it. The name is kept for the next time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/screen/host_overlay.h"

class FilePrompt : public HostOverlay {
 public:
  // `question` as the row shows it ("Type a file into COM1: ");
  // `accepted` gets the name typed, in UTF-8.
  void Ask(std::string question, std::function<void(const std::string&)> accepted);

  void Open(const ScreenImage& /*pc*/) override { open_ = true; }
  bool IsOpen() const override { return open_; }
  void Key(uint16_t key, const ScreenImage& pc) override;
  void Compose(ScreenImage* image) override;

 private:
  std::string question_;
  std::function<void(const std::string&)> accepted_;
  std::string name_;  // as CP437 characters, one per key
  bool open_ = false;
};
