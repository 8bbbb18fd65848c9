// line{ baud = N, frame = "8N1" }: the line settings a script asks for, and
// the keys that make the setup dialog (ALT_C) set them, so that the program
// changes the line itself, as it does for the user: the dialog changes
// nothing on the UART before the last CR, and the keys go in as one
// sequence that a stopped script does not cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LineRequest {
  std::optional<int32_t> baud;   // one of the driver's BaudRates
  std::optional<int16_t> data_bits;  // 5..8
  std::optional<int16_t> parity;     // 0 N, 1 O, 2 E, 3 M, 4 S
  std::optional<int16_t> stop_bits;  // 1 or 2
};

// "8N1", "7e2": data bits 5-8, parity N O E M S, stop bits 1 or 2. False
// and a message naming the bad text otherwise.
bool ParseFrameText(const std::string& text, LineRequest* request, std::string* error);
// False and a message listing the rates when `baud` is none of them.
bool CheckBaud(int64_t baud, std::string* error);

// The keys of the setup dialog that take port `port` (0-based) from its
// PortSettings now to what `request` asks (what it leaves out stays).
std::vector<uint16_t> SetupKeysFor(int16_t port, const LineRequest& request);
