// The host help: what the terminal runs with now (the lines, the logs, the
// host row's story) and its own keys (the command prefix, the history
// view's keys), over the PC screen until a key is pressed. It keeps off the
// screen's top and bottom rows, so a terminal of 24 rows, which leaves one
// of them out, shows all of it; when its lines do not fit, it shows them a
// page at a time: PgDn and PgUp turn the pages, any other key closes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/keys/command_prefix.h"
#include "host/screen/host_overlay.h"

class HelpOverlay : public HostOverlay {
 public:
  // `state` gives the lines about the session: the lines in use, the logs;
  // `prefix` is the command prefix the keys are named with.
  explicit HelpOverlay(std::function<std::vector<std::string>()> state, uint8_t prefix = kDefaultPrefix)
      : state_(std::move(state)), prefix_(prefix) {}

  void Open(const ScreenImage& /*pc*/) override {
    open_ = true;
    page_ = 0;
  }
  bool IsOpen() const override { return open_; }
  void Key(uint16_t key, const ScreenImage& pc) override;
  void Compose(ScreenImage* image) override;

  // Every line the overlay shows, for --help-like listings and tests.
  std::vector<std::string> Lines() const;

 private:
  std::function<std::vector<std::string>()> state_;
  uint8_t prefix_;
  bool open_ = false;
  int page_ = 0;
};

// The history view's keys, as the help lists them.
const char* HistoryKeysHelp();
