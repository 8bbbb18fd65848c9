/*
 * Edits a file name in the last screen row. Key changes the name or closes the prompt, and Compose
 * draws question and name as one text with the cursor behind it. The name stays in CP437, one byte
 * per character, and becomes UTF-8 only when it is handed to the handler.
 */
#include "host/keys/file_prompt.h"

#include <algorithm>

#include "host/base/cp437.h"

namespace {

constexpr int kRow = kScreenRows - 1;
constexpr int kWidth = 62;  // the key hints' part of the last row; the PC status line stays
constexpr uint8_t kAttr = 0x70;
constexpr size_t kMaxName = 255;
constexpr uint8_t kEscChar = 0x1B, kBsChar = 0x08, kEnterChar = 0x0D;

// CP437 0x82 is U+00E9, which takes the two-byte branch and gives C3 A9.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

void FilePrompt::Ask(std::string question, std::function<void(const std::string&)> accepted) {
  question_ = std::move(question);
  accepted_ = std::move(accepted);
}

void FilePrompt::Key(uint16_t key, const ScreenImage& /*pc*/) {
  const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
  if (ch == 0 || ch == 0xE0) return;  // no Alt, F- or grey keys in a name
  if (ch == kEnterChar) {
    // The prompt is closed before the handler runs, so the handler already finds it closed. An
    // empty name closes it without a call.
    open_ = false;
    if (!name_.empty() && accepted_) accepted_(Utf8(name_));
  } else if (ch == kEscChar) {
    open_ = false;
  } else if (ch == kBsChar) {
    if (!name_.empty()) name_.pop_back();
  } else if (ch >= 0x20 && name_.size() < kMaxName) {
    name_ += static_cast<char>(ch);
  }
}

void FilePrompt::Compose(ScreenImage* image) {
  if (!open_) return;
  std::string text = question_ + name_;
  // A long name shows its end, where the typing is.
  if (text.size() > kWidth - 1) text = text.substr(text.size() - (kWidth - 1));
  PutOverlayText(image, kRow, 0, kWidth, text.c_str(), kAttr);
  image->show_cursor = true;
  image->cursor_row = kRow;
  image->cursor_col = static_cast<int>(std::min<size_t>(text.size(), kWidth - 1));
}
