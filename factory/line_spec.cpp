/*
 * Turns one LINE value into a LineSpec by trying its forms in a fixed order: whole words first,
 * then prefixes, and a device name last, so a reserved word is never tested as a device. Each
 * branch fills only the fields its kind uses and returns at once; a refusal returns nullopt with a
 * message in *error, which success leaves untouched. SetRs485 works afterwards on a parsed spec,
 * since the kind must be known.
 */
#include "factory/line_spec.h"

#include <charconv>

#include "host/lines/device_names.h"

std::optional<LineSpec> ParseLineSpec(std::string_view text, std::string* error) {
  LineSpec s;
  s.text = std::string(text);
  if (text.empty()) {
    *error =
        "empty LINE: give a tty path, usb:SERIAL, tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel "
        "or none";
    return std::nullopt;
  }
  if (text == "none") {
    s.kind = LineSpec::Kind::kNone;
    return s;
  }
  // The built-in lines take the wire's time; "-instant" after the name
  // drops it (a name with a dash cannot be taken for the disk folder).
  if (text == "quel" || text == "quel-instant") {
    s.kind = LineSpec::Kind::kQuel;
    s.instant = text != "quel";
    return s;
  }
  // `text` becomes a view into `plain`, so `plain` must live until parsing ends. "sim-instant:d"
  // becomes "sim:d", while "sim-instantx" fails the test at index 11 and falls through to the
  // device check. Messages still quote the user's spelling from s.text.
  std::string plain;  // "sim-instant[:DIR]" read as "sim[:DIR]"
  if (text.rfind("sim-instant", 0) == 0 && (text.size() == 11 || text[11] == ':')) {
    s.instant = true;
    plain = "sim" + std::string(text.substr(11));
    text = plain;
  }
  if (text == "sim" || text.rfind("sim:", 0) == 0) {
    s.kind = LineSpec::Kind::kSim;
    s.path = text == "sim" ? "zarn-disk" : std::string(text.substr(4));
    if (s.path.empty()) {
      *error = "'" + s.text + "': sim: needs a folder for the controller's disk (sim:DIR)";
      return std::nullopt;
    }
    return s;
  }
  if (text.rfind("usb:", 0) == 0) {
    std::string why;
    auto usb = ParseUsbIdentity(text.substr(4), &why);
    if (!usb) {
      *error = "'" + s.text + "': " + why;
      return std::nullopt;
    }
    s.kind = LineSpec::Kind::kUsb;
    s.usb = *usb;
    return s;
  }
  if (text.rfind("tcp:", 0) == 0 || text.rfind("rfc2217:", 0) == 0) {
    const bool telnet = text.front() == 'r';
    const std::string_view scheme = telnet ? "rfc2217" : "tcp";
    std::string_view rest = text.substr(scheme.size() + 1);
    // Splitting at the last colon keeps an IPv6 host whole: "tcp:[::1]:4001" gives "[::1]" and
    // "4001".
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
      *error = "'" + s.text + "': a " + (telnet ? "device server line is rfc2217" : "TCP line is tcp") +
               ":HOST:PORT, for example " + std::string(scheme) + ":192.168.1.20:4001";
      return std::nullopt;
    }
    std::string_view host = rest.substr(0, colon);
    std::string_view port = rest.substr(colon + 1);
    // [v6::addr] may stand in brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops quietly at the first non-digit, so the end check is what refuses "4001x";
    // 70000 parses but fails the range, which also keeps the later cast to uint16_t lossless. The
    // host is tested again because "[]" is empty once its brackets are gone.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535 || host.empty()) {
      *error = "'" + s.text + "': the port must be a number from 1 to 65535 (" + std::string(scheme) +
               ":HOST:PORT)";
      return std::nullopt;
    }
    s.kind = telnet ? LineSpec::Kind::kRfc2217 : LineSpec::Kind::kTcp;
    s.host = std::string(host);
    s.port = static_cast<uint16_t>(value);
    return s;
  }
  if (!IsDeviceName(text)) {
    *error = "'" + s.text + "' is not a LINE: give " + DeviceNameHint(s.text) +
             ", usb:SERIAL, tcp:HOST:PORT, rfc2217:HOST:PORT, sim, sim:DIR, quel or none";
    return std::nullopt;
  }
  s.kind = LineSpec::Kind::kTty;
  s.path = std::string(text);
  return s;
}

bool SetRs485(LineSpec* spec, const Rs485Mode& mode, const std::string& option, std::string* error) {
  // On refusal the spec stays as it was.
  if (spec->kind != LineSpec::Kind::kTty && spec->kind != LineSpec::Kind::kUsb) {
    *error = option + ": RS-485 mode is a serial device's; '" + spec->text + "' is none";
    return false;
  }
  spec->rs485 = mode;
  return true;
}
