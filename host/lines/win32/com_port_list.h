// zovur.exe --list: the serial ports Windows knows (the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM, as Device Manager's "Ports (COM & LPT)"
// has them), without opening any: opening a port raises DTR, which resets
// some devices.
#pragma once

#include <string>
#include <vector>

struct ComPortInfo {
  std::string name;    // COM3
  std::string device;  // \Device\VCP0: the driver's name for it
};

std::vector<ComPortInfo> ListComPorts();
// One port a line, "COM3  \Device\VCP0", in number order; a line that says
// so when there is none.
std::string ComPortListText(std::vector<ComPortInfo> ports);
