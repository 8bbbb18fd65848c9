/*
 * Simulates the controller's end of the serial line as a state machine over mode_. Receive hands
 * each byte to the part that holds the line: the block loader, the image receiver, or the console
 * editor, whose finished lines go to Line and from there to the commands. A command may move mode_
 * to a transfer or a question; once that ends, console mode and its prompt return. Output is
 * appended to `out`, and the caller supplies the time as now_ms.
 */
#include "sim/controller.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// The cast keeps bytes from 0x80 up from reaching tolower as negative values, for which it is not
// defined.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits at white space, so runs of blanks give no empty words and a blank line gives an empty
// vector, which Line relies on.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Three or (for `optional_last`) two numbers separated by any of `separators`.
bool ParseFields(const std::string& text, const char* separators, bool optional_last,
                 int fields[3]) {
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    const size_t start = i;
    long value = 0;
    // At most four digits a field, so value stays within 9999; in "12345" the 5 is then tested as
    // a separator and refused.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    // Refuses an empty field, as in "12:" or "12::30".
    if (i == start) return false;
    fields[count++] = static_cast<int>(value);
    if (i == text.size()) break;
    if (!std::strchr(separators, text[i])) return false;
    ++i;
  }
  // Text left after the third field, such as the 40 in "10:20:30:40", is refused.
  if (i != text.size()) return false;
  if (count == 2 && optional_last) {
    fields[2] = 0;
    return true;
  }
  return count == 3;
}

std::string DateText(const CivilTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month, t.day, t.year);
  return text;
}

std::string TimeText(const CivilTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace

// disk_ is declared before loader_ and image_ in the class, so it is built by the time they
// receive it; keep that order.
SimController::SimController(const ControllerOptions& options, SimRandom& random, int64_t now_ms)
    : disk_(options.disk),
      clock_(options.start_time ? ControllerClock(*options.start_time, now_ms)
                                : ControllerClock(now_ms)),
      loader_(disk_, random, options.nak_probability),
      image_(disk_, random, options.nak_probability) {
  if (options.image_mode) {
    // The constructor has no output to append to, so the receiver's opening text is dropped.
    std::string discarded;
    image_.Start(discarded);
    mode_ = Mode::kImage;
  }
}

void SimController::Connected(int64_t /*now_ms*/, std::string& out) {
  // A connection made during a transfer, a question or a half-typed line gets no banner, which
  // would land in the middle of it.
  if (mode_ != Mode::kConsole || !editor_.Empty()) return;
  out += "\r\nZarn controller (simulated), Tamrind OS 3.2\r\nType help for the commands.\r\n";
  Prompt(out);
}

void SimController::Receive(uint8_t byte, int64_t now_ms, std::string& out) {
  switch (mode_) {
    case Mode::kLoading:
      if (loader_.Receive(byte, now_ms, out)) {
        mode_ = Mode::kConsole;
        Prompt(out);
      }
      return;
    case Mode::kImage:
      if (image_.Receive(byte, now_ms, out)) {
        mode_ = Mode::kConsole;
        Prompt(out);
      }
      return;
    case Mode::kConsole:
    case Mode::kAskDate:
    case Mode::kAskTime:
      // TakeLine empties the editor before Line runs, so the next console byte starts a new line
      // whatever mode the command chose.
      if (editor_.Type(byte, out)) Line(editor_.TakeLine(), now_ms, out);
      return;
  }
}

void SimController::Tick(int64_t now_ms, std::string& out) {
  // The loader can also end by the clock alone, so the prompt is restored here as in Receive;
  // image mode is left only through Receive.
  if (mode_ == Mode::kLoading && loader_.Tick(now_ms, out)) {
    mode_ = Mode::kConsole;
    Prompt(out);
  } else if (mode_ == Mode::kImage) {
    image_.Tick(now_ms);
  }
}

int64_t SimController::NextDeadlineMs() const {
  if (mode_ == Mode::kLoading) return loader_.DeadlineMs();
  if (mode_ == Mode::kImage) return image_.DeadlineMs();
  // -1 means no deadline: the console modes wait for typing only.
  return -1;
}

void SimController::Line(const std::string& line, int64_t now_ms, std::string& out) {
  const Mode mode = mode_;
  // Back to the console before the line is handled, so a command can still choose another mode,
  // and a refused date or time answer ends the question rather than asking again.
  mode_ = Mode::kConsole;
  const std::vector<std::string> words = Words(line);
  if (mode == Mode::kAskDate || mode == Mode::kAskTime) {
    // An empty answer keeps the clock as it is.
    if (words.size() > 1) {
      out += "Invalid " + std::string(mode == Mode::kAskDate ? "date" : "time") + "\r\n";
    } else if (words.size() == 1) {
      if (mode == Mode::kAskDate) {
        SetDate(words[0], now_ms, out);
      } else {
        SetTime(words[0], now_ms, out);
      }
    }
  } else if (!words.empty()) {
    Command(words, now_ms, out);
  }
  // No prompt while a transfer or a question holds the line.
  if (mode_ == Mode::kConsole) Prompt(out);
}

void SimController::Command(const std::vector<std::string>& words, int64_t now_ms,
                            std::string& out) {
  const std::string command = Lower(words[0]);
  // A bare load starts the loader; with more words it reaches the "takes no parameters" branch
  // below. Built-in names are matched before Run, so a stored program called load cannot be run.
  if (command == "load" && words.size() == 1) {
    mode_ = Mode::kLoading;
    loader_.Start(now_ms, out);
  } else if (command == "osupdate" && words.size() == 1) {
    mode_ = Mode::kImage;
    image_.Start(out);
  } else if (command == "date") {
    DateCommand(words, now_ms, out);
  } else if (command == "time") {
    TimeCommand(words, now_ms, out);
  } else if (command == "dir") {
    Dir(words, out);
  } else if (command == "help" || command == "?") {
    Help(out);
  } else if (command == "load" || command == "osupdate") {
    out += command + " takes no parameters\r\n";
  } else {
    Run(words, out);
  }
}

void SimController::DateCommand(const std::vector<std::string>& words, int64_t now_ms,
                                std::string& out) {
  if (words.size() > 2) {
    out += "Invalid date\r\n";
  } else if (words.size() == 2) {
    SetDate(words[1], now_ms, out);
  } else {
    out += "Current date is " + DateText(clock_.Now(now_ms)) + "\r\n";
    out += "Enter new date (mm-dd-yyyy): ";
    mode_ = Mode::kAskDate;
  }
}

void SimController::TimeCommand(const std::vector<std::string>& words, int64_t now_ms,
                                std::string& out) {
  if (words.size() > 2) {
    out += "Invalid time\r\n";
  } else if (words.size() == 2) {
    SetTime(words[1], now_ms, out);
  } else {
    out += "Current time is " + TimeText(clock_.Now(now_ms)) + "\r\n";
    out += "Enter new time (hh:mm:ss): ";
    mode_ = Mode::kAskTime;
  }
}

void SimController::SetDate(const std::string& text, int64_t now_ms, std::string& out) {
  int f[3];
  // Fields come as month, day, year: "03-15-2024" gives f = {3, 15, 2024} and SetDate(2024, 3,
  // 15). A two-digit year such as 24 is below 1980 and refused. The || keeps f from being read
  // when parsing failed.
  if (!ParseFields(text, "/-", false, f) || !clock_.SetDate(f[2], f[0], f[1], now_ms)) {
    out += "Invalid date: " + text + " (use mm-dd-yyyy or mm/dd/yyyy, 1980 to 2099)\r\n";
    return;
  }
  out += "Date is " + DateText(clock_.Now(now_ms)) + "\r\n";
}

void SimController::SetTime(const std::string& text, int64_t now_ms, std::string& out) {
  int f[3];
  // Seconds may be left out: "9:30" gives f = {9, 30, 0}, which is 09:30:00.
  if (!ParseFields(text, ":.", true, f) || !clock_.SetTime(f[0], f[1], f[2], now_ms)) {
    out += "Invalid time: " + text + " (use hh:mm:ss, 24-hour)\r\n";
    return;
  }
  out += "Time is " + TimeText(clock_.Now(now_ms)) + "\r\n";
}

void SimController::Dir(const std::vector<std::string>& words, std::string& out) {
  char drive = 'A';
  if (words.size() > 2) {
    out += "Too many parameters for dir (dir, dir a: or dir b:)\r\n";
    return;
  }
  if (words.size() == 2) {
    const std::string which = Lower(words[1]);
    if (which == "a:") {
      drive = 'A';
    } else if (which == "b:") {
      drive = 'B';
    } else {
      out += "Invalid drive " + PrintableName(words[1]) + " (a: or b:)\r\n";
      return;
    }
  }
  const std::vector<DiskEntry> entries = disk_.List(drive);
  out += std::string(" Directory of ") + drive + ":\r\n";
  uint64_t total = 0;
  for (const DiskEntry& entry : entries) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-14s %10llu  %s\r\n", PrintableName(entry.name).c_str(),
                  static_cast<unsigned long long>(entry.size), StampText(entry.stamp).c_str());
    out += line;
    total += entry.size;
  }
  if (entries.empty()) {
    out += "  No files\r\n";
  } else {
    out += "  " + std::to_string(entries.size()) + " file(s), " + std::to_string(total) +
           " bytes\r\n";
  }
}

// Nothing is executed: the report is put together from the directory entry and the typed
// parameters.
void SimController::Run(const std::vector<std::string>& words, std::string& out) {
  const std::optional<DiskEntry> program = disk_.Find(words[0]);
  if (!program) {
    out += "Unknown command or program: " + PrintableName(words[0]) + " (type help)\r\n";
    return;
  }
  const std::string name = PrintableName(program->name);
  // words holds at least the name, as Line passes on no empty list, so this cannot wrap.
  const size_t parameters = words.size() - 1;
  if (parameters > kMaxRunParameters) {
    out += "Too many parameters for " + name + ": at most " + std::to_string(kMaxRunParameters) +
           "\r\n";
    return;
  }
  std::string list;
  for (size_t i = 1; i < words.size(); ++i) list += " " + words[i];
  out += "Running " + name +
         (parameters ? " with parameters" + list : std::string(" with no parameters")) + "\r\n";
  out += "[" + name + "] " + std::to_string(program->size) + " bytes, dated " +
         StampText(program->stamp) + ", " + std::to_string(parameters) + " parameter(s)\r\n";
  out += "[" + name + "] finished, exit code 0\r\n";
}

void SimController::Help(std::string& out) {
  out +=
      "Commands:\r\n"
      "  load                 receive one program file from the PC\r\n"
      "  dir [a:|b:]          list a drive (a: holds the programs)\r\n"
      "  date [mm/dd/yyyy]    set the date, or show it and ask for it\r\n"
      "  time [hh:mm:ss]      set the time, or show it and ask for it\r\n"
      "  osupdate             receive a new OS image (main.img)\r\n"
      "  NAME [p1 .. p4]      run a stored program\r\n";
}
