/*
 * Builds one CommandLine from up to two sources, the settings file's lines and the program's
 * arguments, and writes the --help text. Both sources run through ParseArgs into the same struct,
 * the file first, so an argument replaces the file's value while highlights and alerts pile up.
 * ParseArgs handles flags and optional values itself and hands options that need a value to
 * ParseValue. RS-485 modes wait in Pending until the lines are settled, and CheckPorts compares
 * the two ports last. A failure ends the parse with a message and no result.
 */
#include "app/command_line.h"

#include <charconv>

#include "app/host_settings.h"
#include "factory/line_spec.h"
#include "host/keys/key_decoder.h"
#include "host/lines/device_names.h"
#include "host/terminal/help_overlay.h"

// The struct that the sources then write over. What is not set here keeps the initialisers of
// CommandLine, so there are no logs, shares or script unless an option asks for them.
CommandLine DefaultCommandLine() {
  CommandLine c;
  c.com[0].kind = LineSpec::Kind::kSim;
  c.com[0].path = "zarn-disk";
  c.com[0].text = "sim";
  c.com[1].kind = LineSpec::Kind::kQuel;
  c.com[1].text = "quel";
  return c;
}

namespace {

// A whole number from `low` to `high`; false and a message naming the
// option otherwise.
bool ParseNumberOption(const std::string& option, const std::string& value, int low, int high,
                       const char* unit, int* out, std::string* error) {
  int number = 0;
  // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
  // does not fit. Comparing `end` with the end of the value therefore refuses "10x", which would
  // otherwise pass as 10. A number too large for int comes back through `ec`.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number < low ||
      number > high) {
    *error = option + ": '" + value + "' is not a number of " + unit + " from " + std::to_string(low) +
             " to " + std::to_string(high);
    return false;
  }
  *out = number;
  return true;
}

// --scrollback N, --log-com1 FILE and --log-com2 FILE.
bool ParseHistoryOption(const std::string& option, const std::string& value, CommandLine* c,
                        std::string* error) {
  if (option == "--scrollback") {
    int lines = 0;
    // The same strict reading as in ParseNumberOption: the whole value has to be digits in range.
    // 0 is allowed and means no history, so it must not be taken for a missing value.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), lines);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || lines < 0 ||
        lines > kMaxScrollback) {
      *error = "--scrollback: '" + value + "' is not a number of lines from 0 to " +
               std::to_string(kMaxScrollback) + " (0 keeps no history)";
      return false;
    }
    c->scrollback = lines;
    return true;
  }
  // The callers pass only the three options named above, so what is neither --scrollback nor
  // --log-com1 is --log-com2.
  const int index = option == "--log-com1" ? 0 : 1;
  if (value.empty()) {
    *error = option + " needs a FILE";
    return false;
  }
  c->log[index] = value;
  return true;
}

// Which single options one source (the settings file, the command line)
// gave, so a second one there is an error while the command line may
// replace the file's.
struct Given {
  // Index 0 is COM1 and 1 is COM2. Only options tracked here are refused when repeated within a
  // source; for untracked ones such as --scrollback or --prefix the last one wins, and --highlight
  // and --alert are meant to repeat.
  bool com[2] = {false, false};
  bool log[2] = {false, false};
  bool share[2] = {false, false};
  bool script = false;
};

// What is applied once every source is read: the RS-485 modes go to the
// lines the sources ended up with.
struct Pending {
  // One Pending serves both sources, so a mode from the command line overwrites the file's for the
  // same port.
  std::optional<Rs485Mode> rs485[2];
};

std::optional<LogTime> ParseLogTime(const std::string& value, bool has_value, std::string* error) {
  // The bare option means local time. `has_value` tells it from "--log-time=", whose value is
  // empty too but which is refused below.
  if (!has_value) return LogTime::kLocal;
  if (value == "iso") return LogTime::kIso;
  if (value == "delta") return LogTime::kDelta;
  if (value == "epoch") return LogTime::kEpoch;
  *error = "--log-time=" + value + ": give --log-time alone, or --log-time=iso, =delta or =epoch";
  return std::nullopt;
}

std::optional<TimeMode> ParseTimes(const std::string& value, bool has_value, std::string* error) {
  // Bare --times and --times=clock mean the same. "off" is the starting mode as well; giving it on
  // the command line undoes a --times from the settings file.
  if (!has_value || value == "clock") return TimeMode::kClock;
  if (value == "delta") return TimeMode::kDelta;
  if (value == "off") return TimeMode::kOff;
  *error = "--times=" + value + ": give --times alone (the clock time), --times=delta or --times=off";
  return std::nullopt;
}

// --highlight PATTERN=COLOUR and --alert PATTERN.
bool ParsePatternOption(const std::string& option, const std::string& value, CommandLine* c, std::string* error) {
  std::string why;
  if (option == "--highlight") {
    // The list already holds the settings file's rules when the command line is read, so the limit
    // is on both together: 60 in the file leave room for 4 more.
    if (c->highlights.size() >= kMaxHighlights) {
      *error = "--highlight: at most " + std::to_string(kMaxHighlights) + " highlights";
      return false;
    }
    auto rule = ParseHighlight(value, &why);
    if (!rule) {
      *error = "--highlight: " + why;
      return false;
    }
    c->highlights.push_back(std::move(*rule));
    return true;
  }
  // As with highlights, the limit covers the settings file's alerts and the command line's
  // together.
  if (c->alerts.size() >= kMaxAlerts) {
    *error = "--alert: at most " + std::to_string(kMaxAlerts) + " alerts";
    return false;
  }
  auto pattern = TextPattern::Parse(value, &why);
  if (!pattern) {
    *error = "--alert: " + why;
    return false;
  }
  c->alerts.push_back(std::move(*pattern));
  return true;
}

// The options that take a value (after '=' or as the next argument).
bool TakesValue(const std::string& arg) {
  // An option added here needs its own branch in ParseValue as well. Without one it falls through
  // to the log options at the end, where any name but --scrollback and --log-com1 is treated as
  // --log-com2. Options with an optional value (--log-time, --times, --rs485-com1 and -com2) stay
  // out of the list, because ParseArgs would then demand a value.
  for (const char* option : {"--scrollback", "--log-com1", "--log-com2", "--com1", "--com2", "--highlight",
                             "--alert", "--config", "--script", "--char-delay", "--line-delay", "--timeout",
                             "--pulse-ms", "--prefix", "--share-com1", "--share-com2"}) {
    if (arg == option) return true;
  }
  return false;
}

// The message for an option of TakesValue that ends the arguments. The last return serves --config
// and the two log options, so a new option that takes something other than a file needs a line of
// its own here.
std::string NeedsValue(const std::string& arg) {
  if (arg == "--scrollback") return arg + " needs a number of lines";
  if (arg == "--com1" || arg == "--com2") {
    return arg + " needs a LINE (a tty path, tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel or none)";
  }
  if (arg == "--highlight") return arg + " needs PATTERN=COLOUR (for example FAULT=red)";
  if (arg == "--alert") return arg + " needs a PATTERN (text, or /regular expression/)";
  if (arg == "--script") return arg + " needs a FILE (a Lua script)";
  if (arg == "--timeout") return arg + " needs a number of seconds";
  if (arg == "--char-delay" || arg == "--line-delay" || arg == "--pulse-ms") {
    return arg + " needs a number of milliseconds";
  }
  if (arg == "--prefix") return arg + " needs a KEY (for example ^T or ^])";
  if (arg == "--share-com1" || arg == "--share-com2") {
    return arg + " needs an ADDR (unix:PATH, tcp:PORT or tcp:127.0.0.1:PORT)";
  }
  return arg + " needs a FILE";
}

// An option's value that was given (the options of TakesValue).
bool ParseValue(const std::string& arg, const std::string& value, CommandLine* c, Given& given,
                std::string* error) {
  if (arg == "--highlight" || arg == "--alert") return ParsePatternOption(arg, value, c, error);
  if (arg == "--config") {
    if (value.empty()) {
      *error = "--config needs a FILE";
      return false;
    }
    // Only stored: ParseWithHostSettings reads the name from a first parse of the arguments and
    // opens the file itself.
    c->config = value;
    return true;
  }
  if (arg == "--script") {
    if (given.script) {
      *error = "--script is given twice";
      return false;
    }
    given.script = true;
    // "--script=" arrives here with an empty value, because ParseArgs only checks that a value was
    // given. It has to be refused, as an empty `script` means that no script was asked for.
    if (value.empty()) {
      *error = NeedsValue(arg);
      return false;
    }
    c->script = value;
    return true;
  }
  if (arg == "--char-delay" || arg == "--line-delay" || arg == "--timeout") {
    // The three options share one parse but not one range: the delays run from 0 to
    // kMaxTypingDelayMs milliseconds, the timeout from 1 to kMaxEchoTimeoutS seconds.
    const bool seconds = arg == "--timeout";
    int number = 0;
    if (!ParseNumberOption(arg, value, seconds ? 1 : 0, seconds ? kMaxEchoTimeoutS : kMaxTypingDelayMs,
                           seconds ? "seconds" : "milliseconds", &number, error)) {
      return false;
    }
    if (arg == "--char-delay") c->pace.char_delay_ms = number;
    if (arg == "--line-delay") c->pace.line_delay_ms = number;
    // Given in seconds but kept in milliseconds: --timeout 5 is stored as 5000, and the largest
    // value, 3600, as 3600000.
    if (seconds) c->pace.echo_timeout_ms = int64_t{number} * 1000;
    return true;
  }
  if (arg == "--pulse-ms") return ParseNumberOption(arg, value, 1, kMaxPulseMs, "milliseconds", &c->pulse_ms, error);
  if (arg == "--prefix") {
    std::string why;
    auto prefix = ParsePrefixKey(value, &why);
    if (!prefix) {
      *error = "--prefix: " + why;
      return false;
    }
    c->prefix = *prefix;
    return true;
  }
  if (arg == "--share-com1" || arg == "--share-com2") {
    const int index = arg == "--share-com1" ? 0 : 1;
    // `given` belongs to one source, so this refuses --share-com1 twice on the command line but
    // lets the command line replace the settings file's address.
    if (given.share[index]) {
      *error = arg + " is given twice";
      return false;
    }
    given.share[index] = true;
    std::string why;
    // The result goes straight into `c`, so a bad address leaves the share empty; that does no
    // harm, as the caller drops `c` on failure.
    c->share[index] = ParseShareAddress(value, &why);
    if (!c->share[index]) {
      *error = arg + ": " + why;
      return false;
    }
    return true;
  }
  if (arg == "--com1" || arg == "--com2") {
    const int index = arg == "--com1" ? 0 : 1;
    if (given.com[index]) {
      *error = arg + " is given twice";
      return false;
    }
    given.com[index] = true;
    std::string why;
    auto spec = ParseLineSpec(value, &why);
    if (!spec) {
      *error = arg + ": " + why;
      return false;
    }
    // Replaces the whole LineSpec, with anything set on it before. This is why RS-485 modes are
    // not put on the line while options are still being read: a --com1 after --rs485-com1 would
    // wipe the mode out.
    c->com[index] = *spec;
    return true;
  }
  // Only --scrollback, --log-com1 and --log-com2 get this far. The logs are checked for repeats
  // here; a repeated --scrollback just takes the last number.
  if (arg != "--scrollback") {
    const int index = arg == "--log-com1" ? 0 : 1;
    if (given.log[index]) {
      *error = arg + " is given twice";
      return false;
    }
    given.log[index] = true;
    c->log[index].clear();
  }
  return ParseHistoryOption(arg, value, c, error);
}

// One source's options into `c`. `in_file`: the settings file, where the
// options that answer at once or name the file have no place.
bool ParseArgs(const std::vector<std::string>& args, bool in_file, CommandLine* c, Given& given, Pending& pending,
               std::string* error) {
  // `i` also moves inside the loop when an option takes the next argument as its value, so that
  // argument is not read as an option. On failure `c` may be half filled and must not be used.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool has_value = false;
    if (arg == "--") {
      // `script` has to be set by the time "--" is reached, so "-- a b --script x.lua" is refused:
      // the words after "--" are no longer read as options.
      if (c->script.empty()) {
        *error = "the words after -- are a script's; give --script FILE before them";
        return false;
      }
      // Takes the rest as it stands, even words that look like options. With "--" as the last
      // argument the range is empty and the script gets no words.
      c->script_args.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // Splits at the first '=' only, so "--highlight=FAULT=red" gives the option --highlight and
    // the value "FAULT=red". Arguments that do not begin with "--" are left whole.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Tested after the split, so that "--config=FILE" is caught like "--config FILE". A --config
    // in the file would come too late, since the file is chosen before its lines are read.
    if (in_file && (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--list" || arg == "--config")) {
      *error = arg + " has no place in a settings file";
      return false;
    }
    // For flags: "--mono=1" fails with a message instead of having its value ignored. A flag in
    // the settings file followed by a word ends up here too, as ParseHostSettings joins the two
    // with '='.
    auto no_value = [&] {
      if (has_value) *error = arg + " takes no value";
      return !has_value;
    };
    if (arg == "--help" || arg == "-h") {
      c->help = true;
    } else if (arg == "--version") {
      c->version = true;
    } else if (arg == "--list") {
      if (!no_value()) return false;
      c->list = true;
    } else if (arg == "--mono") {
      if (!no_value()) return false;
      c->mono = true;
    } else if (arg == "--wait-echo") {
      if (!no_value()) return false;
      c->pace.wait_echo = true;
    } else if (arg == "--log-time") {
      // The value counts only when joined with '='. In "--log-time iso" the word iso would be read
      // as the next option and refused, as would the mode in "--times delta".
      auto form = ParseLogTime(value, has_value, error);
      if (!form) return false;
      c->log_time = *form;
    } else if (arg == "--times") {
      auto mode = ParseTimes(value, has_value, error);
      if (!mode) return false;
      c->times = *mode;
    } else if (arg == "--rs485-com1" || arg == "--rs485-com2") {
      const int index = arg == "--rs485-com1" ? 0 : 1;
      // OPTS may follow, or be left out: the next argument is OPTS only when
      // it reads as such.
      if (!has_value && i + 1 < args.size() && LooksLikeRs485Mode(args[i + 1])) value = args[++i];
      std::string why;
      // Only noted here; ParseCommandLine puts it on the line once both sources are read.
      // Repeating the option is no error, and the last mode wins.
      pending.rs485[index] = ParseRs485Mode(value, &why);
      if (!pending.rs485[index]) {
        *error = arg + ": " + why;
        return false;
      }
    } else if (TakesValue(arg)) {
      // Tests `has_value` and not whether the value is empty, so "--log-com1=" does not swallow
      // the next argument but reaches ParseValue, which refuses the empty name.
      if (!has_value) {
        if (i + 1 >= args.size()) {
          *error = NeedsValue(arg);
          return false;
        }
        // The next argument is the value whatever it looks like, so a pattern or path may begin
        // with a dash.
        value = args[++i];
      }
      if (!ParseValue(arg, value, c, given, error)) return false;
    } else {
      *error = "unknown option '" + args[i] + "' (zovur --help lists the options)";
      return false;
    }
  }
  return true;
}

// Two ports cannot share one device, adapter or simulator disk, nor one log
// or one share's address.
bool CheckPorts(const CommandLine& c, std::string* error) {
  // Runs on the final settings, because a clash may come from two sources: the file may give COM1
  // a device that the command line then gives to COM2.
  const LineSpec& a = c.com[0];
  const LineSpec& b = c.com[1];
  if (a.kind == b.kind && a.kind == LineSpec::Kind::kTty && a.path == b.path) {
    *error = "--com1 and --com2 both name " + a.path + "; a device can serve one port";
    return false;
  }
  if (a.kind == b.kind && a.kind == LineSpec::Kind::kUsb && a.usb == b.usb) {
    *error = "--com1 and --com2 both name " + a.text + "; an adapter can serve one port";
    return false;
  }
  // Two empty names are no clash, as empty means no log; without the first test the default
  // settings would fail here.
  if (!c.log[0].empty() && c.log[0] == c.log[1]) {
    *error = "--log-com1 and --log-com2 both name " + c.log[0] + "; give each port a file of its own";
    return false;
  }
  // A share needs a line, and two shares cannot listen at one place.
  for (int i = 0; i < 2; ++i) {
    // Both shares are checked against the final line, so a share from the settings file fails when
    // the command line sets that port to none.
    if (c.share[i] && c.com[i].kind == LineSpec::Kind::kNone) {
      *error = "--share-com" + std::to_string(i + 1) + ": COM" + std::to_string(i + 1) +
               " is none, so there is no line to share";
      return false;
    }
  }
  // Compares the form that Where() gives, not the option's text, and only when both ports are
  // shared.
  if (c.share[0] && c.share[1] && c.share[0]->Where() == c.share[1]->Where()) {
    *error = "--share-com1 and --share-com2 both name " + c.share[0]->Where() +
             "; give each port an address of its own";
    return false;
  }
  return true;
}

}  // namespace

// The same steps with no settings lines, so the defaults, the RS-485 step and the port checks
// apply here too.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error) {
  return ParseCommandLine(std::vector<SettingsLine>{}, args, error);
}

std::optional<CommandLine> ParseCommandLine(const std::vector<SettingsLine>& settings,
                                            const std::vector<std::string>& args, std::string* error) {
  // A local copy that is returned only when all steps succeed, so callers never see a partly read
  // command line.
  CommandLine c = DefaultCommandLine();
  Pending pending;
  Given in_file;
  for (const SettingsLine& line : settings) {
    std::string why;
    if (!ParseArgs(line.words, true, &c, in_file, pending, &why)) {
      *error = line.source + ": " + why;
      return std::nullopt;
    }
  }
  // Starts blank, which is what lets an argument replace a single option that the file already
  // gave.
  Given on_command_line;
  if (!ParseArgs(args, false, &c, on_command_line, pending, error)) return std::nullopt;
  // Has to follow both ParseArgs passes, as the mode belongs to the line that is left in `c.com`.
  // SetRs485 gets the option's name for its message and can refuse, which ends the parse.
  for (int i = 0; i < 2; ++i) {
    if (pending.rs485[i] &&
        !SetRs485(&c.com[i], *pending.rs485[i], i == 0 ? "--rs485-com1" : "--rs485-com2", error)) {
      return std::nullopt;
    }
  }
  if (!CheckPorts(c, error)) return std::nullopt;
  return c;
}

// The defaults and limits in this text are typed out, not taken from the constants: "default
// 10000" and "default 250" have to be changed together with kDefaultScrollback and
// kDefaultPulseMs.
std::string UsageText(uint8_t prefix) {
  std::string text =
      "Usage: zovur [--com1 LINE] [--com2 LINE] [--mono] [--scrollback N]\n"
      "             [--log-com1 FILE] [--log-com2 FILE] [--log-time[=FORM]]\n"
      "             [--prefix KEY] [--times[=delta]] [--highlight PATTERN=COLOUR]...\n"
      "             [--alert PATTERN]... [--config FILE]\n"
      "             [--script FILE [-- ARG...]] [--pulse-ms N] [--char-delay MS]\n"
      "             [--line-delay MS] [--wait-echo] [--timeout S]\n"
      "             [--rs485-com1 [OPTS]] [--rs485-com2 [OPTS]]\n"
      "             [--share-com1 ADDR] [--share-com2 ADDR]\n"
      "       zovur --list | --help | --version\n"
      "\n"
      "A full-screen serial terminal and download tool for Zarn controllers and\n"
      "Quel I/O modules.\n"
      "\n"
      "LINE is what stands behind a COM port:\n" +
      DeviceLineUsage() +
      "  tcp:HOST:PORT        a raw TCP connection to a serial device server (the\n"
      "                       server's port keeps its own settings)\n"
      "  rfc2217:HOST:PORT    a serial device server speaking Telnet with Com Port\n"
      "                       Control (RFC 2217): Alt+C and the settings file set\n"
      "                       the server's port, DTR and RTS follow the program\n"
      "  sim, sim:DIR         the built-in simulated controller, disk in ./zarn-disk\n"
      "                       or DIR\n"
      "  quel                 the built-in simulated Quel module\n"
      "                       (both take the time a real line takes at the port's\n"
      "                       baud rate and framing)\n"
      "  sim-instant, sim-instant:DIR, quel-instant\n"
      "                       the same without the wire's time: bytes arrive at\n"
      "                       once (demos, tests)\n"
      "  none                 no port\n"
      "Without options: --com1 sim --com2 quel.\n"
      "A port starts at the line settings that Zovur.ini (the settings file in the\n"
      "current folder, written at Alt+X) holds for it; without them a serial device\n"
      "starts at its current settings and the other lines at 57600 8N1.\n"
      "\n"
      "  --mono               a monochrome video adapter\n"
      "  --scrollback N       history lines kept per terminal window (default 10000,\n"
      "                       0 keeps none); Ctrl-A [ or Shift+PgUp shows them\n"
      "  --log-com1 FILE      append every byte COM1's line delivers to FILE, raw\n"
      "  --log-com2 FILE      the same for COM2\n"
      "  --log-time           begin each line of the logs with the local time\n"
      "                       [YYYY-MM-DD HH:MM:SS.mmm]; --log-time=iso gives\n"
      "                       [YYYY-MM-DDTHH:MM:SS.mmm+01:00], =delta the seconds\n"
      "                       since the line before [+0.250], =epoch the seconds\n"
      "                       since 1970 [1766504701.234]\n"
      "  --share-com1 ADDR    let other programs share COM1's line: each client\n"
      "                       gets every byte the line delivers (as the log has\n"
      "                       them); the first that writes types into the program\n"
      "                       as the keyboard does, the others watch\n"
      "  --share-com2 ADDR    the same for COM2\n"
      "  --times[=delta]      start with the times beside the rows on (Ctrl-A :\n"
      "                       cycles clock, delta, off)\n"
      "  --highlight PATTERN=COLOUR\n"
      "                       colour every match of PATTERN on the screen and in\n"
      "                       the history: red, green, yellow, blue, magenta,\n"
      "                       cyan, white, bold, reverse, or several joined by ,\n"
      "                       (FAULT=red,bold); again for more\n"
      "  --alert PATTERN      ring the bell, mark the last row for 3 s and count\n"
      "                       each time the controller says PATTERN; again for more\n"
      "                       PATTERN is plain text, case as typed, or a regular\n"
      "                       expression written /.../ (/.../i ignores case; an\n"
      "                       alert's is judged when its line ends)\n"
      "  --config FILE        the host settings file to read instead of\n"
      "                       " + HostSettingsPlace() + ": the options above,\n"
      "                       one a line as here (--highlight FAULT=red); the\n"
      "                       command line comes after it\n"
      "  --script FILE [-- ARG...]\n"
      "                       run the Lua script FILE on the start port right after\n"
      "                       start-up (ARG... in its table arg), then leave the\n"
      "                       terminal to you; Ctrl-A $ runs one at any time\n"
      "  --prefix KEY         the command prefix (Ctrl-A below) is this control key\n"
      "                       instead of ^A: ^T, ^] or Ctrl-T, say (^A clashes with\n"
      "                       GNU screen and with some controllers' own keys)\n"
      "  --pulse-ms N         how long Ctrl-A { and Ctrl-A } pulse DTR and RTS\n"
      "                       (default 250)\n"
      "  --char-delay MS      type (and paste) at most a character every MS\n"
      "                       milliseconds, for controllers without flow control\n"
      "  --line-delay MS      wait MS milliseconds after each Enter typed or pasted\n"
      "  --wait-echo          type each line only once the controller's echo of the\n"
      "                       one before came back (a line end), at most --timeout\n"
      "  --timeout S          how long --wait-echo waits for an echo (default 10)\n"
      "                       The program's own downloads are never slowed.\n"
      "  --rs485-com1 [OPTS]  put COM1's serial device in the driver's RS-485 mode:\n"
      "                       RTS turns the transceiver round; OPTS, separated by\n"
      "                       commas: rts-on-send (default) or rts-after-send,\n"
      "                       before=MS and after=MS (delays around sending). A\n"
      "                       driver without it (a pty, most on-board UARTs)\n"
      "                       refuses and Zovur ends; the mode is put back at exit\n"
      "  --rs485-com2 [OPTS]  the same for COM2\n"
      "  --list               the serial ports of this machine, one a line: path,\n"
      "                       /dev/serial/by-id name, driver, USB vendor:product,\n"
      "                       manufacturer, product and serial number, and whether\n"
      "                       another program holds it or you may not open it\n"
      "  --help               this text\n"
      "  --version            the version\n"
      "\n"
      "Keys: F1 shows the key list. Alt+X quits, Alt+1 / Alt+2 select COM1 / COM2,\n"
      "Alt+C sets the line, Ctrl+F2 shows both ports. Esc alone reaches the\n"
      "controller after a short pause. Ctrl-C and the other control keys go to\n"
      "the controller. Pasted text goes as fast as the controller takes it (or\n"
      "as --char-delay and --line-delay pace it); other keys never wait behind\n"
      "it, and Esc (or Ctrl-A Esc) drops what is left of it.\n"
      "\n";
  // The address forms, the examples and the key lists come from functions of their own, so the
  // order of these calls is the order of the sections in the help.
  text += "ADDR is where a share listens:\n";
  text += ShareAddressUsage();
  text +=
      "A client that falls 1 MiB behind is dropped. The last row shows \"COM1 shared N\"\n"
      "while N clients are connected; Ctrl-A ? lists them. For example:\n";
  text += ShareExamples();
  text += "\n";
  text += CommandPrefixHelp();
  text += "\n";
  text += HistoryKeysHelp();
  text +=
      "\n"
      "A lost line (adapter unplugged, connection closed) is marked on the last\n"
      "row, told below the screen or in the terminal title, and reopened when it\n"
      "returns.\n"
      "\n"
      "No mode loses received bytes: a line is read only as fast as the program\n"
      "takes them, so a pty, a TCP connection or a simulator waits. A serial port\n"
      "cannot be made to wait without flow control: it is read on into a buffer\n"
      "of 1 MiB meanwhile, and what comes beyond that is marked \"COM1 data lost\"\n"
      "on the last row and counted in the port's log.\n"
      "\n"
      "The screen needs 80x24; at 80x24 one row other than the last and the\n"
      "cursor's is left out, and an arrow in the bottom-right corner points to it.\n"
      "The times beside the rows need 94 columns; narrower, the last row shows the\n"
      "cursor row's time.\n";
  // Done last, on the finished text, so that the sections added by the helper functions pass
  // through it as well.
  return WithPrefix(text, prefix);
}
