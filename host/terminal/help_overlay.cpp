#include "host/terminal/help_overlay.h"

#include <algorithm>
#include <sstream>

#include "host/keys/key_decoder.h"

namespace {

constexpr uint8_t kHelpAttr = 0x3F;
constexpr int kLeft = 0;
constexpr int kWidth = kScreenCols;

void SplitLines(const std::string& text, std::vector<std::string>* lines) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines->push_back(line);
}

}  // namespace

const char* HistoryKeysHelp() {
  return "History (Ctrl-A [ or Shift+PgUp): Up Down PgUp PgDn Home End move,\n"
         "  / and ? search forward and back, n N the next match, t times, Esc q close\n";
}

std::vector<std::string> HelpOverlay::Lines() const {
  std::vector<std::string> lines;
  lines.push_back("Zovur's own keys; any key closes this help");
  SplitLines(CommandPrefixHelp(), &lines);
  SplitLines(HistoryKeysHelp(), &lines);
  if (state_) {
    for (const std::string& line : state_()) lines.push_back(line);
  }
  for (std::string& line : lines) line = WithPrefix(line, prefix_);
  return lines;
}

void HelpOverlay::Compose(ScreenImage* image) {
  if (!open_) return;
  const std::vector<std::string> lines = Lines();
  // A blank row above and below the lines, where the rows allow it.
  const int count = std::min<int>(static_cast<int>(lines.size()), kScreenRows - 1);
  const int border = count + 2 <= kScreenRows - 1 ? 1 : 0;
  const int height = count + 2 * border;
  const int top = (kScreenRows - 1 - height) / 2;
  if (border) PutOverlayText(image, top, kLeft, kWidth, "", kHelpAttr);
  for (int i = 0; i < count; ++i) {
    PutOverlayText(image, top + border + i, kLeft, kWidth, (" " + lines[static_cast<size_t>(i)]).c_str(),
                   kHelpAttr);
  }
  if (border) PutOverlayText(image, top + height - 1, kLeft, kWidth, "", kHelpAttr);
  image->show_cursor = false;
}
