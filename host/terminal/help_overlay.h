// The host help: this terminal's own keys (the command prefix, the history
// view's keys, the session log) and what it runs with now (the lines, the
// logs), over the PC screen until any key is pressed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/screen/host_overlay.h"

class HelpOverlay : public HostOverlay {
 public:
  // `state` gives the lines about the session: the lines in use, the logs.
  explicit HelpOverlay(std::function<std::vector<std::string>()> state) : state_(std::move(state)) {}

  void Open(const ScreenImage& /*pc*/) override { open_ = true; }
  bool IsOpen() const override { return open_; }
  void Key(uint16_t /*key*/, const ScreenImage& /*pc*/) override { open_ = false; }
  void Compose(ScreenImage* image) override;

  // Every line the overlay shows, for --help-like listings and tests.
  std::vector<std::string> Lines() const;

 private:
  std::function<std::vector<std::string>()> state_;
  bool open_ = false;
};

// The history view's keys, as the help lists them.
const char* HistoryKeysHelp();
