/*
 * Gives the settings path twice: resolved, or empty if APPDATA is, and unexpanded for people to
 * read.
 */
#include <cstdlib>
#include <string>

#include "app/host_settings.h"

std::string DefaultHostSettingsPath() {
  const char* appdata = std::getenv("APPDATA");
  if (appdata == nullptr || appdata[0] == '\0') return {};
  return std::string(appdata) + "\\zovur\\zovur.conf";
}

std::string HostSettingsPlace() { return "%APPDATA%\\zovur\\zovur.conf"; }
