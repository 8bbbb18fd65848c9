// The host settings file: the terminal's own options kept for every start
// (highlights, alerts, times, logs, lines), one option a line as on the
// command line:
//
//   # comments and blank lines are skipped
//   --highlight FAULT=red,bold
//   --highlight '/ERR[0-9]+/=yellow'
//   --alert OVERTEMP
//   --times
//
// A value may stand in quotes, which are taken off (one pair). The file is
// the host's: the PC program's Zovur.ini is another file and untouched.
// It is --config FILE, or else the user's default file
// (DefaultHostSettingsPath), which may be missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

// $XDG_CONFIG_HOME/zovur/zovur.conf (~/.config/zovur/zovur.conf) on POSIX,
// %APPDATA%\zovur\zovur.conf on Windows; empty when there is no home.
std::string DefaultHostSettingsPath();
// The same as --help names it ("~/.config/zovur/zovur.conf").
std::string HostSettingsPlace();

// The lines of the file at `path`. A missing file gives none unless
// `required`; nullopt and a message naming the file when it cannot be read
// or a line is not an option.
std::optional<std::vector<SettingsLine>> ReadHostSettings(const std::string& path, bool required,
                                                          std::string* error);
// The lines of a settings file's text, for ReadHostSettings and the tests.
std::optional<std::vector<SettingsLine>> ParseHostSettings(const std::string& text, const std::string& name,
                                                           std::string* error);

// The command line with the settings file before it: --config FILE, or the
// default file. --help, --version and --list read no file.
std::optional<CommandLine> ParseWithHostSettings(const std::vector<std::string>& args, std::string* error);
