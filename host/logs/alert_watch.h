// Alerts: patterns (text_pattern.h) the user wants to be told of whenever
// the controller says them. The watch reads what each line delivers, text
// line by text line (a CR or LF ends one), and counts every match of every
// pattern once, as it arrives: plain text as soon as its last character
// came, a regular expression once its line has ended (or grown past
// kAlertLineMax characters, when the older part is let go), since it can
// only be judged on the whole line. Each new match is handed to the
// watcher's callback (the terminal rings the bell and marks the last row).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/base/text_pattern.h"
#include "platform/serial_line.h"

inline constexpr size_t kAlertLineMax = 1024;

class AlertWatch {
 public:
  // `port` the line's index (0 COM1), `pattern` the index of the pattern.
  using Seen = std::function<void(int port, size_t pattern)>;

  explicit AlertWatch(std::vector<TextPattern> patterns, Seen seen = {});
  // Bytes line `port` (0 or 1) delivered.
  void Feed(int port, const uint8_t* data, size_t count);

  const std::vector<TextPattern>& Patterns() const { return patterns_; }
  uint64_t Count(size_t pattern) const { return counts_[pattern]; }
  uint64_t Total() const;
  // "FAULT 3, /ERR[0-9]+/ 0", for the host help.
  std::string Summary() const;

 private:
  struct Line {
    std::string text;
    std::vector<size_t> counted;  // per pattern: where its next match may start
  };
  void Scan(int port, Line& line, bool ended);
  void Restart(Line& line);

  std::vector<TextPattern> patterns_;
  Seen seen_;
  std::vector<uint64_t> counts_;
  Line lines_[2];
};

// A line whose received bytes the watch reads on their way to the UART;
// everything else passes straight through.
class AlertLine : public SerialLine {
 public:
  AlertLine(SerialLine& line, AlertWatch& watch, int port) : line_(line), watch_(watch), port_(port) {}

  size_t Transmit(const uint8_t* data, size_t count) override { return line_.Transmit(data, count); }
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override { line_.ApplyFraming(framing); }
  void SetModemLines(bool dtr, bool rts) override { line_.SetModemLines(dtr, rts); }
  std::optional<LineFraming> InitialFraming() override { return line_.InitialFraming(); }
  bool SendBreak(std::string* why) override { return line_.SendBreak(why); }
  void AddWaits(WaitSet& waits) override { line_.AddWaits(waits); }
  std::string Problem() const override { return line_.Problem(); }
  std::string Notice() const override { return line_.Notice(); }

  SerialLine& inner() { return line_; }

 private:
  SerialLine& line_;
  AlertWatch& watch_;
  int port_;
};
