/*
 * Turns the words of a batch command line into a BatchCommand, or into an empty optional and a
 * message for the user. ParseBatchCommand walks the words once from left to right, refuses options
 * of another command before it takes their value, and hands the values to the small parsers above
 * it. Rules that need the whole line, such as missing files, the default line or RS-485 on each
 * line, wait until the walk is over. The second half builds the help texts, which repeat limits
 * and defaults as plain words and so have to be edited along with the code.
 */
#include "batch/batch_command.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "terminal/settings_file.h"

namespace {

// The help of --run says "at most four words" in prose, so a change here has to be made there too.
constexpr int kMaxRunArgs = 4;
// This length and the next stay one below the size they derive from, so the longest accepted text
// leaves one element over for a closing zero.
constexpr size_t kMaxRunArgLength = kAutoParamSize - 1;
constexpr size_t kMaxTypeLength = kTypeAheadSize - 1;
// One day. The bound keeps the milliseconds of ParseTimeout at 86,400,000 or less; the message
// there spells the number out and has to change with it.
constexpr double kMaxTimeoutSeconds = 86400;
constexpr int kMaxBatchDelayMs = 10000;

const char* CommandName(BatchKind kind) {
  switch (kind) {
    case BatchKind::kLoad: return "load";
    case BatchKind::kOsUpdate: return "osupdate";
    case BatchKind::kRun: return "run";
  }
  // Reached only when kind holds none of the enumerators. The switch has no default, so a compiler
  // can warn when a new kind lacks its name.
  return "load";
}

// Joins the rates in table order, with " or " before the last: a table of 9600, 4800 and 300 would
// read "9600, 4800 or 300". BaudLastIndex is an index and not a count, hence the <= here and in
// ParseBaud.
std::string BaudList() {
  std::string list;
  for (int i = 0; i <= BaudLastIndex; ++i) {
    if (i > 0) list += i == BaudLastIndex ? " or " : ", ";
    list += std::to_string(BaudRates[i]);
  }
  return list;
}

std::optional<int32_t> ParseBaud(const std::string& text, std::string* error) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no leading space or plus sign and reports an overflow or an empty text
  // through ec; the test of end refuses trailing text such as "9600x". The number must then equal
  // a table entry, as no nearest rate is chosen.
  if (ec == std::errc() && end == text.data() + text.size()) {
    for (int i = 0; i <= BaudLastIndex; ++i) {
      if (BaudRates[i] == value) return value;
    }
  }
  *error = "--baud: '" + text + "' is not a rate of the serial driver; give " + BaudList();
  return std::nullopt;
}

// Reads three characters, for example "7e2": 7 and 2 are in range, e becomes E and stands at index
// 2 of kParities, so the frame is 7 data bits, parity 2 and 2 stop bits.
std::optional<BatchFrame> ParseFrame(const std::string& text, std::string* error) {
  // The order is the encoding: a letter's position is the parity number stored in the frame, 0 for
  // N up to 4 for S.
  static constexpr char kParities[] = "NOEMS";
  BatchFrame frame;
  // The size test comes first, so the indexing after it stays inside the text.
  bool ok = text.size() == 3 && text[0] >= '5' && text[0] <= '8' && (text[2] == '1' || text[2] == '2');
  const char parity = ok ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))) : 0;
  const char* at = ok ? std::strchr(kParities, parity) : nullptr;
  // strchr also finds the closing zero of kParities, so without the test for 0 a zero byte in the
  // middle would pass as parity 5.
  if (!ok || parity == 0 || at == nullptr) {
    *error = "--frame: '" + text +
             "' is not a frame; give data bits 5-8, parity N, O, E, M or S and stop bits 1 or 2, "
             "for example 8N1 or 7E2";
    return std::nullopt;
  }
  frame.data_bits = static_cast<int16_t>(text[0] - '0');
  frame.parity = static_cast<int16_t>(at - kParities);
  frame.stop_bits = static_cast<int16_t>(text[2] - '0');
  return frame;
}

std::optional<int64_t> ParseTimeout(const std::string& text, std::string* error) {
  char* end = nullptr;
  const double seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // strtod skips leading blanks and also reads exponents, "inf" and "nan", so "1e1" means ten
  // seconds while isfinite refuses the other two. An empty text is tested first because end is
  // still null then; comparing end with the end of the text refuses "10s".
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
      seconds < 0.1 || seconds > kMaxTimeoutSeconds) {
    *error = "--timeout: '" + text + "' is not a number of seconds from 0.1 to 86400";
    return std::nullopt;
  }
  // Rounds instead of cutting off: 1.005 times 1000 comes out just below 1005 in a double, and a
  // plain cast would give 1004.
  return static_cast<int64_t>(std::llround(seconds * 1000));
}

// Splits at spaces and tabs, and a run of them counts as one. There is no quoting, so a parameter
// can't hold a blank. An empty or blank text is no error and gives an empty list.
std::optional<std::vector<std::string>> ParseRunArgs(const std::string& text, std::string* error) {
  std::vector<std::string> args;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const size_t end = text.find_first_of(" \t", at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end;
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative,
    // compare below 0x20 and be refused as control characters.
    for (unsigned char c : word) {
      if (c < 0x20 || c == 0x7F) {
        *error = "--run: the arguments hold a control character; give printable words";
        return std::nullopt;
      }
    }
    if (word.size() > kMaxRunArgLength) {
      *error = "--run: '" + word + "' is longer than " + std::to_string(kMaxRunArgLength) +
               " characters, the most a run parameter holds";
      return std::nullopt;
    }
    args.push_back(std::move(word));
  }
  // Counted after the whole text is split, so the message can give the full number of words.
  if (args.size() > kMaxRunArgs) {
    *error = "--run: " + std::to_string(args.size()) + " arguments given; the run command takes at most " +
             std::to_string(kMaxRunArgs);
    return std::nullopt;
  }
  return args;
}

// Options of one command only.
bool LoadOnly(const std::string& option) {
  return option == "--run" || option == "--no-type";
}
bool OsUpdateOnly(const std::string& option) { return option == "--type"; }
bool RunOnly(const std::string& option) { return option == "--share"; }
// TakesValue and IsFlag divide the options between them, and a name in neither is refused as
// unknown. A new option needs an entry in one of them as well as its branch in ParseBatchCommand.
// --rs485 is in neither, because its value may be left out.
bool TakesValue(const std::string& option) {
  return option == "--line" || option == "--baud" || option == "--frame" || option == "--run" ||
         option == "--type" || option == "--timeout" || option == "--char-delay" || option == "--line-delay" ||
         option == "--alert" || option == "--share";
}
bool IsFlag(const std::string& option) {
  return option == "--no-type" || option == "--check" || option == "--json" || option == "--help" ||
         option == "-h" || option == "--wait-echo";
}

// --char-delay MS and --line-delay MS.
std::optional<int> ParseDelay(const std::string& option, const std::string& text, std::string* error) {
  int ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // from_chars reads a minus sign, so negative numbers need their own test. Both 0 and 10000 are
  // accepted; "5ms" fails because end stops at the m.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < 0 || ms > kMaxBatchDelayMs) {
    *error = option + ": '" + text + "' is not a number of milliseconds from 0 to " + std::to_string(kMaxBatchDelayMs);
    return std::nullopt;
  }
  return ms;
}

// The same device, server or simulator disk (each quel line is its own).
bool SameLine(const LineSpec& a, const LineSpec& b) {
  // Fields are compared for equality, so two ports of one server are two lines and can be served
  // at the same time.
  if (a.kind != b.kind || a.kind == LineSpec::Kind::kQuel) return false;
  return a.path == b.path && a.host == b.host && a.port == b.port && a.usb == b.usb;
}

}  // namespace

// main asks this to choose the batch path, and ParseBatchCommand asks it again before it picks the
// kind. The match is exact, so "Load" is no batch command.
bool IsBatchCommand(std::string_view word) { return word == "load" || word == "osupdate" || word == "run"; }

// Copies plain characters and replaces each escape by one byte: a\x1b[A\r becomes five bytes, a,
// 27, [, A and a carriage return. The first malformed escape ends the work, and nothing decoded so
// far is returned.
std::optional<std::string> DecodeEscapes(std::string_view text, std::string* error) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The increment comes before the test, so i already stands on the character after the
    // backslash when the switch reads it.
    if (++i >= text.size()) {
      *error = "--type: the text ends with a lone '\\'; write \\\\ for a backslash";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        int value = 0;
        size_t digits = 0;
        // Stops after two digits, so \x1b5 is the byte 27 followed by a plain 5, and also before a
        // character that is no hex digit, so \x9g is a tab followed by g.
        while (digits < 2 && i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
          const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[++i])));
          // Digits sort below letters in ASCII, so comparing with '9' tells them apart. For \x1b
          // the value goes from 1 to 1 * 16 + 11 = 27.
          value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
          ++digits;
        }
        // A value of 0 is refused however it is written, as \x0 or \x00; the message tells this
        // case from missing digits.
        if (digits == 0 || value == 0) {
          *error = digits == 0 ? "--type: \\x needs one or two hex digits (\\x1b)"
                               : "--type: \\x00 cannot be typed";
          return std::nullopt;
        }
        // Values above 127 go in as one raw byte: \xE9 adds the single byte E9, not a UTF-8
        // sequence.
        out += static_cast<char>(value);
        break;
      }
      default:
        *error = std::string("--type: '\\") + text[i] +
                 "' is not an escape; use \\r, \\n, \\t, \\e, \\\\ or \\xHH";
        return std::nullopt;
    }
  }
  return out;
}

// Success is told by the optional alone. *error is working space on the way and may be cleared
// even when the command is good, so a caller must not judge by it.
std::optional<BatchCommand> ParseBatchCommand(const std::vector<std::string>& args,
                                              std::string* error) {
  BatchCommand c;
  if (args.empty() || !IsBatchCommand(args[0])) {
    *error = "give a batch command: load, osupdate or run";
    return std::nullopt;
  }
  // Whatever is not load or osupdate becomes run, which holds only because IsBatchCommand has just
  // refused other words. A new command needs an entry there, here and in CommandName.
  c.kind = args[0] == "load" ? BatchKind::kLoad : args[0] == "osupdate" ? BatchKind::kOsUpdate : BatchKind::kRun;
  const std::string command = std::string("zovur ") + CommandName(c.kind);
  bool options_end = false;
  // These flags catch a second --baud, --frame or --timeout. --share and --type look at their own
  // optional instead, and --run uses c.run. --line and --alert add up, while for --rs485 and the
  // two delays the last one given counts.
  bool given_baud = false, given_frame = false, given_timeout = false;
  std::optional<Rs485Mode> rs485;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    // Tested before anything else, so after "--" even "--json" or another "--" is plain text. For
    // run these words never supply the SCRIPT: "zovur run -- a.lua" leaves files empty and is
    // refused after the loop.
    if (options_end) {
      // run: the script's own arguments; the others: more files.
      (c.kind == BatchKind::kRun ? c.script_args : c.files).push_back(arg);
      continue;
    }
    // An empty word and a lone "-" count as file names at this stage; whatever else starts with
    // '-' is treated as an option.
    if (arg == "-" || arg.empty() || arg[0] != '-') {
      if (c.kind == BatchKind::kRun && !c.files.empty()) {
        *error = "zovur run takes one SCRIPT; '" + arg + "' is a second (give the script's own arguments after --)";
        return std::nullopt;
      }
      c.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // Splits long options only, at the first '=', so --type=a=b keeps "a=b" as its value.
    // has_value is separate from the text because "--type=" gives an empty value and must not
    // swallow the next word.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Handled ahead of the option tables, since they know only options with a value and options
    // without. The mode is kept until the loop is over, because a --line it applies to may still
    // follow.
    if (arg == "--rs485") {
      // OPTS may follow, or be left out: the next argument is OPTS only when
      // it reads as such (a FILE does not).
      if (!has_value && i + 1 < args.size() && LooksLikeRs485Mode(args[i + 1])) value = args[++i];
      std::string why;
      rs485 = ParseRs485Mode(value, &why);
      if (!rs485) {
        *error = "--rs485: " + why;
        return std::nullopt;
      }
      continue;
    }
    // The message shows args[i] and not arg, from which a "=value" may have been cut off.
    if (!TakesValue(arg) && !IsFlag(arg)) {
      *error = "unknown option '" + args[i] + "' (" + command + " --help lists the options)";
      return std::nullopt;
    }
    if (c.kind == BatchKind::kRun && arg == "--wait-echo") {
      *error = "--wait-echo is an option of zovur load and osupdate; a script waits for an echo with expect()";
      return std::nullopt;
    }
    if (c.kind != BatchKind::kRun && RunOnly(arg)) {
      *error = arg + " is an option of zovur run, not of " + command;
      return std::nullopt;
    }
    // This and the two refusals above come before a value is fetched, so an option of the wrong
    // command is named as such even when its value is missing. Of the options that get here
    // LoadOnly knows load's, and the others are osupdate's: "osupdate --run x" is told that --run
    // belongs to zovur load.
    if ((c.kind != BatchKind::kLoad && LoadOnly(arg)) || (c.kind != BatchKind::kOsUpdate && OsUpdateOnly(arg))) {
      *error = arg + " is an option of zovur " + (LoadOnly(arg) ? "load" : "osupdate") + ", not of " + command;
      return std::nullopt;
    }
    if (IsFlag(arg)) {
      if (has_value) {
        *error = arg + " takes no value";
        return std::nullopt;
      }
      if (arg == "--no-type") c.no_type = true;
      if (arg == "--check") c.check = true;
      if (arg == "--json") c.json = true;
      if (arg == "--wait-echo") c.pace.wait_echo = true;
      if (arg == "--help" || arg == "-h") c.help = true;
      continue;
    }
    // The next word is taken whatever it looks like, so a value may start with '-'. In "--timeout
    // --json" the word "--json" is read as the number of seconds and refused there.
    if (!has_value) {
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value (" + command + " --help)";
        return std::nullopt;
      }
      value = args[++i];
    }
    // Returns true for the first use. It reads its answer from *error, so the string has to be
    // empty when it is called.
    auto once = [&](bool* given) {
      if (*given) *error = arg + " is given twice";
      *given = true;
      return error->empty();
    };
    // Needed by once(): text the caller left in the string would make a first --baud look like a
    // second one.
    error->clear();
    if (arg == "--line") {
      std::string why;
      auto spec = ParseLineSpec(value, &why);
      if (!spec) {
        *error = "--line: " + why;
        return std::nullopt;
      }
      // The spec parser knows 'none' as a valid kind, so it has to be refused separately here.
      if (spec->kind == LineSpec::Kind::kNone) {
        *error = "--line: 'none' is no line to send to; give a tty path, tcp:HOST:PORT or sim";
        return std::nullopt;
      }
      // Each new line is compared with all earlier ones, so the message can quote both spellings
      // of a repeated line.
      for (const LineSpec& earlier : c.lines) {
        if (SameLine(earlier, *spec)) {
          *error = "--line: '" + earlier.text + "' and '" + spec->text +
                   "' name the same line; a line can serve one transfer at a time";
          return std::nullopt;
        }
      }
      c.lines.push_back(*spec);
    } else if (arg == "--baud") {
      if (!once(&given_baud)) return std::nullopt;
      // Assigns and tests in one step. Without --baud the optional stays empty, which later means
      // that each line keeps its own rate.
      if (!(c.baud = ParseBaud(value, error))) return std::nullopt;
    } else if (arg == "--frame") {
      if (!once(&given_frame)) return std::nullopt;
      if (!(c.frame = ParseFrame(value, error))) return std::nullopt;
    } else if (arg == "--timeout") {
      if (!once(&given_timeout)) return std::nullopt;
      auto ms = ParseTimeout(value, error);
      if (!ms) return std::nullopt;
      c.timeout_ms = *ms;
    } else if (arg == "--char-delay" || arg == "--line-delay") {
      auto ms = ParseDelay(arg, value, error);
      if (!ms) return std::nullopt;
      (arg == "--char-delay" ? c.pace.char_delay_ms : c.pace.line_delay_ms) = *ms;
    } else if (arg == "--share") {
      if (c.share) {
        *error = "--share is given twice";
        return std::nullopt;
      }
      std::string why;
      c.share = ParseShareAddress(value, &why);
      if (!c.share) {
        *error = "--share: " + why;
        return std::nullopt;
      }
    } else if (arg == "--run") {
      // c.run serves as the mark for a repeat and as the result. With --run "" it is true while
      // run_args stays empty, which is how a run command without arguments differs from none at
      // all.
      if (!once(&c.run)) return std::nullopt;
      auto run_args = ParseRunArgs(value, error);
      if (!run_args) return std::nullopt;
      c.run_args = *run_args;
    } else if (arg == "--alert") {
      std::string why;
      auto pattern = TextPattern::Parse(value, &why);
      if (!pattern) {
        *error = "--alert: " + why;
        return std::nullopt;
      }
      c.alerts.push_back(std::move(*pattern));
    } else if (arg == "--type") {
      if (c.type_text) {
        *error = "--type is given twice";
        return std::nullopt;
      }
      auto text = DecodeEscapes(value, error);
      if (!text) return std::nullopt;
      // The length is measured after decoding, so \x1b counts as one character and not four. A
      // text that decodes to nothing is refused.
      if (text->empty() || text->size() > kMaxTypeLength) {
        *error = "--type: the text must have 1 to " + std::to_string(kMaxTypeLength) + " characters";
        return std::nullopt;
      }
      c.type_text = *text;
    }
  }
  // Help skips the checks below, so "zovur load --help" needs no FILE, and lines may be empty in
  // this one case. An option that is wrong before or after --help has already failed in the loop.
  if (c.help) return c;
  // Known only now, when no further --line can come. The default goes through the same parser as a
  // typed one, so it equals --line sim.
  if (c.lines.empty()) {
    auto spec = ParseLineSpec("sim", error);
    c.lines.push_back(*spec);
  }
  // Copied after the loop so that --timeout counts for the echo as well, whether it stands before
  // or after --wait-echo.
  c.pace.echo_timeout_ms = c.timeout_ms;
  if (rs485) {
    // The default line is in the list by now, so --rs485 without --line is applied to sim. The
    // first line that can't take the mode ends the parse with the message SetRs485 leaves.
    for (LineSpec& line : c.lines) {
      if (!SetRs485(&line, *rs485, "--rs485", error)) return std::nullopt;
    }
  }
  if (c.kind == BatchKind::kLoad && c.files.empty()) {
    *error = "zovur load needs at least one FILE to send (zovur load --help)";
    return std::nullopt;
  }
  if (c.kind == BatchKind::kRun && c.files.empty()) {
    *error = "zovur run needs the SCRIPT to run (zovur run --help)";
    return std::nullopt;
  }
  // Stands after the default is filled in, so --share without any --line passes with a count of 1
  // and shares the simulated controller.
  if (c.share && c.lines.size() != 1) {
    *error = "--share shares one line; " + std::to_string(c.lines.size()) +
             " --line were given (run one zovur run per shared line)";
    return std::nullopt;
  }
  if (c.kind == BatchKind::kOsUpdate) {
    if (c.files.size() > 1) {
      *error = "zovur osupdate sends one IMAGE; " + std::to_string(c.files.size()) + " were given";
      return std::nullopt;
    }
    // The count is tested first, so from here on an osupdate has exactly one entry in files.
    if (c.files.empty()) c.files.push_back(kDefaultImage);
  }
  return c;
}

namespace {

// Kept apart from the text of load and osupdate, since little of it is common to them. The 10
// seconds, the default line and the exit statuses are written out by hand, and no constant keeps
// them in step.
std::string RunUsageText() {
  return "Usage: zovur run SCRIPT [--line LINE]... [--baud N] [--frame 8N1] [--timeout S]\n"
         "                 [--alert PATTERN]... [--check] [--json] [--rs485 [OPTS]]\n"
         "                 [--char-delay MS] [--line-delay MS] [--share ADDR]\n"
         "                 [-- ARG...]\n"
         "\n"
         "Runs the Lua 5.4 script SCRIPT on every LINE at once, each line in a process of\n"
         "its own with the terminal running on it as on the full screen, so the script\n"
         "types and presses keys as a user would and the controller sees the same bytes.\n"
         "\n"
         "  --line LINE     a controller's line, as for --com1 (a tty path, usb:SERIAL,\n"
         "                  tcp:HOST:PORT, sim, quel); give it again for more lines.\n"
         "                  Default: sim\n"
         "  --baud N        rate for every line (115200 ... 300); otherwise a tty keeps\n"
         "                  its current settings and the other lines start at 57600 8N1\n"
         "  --frame 8N1     data bits, parity (N O E M S) and stop bits for every line\n"
         "  --timeout S     expect()'s default time-out and a transfer's reply time-out\n"
         "                  (default 10)\n"
         "  --alert PATTERN count each time the controller says PATTERN (text, or a\n"
         "                  /regular expression/ judged per line); again for more\n"
         "  --check         compile the script and open and close every line as a run\n"
         "                  would, but run nothing: each line says what would run\n"
         "  --json          one JSON object per line: line, result (ok, failed,\n"
         "                  cancelled), reason, output, values, seconds, with\n"
         "                  --alert the alerts seen on the line, with --check also\n"
         "                  check and would_send; then the summary\n"
         "  --rs485 [OPTS]  every line's serial device in the driver's RS-485 mode, as\n"
         "                  for zovur load\n"
         "  --char-delay MS at most a character of send() every MS milliseconds, for\n"
         "                  controllers without flow control\n"
         "  --line-delay MS wait MS milliseconds after each Enter that send() types\n"
         "  --share ADDR    with one --line: share it while the script runs, as\n"
         "                  zovur --share-com1 ADDR does (unix:PATH, tcp:PORT; ,ro),\n"
         "                  so others watch what the script and the controller say\n"
         "  -- ARG...       the script's arguments, in its table arg\n"
         "  --help          this text\n"
         "\n"
         "What a script can call (man zovur gives the details):\n"
         "  send(text)                 type text as keys (\"\\r\" is Enter)\n"
         "  key(name)                  press a key by the help text's name: \"F8\", \"ALT_E\"\n"
         "  expect(pattern [, s])      wait for a Lua pattern in what the line sent since\n"
         "                             the last match; the match and its captures, or\n"
         "                             nil, \"timeout\"\n"
         "  expect{p1, p2, ..., timeout = s, plain = true}\n"
         "                             the first of several: its index, then the match\n"
         "  wait(s)                    let s seconds pass\n"
         "  quiet(s [, at_most])       wait until the line has been silent for s seconds\n"
         "  load(file [, {run = \"ARGS\", type = true}])\n"
         "  osupdate(image [, {type = \"osupdate\\r\"}])\n"
         "                             what zovur load and zovur osupdate do: a table\n"
         "                             {ok, reason, bytes, blocks, naks, seconds}\n"
         "  quel(command [, s] [, {checksum = true}])\n"
         "                             a Quel line command; its reply, or nil, \"TimeOut\"\n"
         "  line{baud = N, frame = \"8N1\"}  set the line as the setup dialog does\n"
         "  sendbreak()                a BREAK on the line\n"
         "  screen()                   the PC screen's 25 rows as text\n"
         "  print(...)                 the script's output\n"
         "  result{name = value, ...}  values for the result (JSON: values)\n"
         "  fail(message)              end the script as failed\n"
         "  arg, LINE                  the words after --, the line's name\n"
         "\n"
         "The script is compiled before anything is sent on any line. On a terminal each\n"
         "line shows a row with the script's last printed line, then one result row per\n"
         "line; otherwise each printed line comes with its line's name first, then the\n"
         "result rows. Ctrl-C stops the script on every line.\n"
         "\n"
         "Exit status: 0 all ok, 1 a line could not be opened, 2 a bad command line or a\n"
         "script that does not compile, 3 the script failed on some line, 130 stopped\n"
         "by Ctrl-C.\n";
}

}  // namespace

// Begins with an empty line because it is appended to the general usage text. The synopses appear
// here and again in the --help texts, so a new option has to be added in both.
std::string BatchHelp() {
  return "\n"
         "Loading without the full screen, into one controller or many at once\n"
         "(zovur load --help and zovur osupdate --help give the details):\n"
         "  zovur load [--line LINE]... [--baud N] [--frame 8N1] [--run ARGS]\n"
         "             [--no-type] [--timeout S] [--alert PATTERN]... [--check]\n"
         "             [--json] [--rs485 [OPTS]] [--char-delay MS] [--line-delay MS]\n"
         "             [--wait-echo] FILE...\n"
         "  zovur osupdate [--line LINE]... [--baud N] [--frame 8N1] [--type TEXT]\n"
         "                 [--timeout S] [--alert PATTERN]... [--check] [--json]\n"
         "                 [--rs485 [OPTS]] [--char-delay MS] [--line-delay MS]\n"
         "                 [--wait-echo] [IMAGE]\n"
         "Running a Lua script on one line or many (zovur run --help):\n"
         "  zovur run SCRIPT [--line LINE]... [--baud N] [--frame 8N1] [--timeout S]\n"
         "            [--alert PATTERN]... [--check] [--json] [--rs485 [OPTS]]\n"
         "            [--char-delay MS] [--line-delay MS] [--share ADDR] [-- ARG...]\n";
}

// run returns at once with its own text. For the other two the help grows in printing order:
// synopsis, line options, the command's own options, then the common rest.
std::string BatchUsageText(BatchKind kind) {
  if (kind == BatchKind::kRun) return RunUsageText();
  std::string text;
  if (kind == BatchKind::kLoad) {
    text =
        "Usage: zovur load [--line LINE]... [--baud N] [--frame 8N1] [--run ARGS]\n"
        "                  [--no-type] [--timeout S] [--alert PATTERN]... [--check]\n"
        "                  [--json] [--rs485 [OPTS]] [--char-delay MS] [--line-delay MS]\n"
        "                  [--wait-echo] FILE...\n"
        "\n"
        "Loads program files into the controllers' loaders without the full screen:\n"
        "for each FILE in turn it types \"load\\r\", waits for the loader's '!' and\n"
        "sends the file in 260-byte blocks, as F9 and Alt+F9 do.\n"
        "\n";
  } else {
    // Only osupdate gets here, as run has already returned; a new kind would fall into this branch
    // too.
    text =
        "Usage: zovur osupdate [--line LINE]... [--baud N] [--frame 8N1] [--type TEXT]\n"
        "                      [--timeout S] [--alert PATTERN]... [--check] [--json]\n"
        "                      [--rs485 [OPTS]] [--char-delay MS] [--line-delay MS]\n"
        "                      [--wait-echo] [IMAGE]\n"
        "\n"
        "Sends an operating-system image (default main.img) to controllers that wait\n"
        "for one, in the chunks of Alt+U.\n"
        "\n";
  }
  // Both commands share this piece, so its words have to fit load and osupdate alike.
  text +=
      "  --line LINE     a controller's line, as for --com1 (a tty path, usb:SERIAL,\n"
      "                  tcp:HOST:PORT, sim, sim:DIR); give it again for more lines,\n"
      "                  which are served at the same time. Default: sim, the\n"
      "                  built-in controller\n"
      "  --baud N        rate for every line (115200 ... 300); otherwise a tty keeps\n"
      "                  its current settings and the other lines start at 57600 8N1\n"
      "  --frame 8N1     data bits, parity (N O E M S) and stop bits for every line\n";
  // The entry for --timeout is in both branches because its meaning differs: load also waits that
  // long for the '!'.
  if (kind == BatchKind::kLoad) {
    text +=
        "  --run ARGS      after the last file, type the first file's name, ARGS (at\n"
        "                  most four words) and Enter, as F5 does, to start it; a\n"
        "                  row (an object) \"run\" then names the command line typed\n"
        "  --no-type       wait for '!' without typing \"load\\r\" first\n"
        "  --timeout S     seconds to wait for the '!' and for each reply (default 10)\n";
  } else {
    text +=
        "  --type TEXT     type TEXT first (\\r is Enter; also \\n \\t \\e \\\\ \\xHH) and\n"
        "                  wait until the controller has answered and gone quiet\n"
        "  --timeout S     seconds to wait for each reply (default 10)\n";
  }
  // One word choice inside this piece depends on the kind: --char-delay names "load\r" and --run
  // for load, and --type for osupdate. The std::string around the choice is needed, because two
  // literals can't be joined with +.
  text +=
      "  --rs485 [OPTS]  every line's serial device in the driver's RS-485 mode, as\n"
      "                  zovur --rs485-com1 OPTS (rts-on-send or rts-after-send,\n"
      "                  before=MS, after=MS); a driver without it refuses\n"
      "  --char-delay MS at most a typed character every MS milliseconds (" +
      std::string(kind == BatchKind::kLoad ? "\"load\\r\" and\n                  --run" : "--type") +
      "),\n                  for controllers without flow control\n"
      "  --line-delay MS wait MS milliseconds after each Enter typed\n"
      "  --wait-echo     type a line only once the echo of the one before came back\n"
      "                  (a line end), at most --timeout; the downloads themselves\n"
      "                  are never slowed\n"
      "  --alert PATTERN count each time the controller says PATTERN (text, or a\n"
      "                  /regular expression/ judged per line); again for more\n"
      "  --check         check every file and open and close every line as a run\n"
      "                  would, but send nothing: each line and file says what it\n"
      "                  would send (exit status as a run's)\n"
      "  --json          one JSON object per line and file on standard output:\n"
      "                  line, file, bytes, blocks, naks, seconds, result (ok,\n"
      "                  failed, cancelled) and reason, with --alert the alerts\n"
      "                  seen on the line while the file went, with --check also\n"
      "                  check and would_send; then a summary object: lines ok,\n"
      "                  failed and cancelled, bytes and seconds in all\n"
      "  --help          this text\n"
      "\n"
      "Every file and every line is checked before anything is sent. On a terminal\n"
      "each line shows a progress bar, then one result row per line and file;\n"
      "otherwise one result line per line and file. A line that fails stops alone;\n"
      "the others go on. Ctrl-C stops sending on every line.\n"
      "\n"
      "Exit status: 0 all ok, 1 a line could not be opened, 2 a bad command line or\n"
      "file, 3 a transfer failed or timed out, 130 stopped by Ctrl-C.\n";
  return text;
}
