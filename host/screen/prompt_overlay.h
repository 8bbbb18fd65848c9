// A one-line prompt over the last row of the screen: the host asks for a
// word (a script file) while the PC runs on underneath. Printable
// characters are typed, BS erases, Enter answers, Esc gives up; while it is
// open it takes every key. The answer goes to the callback given at
// opening; giving up answers nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/screen/host_overlay.h"

class PromptOverlay : public HostOverlay {
 public:
  using Answer = std::function<void(const std::string&)>;
  // The question ("Script file: ") and what Enter does with the answer.
  void Ask(std::string question, Answer answer) {
    question_ = std::move(question);
    answer_ = std::move(answer);
  }

  void Open(const ScreenImage& pc) override;
  bool IsOpen() const override { return open_; }
  void Key(uint16_t key, const ScreenImage& pc) override;
  void Compose(ScreenImage* image) override;
  const std::string& Text() const { return text_; }

 private:
  std::string question_;
  Answer answer_;
  std::string text_;
  bool open_ = false;
};

inline constexpr size_t kPromptMaxLength = 200;
