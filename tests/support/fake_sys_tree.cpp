/*
 * Lays out a small device tree from plain files and symbolic links below the temporary folder that
 * dir_ owns. Device() makes a device folder with its bus and driver links, Tty() hangs a tty below
 * it and links it into class/tty, and Write(), Link() and Node() create the parent folders they
 * need. The constructor builds the fixed machine; PlugUsbAdapter() and Unplug() change it later
 * and must be given the same name and USB port to undo each other. Links inside sys are relative,
 * so they resolve within the fake root.
 */
#include "tests/support/fake_sys_tree.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// An existing file is replaced, and the text gets a closing newline.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

// The target is stored as given and need not exist. A link that is already there makes this throw.
void Link(const fs::path& link, const std::string& target) {
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target, link);
}

// A device node stand-in with the given permission bits.
void Node(const fs::path& path, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).put('\0');
  // Set explicitly, because the umask may remove bits at creation: with 022, a new file asking for
  // 0666 would get 0644.
  chmod(path.c_str(), mode);
}

// A sysfs device folder with its driver and bus.
void Device(const fs::path& sys, const std::string& dir, const std::string& bus,
            const std::string& driver) {
  const fs::path d = sys / dir;
  fs::create_directories(d);
  std::string up;
  // One "../" for each part of `dir` leads from the device folder back to sys:
  // "devices/pnp0/00:00" has three parts, so its bus link is "../../../bus/pnp".
  for (const auto& part : fs::path(dir)) {
    (void)part;
    up += "../";
  }
  // Made first so that both links below lead to a real folder; devices sharing a driver share this
  // folder.
  fs::create_directories(sys / "bus" / bus / "drivers" / driver);
  Link(d / "subsystem", up + "bus/" + bus);
  Link(d / "driver", up + "bus/" + bus + "/drivers/" + driver);
}

// The tty class folder of `name` below device folder `dir`, and its link
// from /sys/class/tty.
void Tty(const fs::path& sys, const std::string& dir, const std::string& name) {
  // An empty `dir` means a virtual tty, which gets no "device" link.
  const std::string class_dir = dir.empty() ? "devices/virtual/tty/" + name : dir + "/tty/" + name;
  fs::create_directories(sys / class_dir);
  // From dir/tty/name, two steps up is the device folder itself.
  if (!dir.empty()) Link(sys / class_dir / "device", "../..");
  Link(sys / "class/tty" / name, "../../" + class_dir);
}

}  // namespace

FakeSysTree::FakeSysTree(const FakeAdapterStrings& adapter) {
  const fs::path root = dir_.path();
  // Others (nobody, in the access test) may look in.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path sys = root / "sys";

  const std::string ftdi = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  Write(sys / ftdi / "idVendor", "0403");
  Write(sys / ftdi / "idProduct", "6001");
  Write(sys / ftdi / "manufacturer", adapter.manufacturer);
  Write(sys / ftdi / "product", adapter.product);
  Write(sys / ftdi / "serial", adapter.serial);
  Device(sys, ftdi + "/1-2:1.0", "usb", "ftdi_sio");
  // This adapter has a port device between the USB interface and the tty, so the id files are two
  // levels above the folder that the tty's "device" link reaches.
  Device(sys, ftdi + "/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
  Tty(sys, ftdi + "/1-2:1.0/ttyUSB0", "ttyUSB0");

  const std::string arduino = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
  Write(sys / arduino / "idVendor", "2341");
  Write(sys / arduino / "idProduct", "0043");
  Write(sys / arduino / "manufacturer", "Arduino (www.arduino.cc)");
  Device(sys, arduino + "/1-3:1.0", "usb", "cdc_acm");
  // Here the tty sits directly on the interface, so the id files are only one level up. There is
  // no product or serial file.
  Tty(sys, arduino + "/1-3:1.0", "ttyACM0");

  // UARTs: the PNP device has the driver; the serial-base layer between it
  // and the tty has only "ctrl" and "port".
  for (const auto& [pnp, name, type] : {std::tuple{"00:00", "ttyS0", "4"},
                                        std::tuple{"00:01", "ttyS2", "4"},
                                        std::tuple{"00:02", "ttyS10", "4"}}) {
    const std::string d = std::string("devices/pnp0/") + pnp;
    Device(sys, d, "pnp", "serial");
    Device(sys, d + "/" + pnp + ":0", "serial-base", "ctrl");
    Device(sys, d + "/" + pnp + ":0/" + pnp + ":0.0", "serial-base", "port");
    Tty(sys, d + "/" + pnp + ":0/" + pnp + ":0.0", name);
    Write(sys / d / (std::string(pnp) + ":0/" + pnp + ":0.0/tty/" + name + "/type"), type);
  }
  // Same layers as the fitted UARTs, but below a platform device.
  const std::string empty = "devices/platform/serial8250/serial8250:0/serial8250:0.1";
  Device(sys, "devices/platform/serial8250", "platform", "serial8250");
  Device(sys, "devices/platform/serial8250/serial8250:0", "serial-base", "ctrl");
  Device(sys, empty, "serial-base", "port");
  Tty(sys, empty, "ttyS1");
  Write(sys / empty / "tty/ttyS1/type", "0");
  Tty(sys, "", "tty0");

  for (const char* node : {"ttyUSB0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "tty0"}) {
    Node(root / "dev" / node, 0666);
  }
  // Only the group bits are set. The owner's bits are checked first, so even the owner is refused
  // unless it is root.
  Node(root / "dev/ttyACM0", 0060);
  Link(root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");

  Write(root / "proc/4242/comm", adapter.holder);
  // The targets are absolute and lack the fake root, as /proc would show them. The same process
  // has the port open twice, so a search meets it under two descriptors.
  Link(root / "proc/4242/fd/3", "/dev/ttyUSB0");
  Link(root / "proc/4242/fd/4", "/dev/ttyUSB0");
  // A process that holds something else, so a search has an entry to pass over.
  Link(root / "proc/77/fd/0", "/dev/null");
  Write(root / "proc/77/comm", "bash");
}

void FakeSysTree::PlugUsbAdapter(const std::string& name, const std::string& usb_port, const std::string& vid,
                                 const std::string& pid, const std::string& serial, const std::string& node) {
  const fs::path root = dir_.path();
  const fs::path sys = root / "sys";
  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/" + usb_port;
  Write(sys / usb / "idVendor", vid);
  Write(sys / usb / "idProduct", pid);
  Write(sys / usb / "product", "USB Serial");
  // Without a serial number the file is absent, not empty.
  if (!serial.empty()) Write(sys / usb / "serial", serial);
  const std::string interface = usb + "/" + usb_port + ":1.0";
  Device(sys, interface, "usb", "ftdi_sio");
  Device(sys, interface + "/" + name, "usb-serial", "ftdi_sio");
  Tty(sys, interface + "/" + name, name);
  if (node.empty()) {
    Node(root / "dev" / name, 0666);
  } else {
    fs::create_directories(root / "dev");
    // Throws if the name exists, so Unplug() must come before the same name is plugged in again.
    fs::create_symlink(node, root / "dev" / name);
  }
}

void FakeSysTree::Unplug(const std::string& name, const std::string& usb_port) {
  const fs::path root = dir_.path();
  // Removes the link itself, not what it points to; the same holds for the /dev entry below, so a
  // linked pty survives.
  fs::remove(root / "sys/class/tty" / name);
  fs::remove_all(root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / usb_port);
  fs::remove(root / "dev" / name);
}

std::string FakeSysTree::group() const {
  // A group id without a name is given as its number.
  if (struct group* g = getgrgid(getegid())) return g->gr_name;
  return std::to_string(getegid());
}

}  // namespace e2e
