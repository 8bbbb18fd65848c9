/*
 * Words what the terminal features show in the host help, on the last row and on the host row, and
 * reads the file to be typed. The functions keep no state: they look at the command line, logs,
 * shares, alerts and machine afresh at each call, so a text follows the present state. Ports count
 * from 0 in the code and from 1 in the texts.
 */
#include "app/terminal_features.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "serial/port_driver.h"
#include "session/session_state.h"

#include "host/base/visible_text.h"

std::vector<std::string> SessionState(const CommandLine& command, const SessionLogs& logs,
                                      const LineShares& shares) {
  std::string lines = "Lines: COM1 " + (command.com[0].kind == LineSpec::Kind::kNone ? "none" : command.com[0].text) +
                      "   COM2 " + (command.com[1].kind == LineSpec::Kind::kNone ? "none" : command.com[1].text);
  std::string state = "Logs:";
  for (int i = 0; i < 2; ++i) {
    state += "  COM" + std::to_string(i + 1) + " ";
    state += logs.On(i) ? "on (" + logs.Path(i) + ")" : "off";
  }
  std::vector<std::string> result{lines, state};
  const std::vector<std::string> share_lines = shares.HelpLines();
  result.insert(result.end(), share_lines.begin(), share_lines.end());
  return result;
}

std::vector<std::string> WatchState(TimeMode times, const CommandLine& command, const AlertWatch* alerts) {
  std::string state = std::string("Times: ") + TimeModeName(times);
  if (!command.highlights.empty()) {
    state += "   Highlights:";
    for (const HighlightRule& rule : command.highlights) state += " " + rule.pattern.Source();
  }
  std::vector<std::string> lines = {state};
  if (alerts != nullptr) lines.push_back("Alerts: " + alerts->Summary());
  return lines;
}

namespace {

// `text` after `label`, in rows of the help's width.
void Wrapped(const std::string& label, const std::string& text, std::vector<std::string>* lines) {
  constexpr size_t kWidth = kStateWidth;
  std::string rest = label + text;
  while (rest.size() > kWidth) {
    // The last space at or before the width ends the row. A space inside the label or the indent
    // does not count: cutting there would leave a row without text, and in a continued row the
    // rest would not get shorter. Such text is cut hard at the width.
    size_t cut = rest.rfind(' ', kWidth);
    if (cut == std::string::npos || cut <= label.size()) cut = kWidth;
    lines->push_back(rest.substr(0, cut));
    // A space at the cut is dropped, while a hard cut loses nothing. With 100 characters and the
    // cut at 70, the row has 70 and the rest 2 + 29 = 31.
    rest = "  " + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  lines->push_back(rest);
}

}  // namespace

std::vector<std::string> NoticeState(const HostNotices& notices) {
  std::vector<std::string> lines;
  const std::string now = notices.Status();
  if (!now.empty()) Wrapped("Now: ", now, &lines);
  // A notice that the present status already contains is not told twice.
  if (!notices.LastNotice().empty() && now.find(notices.LastNotice()) == std::string::npos) {
    Wrapped("Last notice: ", notices.LastNotice(), &lines);
  }
  return lines;
}

// The pattern is an index into the watch's patterns and is not checked here.
AlertNotice AlertNoticeOf(const AlertWatch& alerts, int port, size_t pattern) {
  const std::string& source = alerts.Patterns()[pattern].Source();
  const uint64_t count = alerts.Count(pattern);
  return {"ALERT " + source, "COM" + std::to_string(port + 1) + ": alert " + source + " (" +
                                 std::to_string(count) + (count == 1 ? " time)" : " times)")};
}

void CloseLogs(SessionLogs& logs) {
  logs.CloseAll();
  // The failures are asked for after closing, so one met while closing is told too.
  for (const std::string& failure : logs.Failures()) std::fprintf(stderr, "zovur: %s\n", VisibleText(failure).c_str());
}

namespace {

// The start port's index when it has no line and no port is open; -1
// otherwise (a port is open, or the start-up has not selected one yet).
int StartPortWithoutLine(const Machine& machine) {
  const int start = StartPort == 0 ? 0 : 1;
  // PortIsOpen counts the ports from 1, com_present from 0.
  if (PortIsOpen(1) || PortIsOpen(2) || machine.Config().com_present[start]) return -1;
  return start;
}

}  // namespace

std::string StartPortMark(const Machine& machine) {
  const int start = StartPortWithoutLine(machine);
  return start < 0 ? std::string() : "COM" + std::to_string(start + 1) + ": no UART";
}

std::string StartPortStatus(const CommandLine& command, const Machine& machine) {
  const int start = StartPortWithoutLine(machine);
  if (start < 0) return {};
  const std::string com = "COM" + std::to_string(start + 1);
  const std::string text = com + " has no line (--com" + std::to_string(start + 1) + " none)";
  const int other = 1 - start;
  // With no line on either port no key would help, so the text names the option for the next
  // start.
  if (!machine.Config().com_present[other]) return text + "; start with --com1 LINE";
  const std::string digit = std::to_string(other + 1);
  // For a start on COM2 with a line on COM1, other is 0 and the text names Alt+1 and COM1.
  return WithPrefix(text + ": Alt+" + digit + " or Ctrl-A " + digit + " opens COM" + digit, command.prefix);
}

namespace {

// More than this is no parameter list or command file.
constexpr std::streamoff kMaxTypedFileBytes = 64 << 20;

}  // namespace

bool ReadTypedFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The size is taken from the end of the file, so a file too large is refused before its content
  // is read; exactly 64 MB still passes.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size > kMaxTypedFileBytes) {
    *error = path + " is " + std::to_string(size >> 20) + " MB: too large to type";
    return false;
  }
  // Back to the start, or the copy below would find nothing left.
  in.seekg(0);
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  *text = all.str();
  return true;
}

void AskForTypedFile(FilePrompt& prompt, KeyFeed& feed,
                     const std::function<void(std::string, std::string)>& notify) {
  const std::string com = "COM" + std::to_string(ActivePort + 1);
  // The answer comes after this function has returned: notify and com are copied, but the feed is
  // a reference and must outlive the prompt. A file that cannot be read never reaches the feed,
  // and why holds the reason of the step that failed.
  prompt.Ask("Type a file into " + com + ": ", [&feed, notify, com](const std::string& path) {
    std::string text, why;
    if (!ReadTypedFile(path, &text, &why) || !feed.TypeFile(path, text, &why)) {
      notify(com + ": nothing typed", com + ": nothing typed: " + why);
    }
  });
}
