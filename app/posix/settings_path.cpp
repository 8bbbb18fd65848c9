/*
 * Finds the default settings file from the environment, XDG_CONFIG_HOME before HOME.
 */
#include <cstdlib>
#include <string>

#include "app/host_settings.h"

std::string DefaultHostSettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over, and HOME decides.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/zovur/zovur.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.config/zovur/zovur.conf";
}

std::string HostSettingsPlace() { return "~/.config/zovur/zovur.conf"; }
