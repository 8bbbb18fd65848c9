/*
 * Finds the serial ports that have hardware behind them and words each one for people.
 * FindSerialPorts walks /sys/class/tty and joins every tty it keeps with its by-id link, driver,
 * USB identity, holders and access rights; DescribeSerialPort makes one line of that for the
 * listing and for SystemUsbPorts. Directory and link errors go into error codes, so what cannot be
 * read leaves a field empty or a list short instead of throwing. Lookups start below `root`, which
 * is empty for the real system, while the paths shown to the user leave it out.
 */
#include "host/lines/posix/port_list.h"

#include "host/lines/usb_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "host/base/visible_text.h"

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs or procfs file, trimmed; empty when none.
std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Only the link's own text is read, so the target need not exist: a driver link ending in
// drivers/ftdi_sio gives "ftdi_sio".
std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

// The device behind a tty, past the kernel's generic serial port layer
// (bus serial-base, drivers "port" and "ctrl"), whose driver says nothing.
fs::path HardwareOf(const fs::path& device) {
  std::error_code ec;
  // The links must be resolved first: parent_path only cuts text, and would otherwise climb
  // through /sys/class/tty instead of the device tree.
  fs::path dir = fs::canonical(device, ec);
  if (ec) return device;
  // Each step leaves one generic layer; a port below a ctrl takes two. The bound ends the climb in
  // an unexpected tree.
  for (int i = 0; i < 4 && LinkName(dir / "subsystem") == "serial-base"; ++i) dir = dir.parent_path();
  return dir;
}

// The USB device a port hangs from: the nearest folder above with idVendor.
fs::path UsbDeviceOf(const fs::path& hardware) {
  fs::path dir = hardware;
  // Climbing from the port meets the adapter before the hub it is plugged into, which has an
  // idVendor of its own. For .../1-2/1-2:1.0/ttyUSB0 the third folder looked at, 1-2, is the
  // match.
  for (int i = 0; i < 6 && dir.has_relative_path(); ++i, dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) return dir;
  }
  return {};
}

// Devices held open by processes: "/dev/ttyUSB0" -> "picocom (pid 4242)".
std::map<std::string, std::vector<std::string>> OpenDevices(const std::string& root) {
  std::map<std::string, std::vector<std::string>> held;
  std::error_code ec;
  const std::string self = std::to_string(getpid());
  for (fs::directory_iterator proc(root + "/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    // Only numeric names are processes. This process is left out only on the real system: under
    // another root an equal pid is a coincidence.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || (root.empty() && pid == self)) {
      continue;
    }
    std::error_code fd_ec;  // other users' processes cannot be looked into
    std::string comm;
    for (fs::directory_iterator fd(proc->path() / "fd", fd_ec); !fd_ec && fd != end; fd.increment(fd_ec)) {
      std::error_code link_ec;
      const std::string target = fs::read_symlink(fd->path(), link_ec).string();
      // Sockets, pipes and ordinary files are passed over. Other /dev nodes such as terminals are
      // kept too, but do no harm, as the map is only searched for port paths.
      if (link_ec || target.rfind("/dev/", 0) != 0) continue;
      // Read only once a device turns up, which spares a file read for the processes that hold
      // none.
      if (comm.empty()) comm = ReadLine(proc->path() / "comm");
      std::string holder = (comm.empty() ? "a process" : comm) + " (pid " + pid + ")";
      auto& list = held[target];
      // A process with the same device open on several descriptors is named once.
      if (std::find(list.begin(), list.end(), holder) == list.end()) list.push_back(holder);
    }
  }
  return held;
}

std::map<std::string, std::string> ByIdNames(const std::string& root) {
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(root + "/dev/serial/by-id", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string target = LinkName(it->path());
    // Keyed by the bare tty name, so a link to ../../ttyUSB0 is found under "ttyUSB0". When two
    // links lead to one tty, emplace keeps the first that the directory gave.
    if (!target.empty()) names.emplace(target, "/dev/serial/by-id/" + it->path().filename().string());
  }
  return names;
}

// Natural order: the digits in names compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      // The longer run of digits counts as the larger number, so nothing is converted and no
      // length can overflow: ttyS9 comes before ttyS10. Leading zeros count as digits, which puts
      // 02 after 3.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name ran out with all equal so far; the one with less left comes first, and equal names
  // give false, as std::sort requires.
  return a.size() - i < b.size() - j;
}

void CheckAccess(const std::string& node, SerialPortInfo* port) {
  struct stat st {};
  if (stat(node.c_str(), &st) != 0) return;  // no node to judge
  // AT_EACCESS judges by the effective user and group, as opening the node would; plain access()
  // takes the real ones.
  port->accessible = faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  // The group is worth naming only if it may both read and write: mode 0660 passes, 0620 does not.
  if (port->accessible || (st.st_mode & 060) != 060) return;
  if (struct group* g = getgrgid(st.st_gid)) {
    port->group = g->gr_name;
  } else {
    // A group without a name entry is shown by its number.
    port->group = std::to_string(st.st_gid);
  }
}

}  // namespace

std::vector<SerialPortInfo> FindSerialPorts(const std::string& root, bool holders) {
  std::vector<SerialPortInfo> ports;
  const auto by_id = ByIdNames(root);
  const auto held = holders ? OpenDevices(root) : std::map<std::string, std::vector<std::string>>();
  std::error_code ec;
  for (fs::directory_iterator it(root + "/sys/class/tty", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path tty = it->path();
    std::error_code dev_ec;
    if (!fs::exists(tty / "device", dev_ec)) continue;  // virtual: consoles, ptys
    // A UART port where no UART answered reads as type 0 (unknown).
    if (fs::exists(tty / "type", dev_ec) && ReadLine(tty / "type") == "0") continue;
    SerialPortInfo port;
    port.name = tty.filename().string();
    port.path = "/dev/" + port.name;
    if (auto i = by_id.find(port.name); i != by_id.end()) port.by_id = i->second;
    const fs::path hardware = HardwareOf(tty / "device");
    port.driver = LinkName(hardware / "driver");
    if (const fs::path usb = UsbDeviceOf(hardware); !usb.empty()) {
      port.usb_id = ReadLine(usb / "idVendor") + ":" + ReadLine(usb / "idProduct");
      port.manufacturer = ReadLine(usb / "manufacturer");
      port.product = ReadLine(usb / "product");
      port.serial = ReadLine(usb / "serial");
    }
    // Looked up without `root`, since the descriptor links were stored as they read, beginning
    // with /dev/.
    if (auto i = held.find(port.path); i != held.end()) port.holders = i->second;
    CheckAccess(root + port.path, &port);
    ports.push_back(std::move(port));
  }
  // Directory iteration has no set order; sorting keeps the list steady between calls.
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return NaturalLess(a.name, b.name); });
  return ports;
}

std::string DescribeSerialPort(const SerialPortInfo& port) {
  std::string line = port.path;
  if (!port.by_id.empty()) line += "  " + port.by_id;
  if (!port.driver.empty()) line += "  driver " + port.driver;
  if (!port.usb_id.empty()) line += "  usb " + port.usb_id;
  std::string names;
  for (const std::string* s : {&port.manufacturer, &port.product}) {
    if (s->empty()) continue;
    // The slash stands only between two names, so a lone manufacturer or product appears without
    // it.
    names += (names.empty() ? "" : " / ") + *s;
  }
  if (!names.empty()) line += "  " + names;
  if (!port.serial.empty()) line += "  serial " + port.serial;
  if (!port.holders.empty()) {
    line += "  busy: held by ";
    for (size_t i = 0; i < port.holders.size(); ++i) line += (i ? ", " : "") + port.holders[i];
  }
  if (!port.accessible) {
    // The group is empty when its mode bits would not help either, and then no membership is
    // suggested.
    line += port.group.empty() ? "  not accessible to you"
                               : "  not accessible: members of the group '" + port.group + "' may use it";
  }
  // Device strings and process names are anyone's to choose.
  return VisibleText(line);
}

std::string SerialPortListText(const std::string& root) {
  const auto ports = FindSerialPorts(root);
  if (ports.empty()) {
    return "No serial ports found: no tty here has hardware behind it (USB adapters show up as\n"
           "/dev/ttyUSB* or /dev/ttyACM* once plugged in).\n";
  }
  std::string text;
  for (const SerialPortInfo& port : ports) text += DescribeSerialPort(port) + "\n";
  return text;
}

std::string SerialPortRoot() {
  // Unset gives the empty root, so that paths such as /sys/class/tty are the system's own.
  const char* root = std::getenv("ZOVUR_ROOT");
  return root ? root : "";
}

std::vector<UsbPort> SystemUsbPorts() {
  const std::string root = SerialPortRoot();
  std::vector<UsbPort> ports;
  // Not who holds them: a lost line looks for its adapter once a second.
  for (const SerialPortInfo& p : FindSerialPorts(root, false)) {
    // The first path includes the root and the second is the plain /dev one. As holders were not
    // looked up, the description never says "busy" here.
    ports.push_back({root + p.path, p.path, p.usb_id, p.serial, DescribeSerialPort(p)});
  }
  return ports;
}
