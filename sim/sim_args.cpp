/*
 * Turns the command line into a SimConfig and decides whether the program runs on or exits.
 * ParseSimArgs walks the arguments once, writing each accepted option straight into the config,
 * and reports through one string: empty to run, "help" or "version" to print, anything else an
 * error text. AnswerSimArgs acts on that string, and its caller exits with the status it returns
 * or carries on when there is none. After an error the config may still hold the options read
 * before it.
 */
#include "sim/sim_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kSimUsage[] =
    "usage: zarn-sim [--device controller|quel] [--disk DIR] [--image-mode]\n"
    "                [--paced] [--baud N] [--reply-delay MS] [--nak P] [--corrupt P]\n"
    "                [--seed N] [--silent] [--quel-checksum] (--pty | --tcp PORT)\n"
    "       zarn-sim --help | --version\n";

namespace {

// long long: the seed's range does not fit a 32-bit long (Windows).
bool ParseLong(const char* text, long long low, long long high, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // strtoll reports an out-of-range number only through errno, which it does not reset on success,
  // hence the clearing above; *end refuses trailing text such as "80x".
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseProbability(const char* text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (end == text || *end || !(v >= 0 && v <= 1)) return false;
  *value = v;
  return true;
}

}  // namespace

// Returns an error message, or empty when the command line is good.
std::string ParseSimArgs(int argc, char** argv, SimConfig* config) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the value it hands out, so the loop does not read that value as an option.
    auto value = [&](const char** out) -> bool {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long long number = 0;
    // Options without a value must be matched before the value() call further down this chain,
    // since that call consumes the next argument for whatever is left.
    if (arg == "--pty") {
      config->pty = true;
    } else if (arg == "--image-mode") {
      config->options.image_mode = true;
    } else if (arg == "--paced") {
      config->options.paced = true;
    } else if (arg == "--silent") {
      config->options.silent = true;
    } else if (arg == "--quel-checksum") {
      config->options.quel_checksum = true;
    } else if (arg == "-h" || arg == "--help") {
      // Returns at once, so the arguments after it are not checked.
      return "help";
    } else if (arg == "--version") {
      return "version";
    } else if (!value(&v)) {
      return arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument \"" + arg + "\"";
    } else if (arg == "--device") {
      if (std::strcmp(v, "controller") == 0) {
        config->device = SimDevice::kController;
      } else if (std::strcmp(v, "quel") == 0) {
        config->device = SimDevice::kQuel;
      } else {
        return "--device: \"" + std::string(v) + "\" is neither controller nor quel";
      }
    } else if (arg == "--disk") {
      if (!*v) return "--disk: empty folder name";
      config->options.disk = v;
    } else if (arg == "--tcp") {
      // Port 0 is allowed: binding to it lets the system pick a free port.
      if (!ParseLong(v, 0, 65535, &number)) {
        return "--tcp: \"" + std::string(v) + "\" is not a port from 0 to 65535";
      }
      config->tcp_port = static_cast<int>(number);
    } else if (arg == "--baud") {
      if (!ParseLong(v, 50, 115200, &number)) {
        return "--baud: \"" + std::string(v) + "\" is not a baud rate from 50 to 115200";
      }
      config->baud = static_cast<uint32_t>(number);
    } else if (arg == "--reply-delay") {
      if (!ParseLong(v, 0, 60000, &number)) {
        return "--reply-delay: \"" + std::string(v) + "\" is not milliseconds from 0 to 60000";
      }
      config->options.reply_delay_ms = static_cast<int>(number);
    } else if (arg == "--nak") {
      if (!ParseProbability(v, &config->options.nak_probability)) {
        return "--nak: \"" + std::string(v) + "\" is not a probability from 0 to 1";
      }
    } else if (arg == "--corrupt") {
      if (!ParseProbability(v, &config->options.corrupt_probability)) {
        return "--corrupt: \"" + std::string(v) + "\" is not a probability from 0 to 1";
      }
    } else if (arg == "--seed") {
      if (!ParseLong(v, 0, 4294967295LL, &number)) {
        return "--seed: \"" + std::string(v) + "\" is not a number from 0 to 4294967295";
      }
      config->options.seed = static_cast<uint32_t>(number);
    } else {
      return "unknown option " + arg;
    }
  }
  // Equal means both were given or neither; either way there is no single choice of line to serve.
  if (config->pty == config->tcp_port.has_value()) return "give exactly one of --pty and --tcp PORT";
  return {};
}

std::optional<int> AnswerSimArgs(int argc, char** argv, SimConfig* config) {
  const std::string problem = ParseSimArgs(argc, argv, config);
  if (problem == "help") {
    std::fputs(kSimUsage, stdout);
    return 0;
  }
  if (problem == "version") {
    std::printf("zarn-sim %s\n", ZOVUR_VERSION);
    return 0;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "zarn-sim: %s\n%s", problem.c_str(), kSimUsage);
    return 2;
  }
  return std::nullopt;
}
