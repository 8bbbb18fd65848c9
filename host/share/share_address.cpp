/*
 * Turns the text of a share option into a ShareAddress, or into a message that quotes the text.
 * ParseShareAddress takes off the read-only suffix, then passes what follows the prefix to
 * ParseUnix or ParseTcp, which fill in the same struct. Nothing is opened or looked up on disk
 * here.
 */
#include "host/share/share_address.h"

#include <charconv>

namespace {

constexpr std::string_view kReadOnly = ",ro";

// The whole text must be digits of a number in range: from_chars stops at the x of 70x, so the end
// check refuses it, 99999999999 overflows into ec, and -1 parses but falls below 1. *port is
// written only on success.
bool ParsePort(std::string_view digits, uint16_t* port) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 1 ||
      value > 65535) {
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

bool ParseTcp(std::string_view rest, ShareAddress* a, std::string* error) {
  a->kind = ShareAddress::Kind::kTcp;
  std::string_view port = rest;
  if (size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    const std::string_view host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host != "127.0.0.1") {
      *error = "'" + a->text + "': a share listens on the loopback address 127.0.0.1 only, not on '" +
               std::string(host) +
               "': whoever reaches it sees the line and may type into the controller. Give tcp:PORT "
               "(and reach it from another machine through an SSH tunnel)";
      return false;
    }
  }
  if (!ParsePort(port, &a->port)) {
    *error = "'" + a->text + "': the port must be a number from 1 to 65535 (tcp:PORT or tcp:127.0.0.1:PORT)";
    return false;
  }
  return true;
}

bool ParseUnix(std::string_view path, ShareAddress* a, std::string* error) {
  a->kind = ShareAddress::Kind::kUnix;
  if (path.empty()) {
    *error = "'" + a->text + "': give the socket's path after unix: (unix:/tmp/zovur-com1.sock)";
    return false;
  }
  if (path.size() > kMaxSocketPath) {
    *error = "'" + a->text + "': a Unix socket's path may have at most " + std::to_string(kMaxSocketPath) +
             " characters; give a shorter one";
    return false;
  }
  // A socket address ends its path at the first NUL, so the file made would have a shorter name
  // than the one given.
  if (path.find('\0') != std::string_view::npos) {
    *error = "'" + a->text + "': the path holds a NUL character";
    return false;
  }
  a->path = std::string(path);
  return true;
}

}  // namespace

std::string ShareAddress::Where() const {
  return kind == Kind::kUnix ? "unix:" + path : "tcp:127.0.0.1:" + std::to_string(port);
}

std::optional<ShareAddress> ParseShareAddress(std::string_view text, std::string* error) {
  ShareAddress a;
  // Set before parsing, because the error messages below quote it.
  a.text = std::string(text);
  std::string_view rest = text;
  // Only one suffix comes off, and before the kind is known, so tcp:7001,ro leaves tcp:7001 with
  // read_only set.
  if (rest.size() >= kReadOnly.size() && rest.substr(rest.size() - kReadOnly.size()) == kReadOnly) {
    a.read_only = true;
    rest.remove_suffix(kReadOnly.size());
  }
  bool ok = false;
  if (rest.rfind("unix:", 0) == 0) {
    ok = ParseUnix(rest.substr(5), &a, error);
  } else if (rest.rfind("tcp:", 0) == 0) {
    ok = ParseTcp(rest.substr(4), &a, error);
  } else {
    *error = "'" + a.text + "' is not a share address: give unix:PATH, tcp:PORT or tcp:127.0.0.1:PORT, "
             "with ,ro after it for watchers only";
  }
  if (!ok) return std::nullopt;
  return a;
}

const char* ShareAddressUsage() {
  return "  unix:PATH            a Unix socket made at PATH for this run, mode 0600\n"
         "                       (a socket left by a killed Zovur is replaced; any\n"
         "                       other file there is refused), removed at the end\n"
         "  tcp:PORT, tcp:127.0.0.1:PORT\n"
         "                       a TCP port on the loopback address (never on a\n"
         "                       network: reach it from elsewhere through SSH)\n"
         "  ADDR,ro              every client only watches\n";
}
