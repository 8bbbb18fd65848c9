/*
 * Counts pattern matches in the bytes two serial lines deliver, keeping a separate text line for
 * each port so that a match may span several pieces. Feed collects characters and calls Scan at
 * each line end, at the length limit and after each piece. Per pattern, a start position marks
 * what was already judged, so repeated scans count no match twice.
 */
#include "host/logs/alert_watch.h"

// counts_ takes its size from patterns_, not the moved-from parameter, and so relies on patterns_
// being declared first.
AlertWatch::AlertWatch(std::vector<TextPattern> patterns, Seen seen)
    : patterns_(std::move(patterns)), seen_(std::move(seen)), counts_(patterns_.size(), 0) {
  for (Line& line : lines_) line.counted.assign(patterns_.size(), 0);
}

uint64_t AlertWatch::Total() const {
  uint64_t total = 0;
  for (uint64_t n : counts_) total += n;
  return total;
}

std::string AlertWatch::Summary() const {
  std::string text;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += patterns_[i].Source() + " " + std::to_string(counts_[i]);
  }
  return text;
}

void AlertWatch::Restart(Line& line) {
  line.text.clear();
  std::fill(line.counted.begin(), line.counted.end(), 0);
}

void AlertWatch::Scan(int port, Line& line, bool ended) {
  for (size_t p = 0; p < patterns_.size(); ++p) {
    const TextPattern& pattern = patterns_[p];
    if (pattern.IsRegex() && !ended) continue;
    size_t from = line.counted[p];
    while (auto match = pattern.Find(line.text, from)) {
      from = match->at + match->length;
      ++counts_[p];
      // The count has risen by now, so a callback that asks for Count or Total sees this match
      // included.
      if (seen_) seen_(port, p);
    }
    // Plain text: a match not yet whole can only start in the last
    // characters; the ones before were looked at.
    if (!pattern.IsRegex() && line.text.size() >= pattern.Source().size()) {
      // With a 5-character pattern and 8 characters of text, the next search starts at 4: a match
      // starting at 3 would already be whole.
      from = std::max(from, line.text.size() - pattern.Source().size() + 1);
    }
    line.counted[p] = from;
  }
}

void AlertWatch::Feed(int port, const uint8_t* data, size_t count) {
  if (patterns_.empty() || port < 0 || port > 1 || count == 0) return;
  Line& line = lines_[port];
  for (size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r' || c == '\n') {
      // The LF of a CR LF pair finds an empty line and is not scanned.
      if (!line.text.empty()) Scan(port, line, true);
      Restart(line);
      continue;
    }
    line.text += c;
    if (line.text.size() >= kAlertLineMax) {
      // A line without an end: judged as it stands, then its older half let go.
      Scan(port, line, true);
      const size_t drop = kAlertLineMax / 2;
      line.text.erase(0, drop);
      // Positions move with the text: 600 becomes 88 after 512 characters go, and one inside the
      // dropped half becomes 0.
      for (size_t& at : line.counted) at = at > drop ? at - drop : 0;
    }
  }
  Scan(port, line, false);
}

size_t AlertLine::Receive(uint8_t* buffer, size_t room) {
  const size_t got = line_.Receive(buffer, room);
  if (got > 0) watch_.Feed(port_, buffer, got);
  return got;
}
