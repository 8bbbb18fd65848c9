// Zovur.ini as anyone may have left it: the input is the file. It is loaded
// the way start-up loads it, saved the way ALT_X saves it, and loaded again.
//
// Checked: every loaded index lies in its table, every text is a clean word
// that fits its field, the list count is 0..10 with no empty name; and what
// was saved loads back as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/support/fuzz_machine.h"
#include "serial/port_driver.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"

namespace {

struct Settings {
  int16_t start_port;
  PortSettingsTable ports;
  char auto_file[kAutoFileSize];
  char params[4][kAutoParamSize];
  char list[kMultiFileMax][kMultiFileSize];
  int16_t count;
};

void SetStartValues() {
  StartPort = 0;
  ActivePort = 0;
  for (int port = 0; port < 2; ++port) {
    PortSettings.BaudIndex[port] = 1;
    PortSettings.ParityIndex[port] = 0;
    PortSettings.DataBitsIndex[port] = 3;
    PortSettings.StopBitsIndex[port] = 0;
  }
  AutoFile[0] = '\0';
  for (auto& param : AutoParams) param[0] = '\0';
  for (auto& name : MultiFileList) name[0] = '\0';
  MultiFileCount = 0;
}

Settings Current() {
  Settings s{};
  s.start_port = StartPort;
  s.ports = PortSettings;
  std::memcpy(s.auto_file, AutoFile, sizeof AutoFile);
  std::memcpy(s.params, AutoParams, sizeof AutoParams);
  std::memcpy(s.list, MultiFileList, sizeof MultiFileList);
  s.count = MultiFileCount;
  return s;
}

void CheckText(const char* text, size_t size, bool may_be_empty) {
  const size_t length = strnlen(text, size);
  if (length == size) FuzzFail("a text field without its NUL");
  if (length == 0 && !may_be_empty) FuzzFail("an empty list name");
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == ' ') FuzzFail("a blank or control character in a text field");
  }
}

void CheckLoaded() {
  for (int port = 0; port < 2; ++port) {
    if (PortSettings.BaudIndex[port] < 0 || PortSettings.BaudIndex[port] > BaudLastIndex ||
        PortSettings.ParityIndex[port] < 0 || PortSettings.ParityIndex[port] > 4 ||
        PortSettings.DataBitsIndex[port] < 0 || PortSettings.DataBitsIndex[port] > 3 ||
        PortSettings.StopBitsIndex[port] < 0 || PortSettings.StopBitsIndex[port] > 1) {
      FuzzFail("a loaded index outside its table");
    }
  }
  CheckText(AutoFile, sizeof AutoFile, true);
  for (const auto& param : AutoParams) CheckText(param, sizeof param, true);
  if (MultiFileCount < 0 || MultiFileCount > kMultiFileMax) FuzzFail("list count out of range");
  for (int i = 0; i < MultiFileCount; ++i) CheckText(MultiFileList[i], sizeof MultiFileList[i], false);
}

bool SameSettings(const Settings& a, const Settings& b) {
  if (a.start_port != b.start_port || std::memcmp(&a.ports, &b.ports, sizeof a.ports) != 0 ||
      std::strcmp(a.auto_file, b.auto_file) != 0 || a.count != b.count) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(a.params[i], b.params[i]) != 0) return false;
  }
  for (int i = 0; i < a.count; ++i) {
    if (std::strcmp(a.list[i], b.list[i]) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMachine();
  FuzzWorkDir("settings");
  {
    std::ofstream file("Zovur.ini", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  SetStartValues();
  LoadSettings();
  CheckLoaded();

  // The port in use is what the next start selects.
  ActivePort = StartPort == 0 ? 0 : 1;
  Settings saved = Current();
  saved.start_port = ActivePort;
  SaveSettings();
  if (!SettingsSaveError().empty()) FuzzFail("the settings could not be saved");
  SetStartValues();
  LoadSettings();
  CheckLoaded();
  if (!SameSettings(Current(), saved)) FuzzFail("the saved settings load back different");
  return 0;
}
