/*
 * Reads the host settings file and combines it with the arguments. ParseHostSettings turns each
 * line into one word in the form the command line uses, tagged with its place for messages, and
 * ParseCommandLine does the real parsing. ParseWithHostSettings is the way in: it needs a first
 * parse of the arguments to learn which file to read.
 */
#include "app/host_settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& text) {
  // '\r' is included so that files with CRLF line ends read the same.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string Unquote(const std::string& value) {
  // Strips one matching pair; the size test keeps a lone quote from counting as both ends.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<std::vector<SettingsLine>> ParseHostSettings(const std::string& text, const std::string& name,
                                                           std::string* error) {
  std::vector<SettingsLine> lines;
  std::istringstream in(text);
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Counts blank and comment lines too, so messages give the line an editor shows.
    ++number;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string source = name + " line " + std::to_string(number);
    const size_t space = line.find_first_of(" \t");
    const std::string option = line.substr(0, space);
    // Trimmed before unquoting, so blanks inside the quotes survive.
    const std::string value = space == std::string::npos ? std::string() : Unquote(Trim(line.substr(space)));
    if (option.rfind("--", 0) != 0 || option.size() < 3) {
      *error = source + ": '" + option + "' is not an option; write one option a line as on the command line "
               "(--highlight FAULT=red)";
      return std::nullopt;
    }
    SettingsLine settings{source, {}};
    if (space == std::string::npos) {
      settings.words.push_back(Unquote(option));
    } else if (option.find('=') != std::string::npos) {
      *error = source + ": '" + line + "' holds more than one option; write one a line";
      return std::nullopt;
    } else {
      // OPTION VALUE as OPTION=VALUE, so --log-time iso reads as on the
      // command line's --log-time=iso.
      settings.words.push_back(option + "=" + value);
    }
    lines.push_back(std::move(settings));
  }
  return lines;
}

std::optional<std::vector<SettingsLine>> ReadHostSettings(const std::string& path, bool required,
                                                          std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // Saved at once, as later calls may change errno.
    const int why = errno;
    // Only a missing default file is fine; one named by --config must exist.
    if (!required && (why == ENOENT || why == ENOTDIR)) return std::vector<SettingsLine>{};
    *error = "cannot read the settings file " + path + ": " + std::strerror(why);
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    *error = "cannot read the settings file " + path;
    return std::nullopt;
  }
  return ParseHostSettings(text.str(), path, error);
}

std::optional<CommandLine> ParseWithHostSettings(const std::vector<std::string>& args, std::string* error) {
  auto alone = ParseCommandLine(args, error);
  if (!alone) return std::nullopt;
  // Answered before the settings file is opened, so a mistake in it cannot block --help.
  if (alone->help || alone->version || alone->list) return alone;
  const bool given = !alone->config.empty();
  const std::string path = given ? alone->config : DefaultHostSettingsPath();
  if (path.empty()) return alone;
  auto settings = ReadHostSettings(path, given, error);
  if (!settings) return std::nullopt;
  if (settings->empty()) return alone;
  // Parses again from the start, because the file's options have to go in before the arguments.
  return ParseCommandLine(*settings, args, error);
}
