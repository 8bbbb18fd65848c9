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
  if (state_) {
    for (const std::string& line : state_()) lines.push_back(line);
  }
  SplitLines(CommandPrefixHelp(), &lines);
  SplitLines(HistoryKeysHelp(), &lines);
  for (std::string& line : lines) line = WithPrefix(line, prefix_);
  return lines;
}

namespace {

// Rows 1 to kScreenRows - 3: never the top row nor the one above the key
// hints, one of which a terminal of 24 rows leaves out.
constexpr int kHelpRows = kScreenRows - 3;
// A page of lines when they do not fit, the last row saying so.
constexpr int kPageLines = kHelpRows - 1;
constexpr uint8_t kPgUpScan = 0x49, kPgDnScan = 0x51;

int Pages(size_t lines) {
  return lines <= kHelpRows ? 1 : static_cast<int>((lines + kPageLines - 1) / kPageLines);
}

}  // namespace

void HelpOverlay::Key(uint16_t key, const ScreenImage& /*pc*/) {
  const int pages = Pages(Lines().size());
  const uint8_t scan = static_cast<uint8_t>(key >> 8);
  const bool grey = (key & 0xFF) == 0 || (key & 0xFF) == 0xE0;
  if (grey && scan == kPgDnScan && page_ + 1 < pages) {
    ++page_;
  } else if (grey && scan == kPgUpScan && page_ > 0) {
    --page_;
  } else if (!(grey && (scan == kPgDnScan || scan == kPgUpScan) && pages > 1)) {
    open_ = false;
  }
}

void HelpOverlay::Compose(ScreenImage* image) {
  if (!open_) return;
  std::vector<std::string> lines = Lines();
  const int pages = Pages(lines.size());
  page_ = std::min(page_, pages - 1);
  if (pages > 1) {
    // This page's lines and a row that says where it stands.
    const size_t first = static_cast<size_t>(page_) * kPageLines;
    std::vector<std::string> page(lines.begin() + static_cast<long>(first),
                                  lines.begin() + static_cast<long>(std::min(first + kPageLines, lines.size())));
    page.push_back("-- page " + std::to_string(page_ + 1) + " of " + std::to_string(pages) +
                   (page_ + 1 < pages ? ": PgDn the next" : ": PgUp the one before") +
                   ", any other key closes --");
    lines = std::move(page);
  }
  // A blank row above and below the lines, where the rows allow it.
  const int count = static_cast<int>(lines.size());
  const int border = count + 2 <= kHelpRows ? 1 : 0;
  const int height = count + 2 * border;
  const int top = 1 + (kHelpRows - height) / 2;
  if (border) PutOverlayText(image, top, kLeft, kWidth, "", kHelpAttr);
  for (int i = 0; i < count; ++i) {
    PutOverlayText(image, top + border + i, kLeft, kWidth, (" " + lines[static_cast<size_t>(i)]).c_str(),
                   kHelpAttr);
  }
  if (border) PutOverlayText(image, top + height - 1, kLeft, kWidth, "", kHelpAttr);
  image->show_cursor = false;
}
