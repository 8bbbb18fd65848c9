// ADDR of --share-com1, --share-com2 and --share: where a shared line
// listens. unix:PATH is a Unix socket (the file is made for this run and
// only its owner may connect); tcp:PORT and tcp:127.0.0.1:PORT listen on
// the loopback address, never on a network, since whoever reaches a share
// sees the line and may type into the controller. ",ro" after either makes
// every client a watcher. Parsing never exits: it returns what it found or
// a message that names the bad value and says what would do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ShareAddress {
  enum class Kind { kUnix, kTcp };
  Kind kind = Kind::kUnix;
  std::string path;        // kUnix
  uint16_t port = 0;       // kTcp, on 127.0.0.1
  bool read_only = false;  // ",ro": no client may write
  std::string text;        // as given, for messages

  // "unix:/run/zovur/com1" or "tcp:127.0.0.1:7001", without ",ro".
  std::string Where() const;
  friend bool operator==(const ShareAddress&, const ShareAddress&) = default;
};

// The longest Unix socket path the systems take (sockaddr_un's sun_path
// less its terminating NUL).
inline constexpr size_t kMaxSocketPath = 107;

// One ADDR value; empty and a message in *error when it is malformed.
std::optional<ShareAddress> ParseShareAddress(std::string_view text, std::string* error);

// The ADDR forms, for --help.
const char* ShareAddressUsage();
// A share and its clients as this system's users start them, for --help
// (posix/ or win32/share_examples.cpp).
const char* ShareExamples();
