/*
 * Edits one line of text from key codes and paints it over the last row of a picture. Key changes
 * the text or closes the prompt; Compose builds question and text afresh each time into the image
 * it is given.
 */
#include "host/screen/prompt_overlay.h"

namespace {

constexpr uint8_t kPromptAttr = 0x70;  // black on grey, as the program's prompts
constexpr uint16_t kEnter = 0x000D;
constexpr uint16_t kEsc = 0x001B;
constexpr uint16_t kBackspace = 0x0008;

uint8_t CharacterOf(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }

}  // namespace

void PromptOverlay::Open(const ScreenImage&) {
  text_.clear();
  open_ = true;
}

void PromptOverlay::Key(uint16_t key, const ScreenImage&) {
  const uint8_t c = CharacterOf(key);
  if (c == kEsc) {
    open_ = false;
  } else if (c == kEnter) {
    // Closed before the callback runs, so IsOpen() is already false inside it.
    open_ = false;
    if (answer_) answer_(text_);
  } else if (c == kBackspace || c == 0x7F) {
    if (!text_.empty()) text_.pop_back();
  } else if (c >= 0x20 && c != 0xE0 && text_.size() < kPromptMaxLength) {
    text_ += static_cast<char>(c);
  }
}

void PromptOverlay::Compose(ScreenImage* image) {
  std::string line = question_ + text_;
  // The end of a long answer stays in view.
  if (line.size() > static_cast<size_t>(kScreenCols - 1)) line = line.substr(line.size() - (kScreenCols - 1));
  PutOverlayText(image, kScreenRows - 1, 0, kScreenCols, line.c_str(), kPromptAttr);
  image->cursor_row = kScreenRows - 1;
  // At most 79, since the line is cut to kScreenCols - 1: the cursor always has a cell after the
  // text.
  image->cursor_col = static_cast<int>(line.size());
  image->show_cursor = true;
}
