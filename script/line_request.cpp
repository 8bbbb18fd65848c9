/*
 * Checks the line settings a script asks for and converts them into keystrokes for the setup
 * dialog. ParseFrameText and CheckBaud refuse bad values with a message, while SetupKeysFor
 * compares a request with the port's PortSettings and counts the presses that move each dialog
 * field from its present index to the wanted one. The counts start from the settings at the time
 * of the call, so they fit only while those settings stay unchanged.
 */
#include "script/line_request.h"

#include <cctype>
#include <cstring>

#include "serial/port_driver.h"
#include "session/keys.h"

namespace {

constexpr uint16_t kNextEntryKey = 0x5100;  // PgDn
constexpr int16_t kParityLast = 4;

template <typename T, int N>
int16_t IndexOf(const T (&table)[N], T value) {
  for (int i = 0; i < N; ++i) {
    if (table[i] == value) return static_cast<int16_t>(i);
  }
  return -1;
}

// Presses of the next-entry key that take `from` to `to` in a field whose
// values wrap after `last`; a value out of range steps to 0 first.
int Presses(int16_t from, int16_t to, int16_t last) {
  int presses = 0;
  if (from < 0 || from > last) {
    from = 0;
    presses = 1;
  }
  // Adding last + 1 before the remainder keeps a backward move positive, since the key only steps
  // forward. With last = 4, going from 3 to 1 takes (1 - 3 + 5) % 5 = 3 presses, through 4 and 0.
  // A start of -1 going to 2 costs 1 + 2 = 3.
  return presses + (to - from + last + 1) % (last + 1);
}

}  // namespace

bool ParseFrameText(const std::string& text, LineRequest* request, std::string* error) {
  static constexpr char kParities[] = "NOEMS";
  const bool shape = text.size() == 3 && text[0] >= '5' && text[0] <= '8' &&
                     (text[2] == '1' || text[2] == '2');
  const char parity = shape ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))) : 0;
  // strchr also matches the terminating zero, so a parity of 0, from a bad shape or a NUL byte,
  // must not reach it.
  const char* at = parity != 0 ? std::strchr(kParities, parity) : nullptr;
  if (at == nullptr) {
    *error = "frame '" + text +
             "' is not a frame; give data bits 5-8, parity N, O, E, M or S and stop bits 1 or 2, "
             "for example \"8N1\" or \"7E2\"";
    return false;
  }
  request->data_bits = static_cast<int16_t>(text[0] - '0');
  request->parity = static_cast<int16_t>(at - kParities);
  request->stop_bits = static_cast<int16_t>(text[2] - '0');
  return true;
}

bool CheckBaud(int64_t baud, std::string* error) {
  for (int i = 0; i <= BaudLastIndex; ++i) {
    if (BaudRates[i] == baud) return true;
  }
  std::string list;
  for (int i = 0; i <= BaudLastIndex; ++i) {
    if (i > 0) list += i == BaudLastIndex ? " or " : ", ";
    list += std::to_string(BaudRates[i]);
  }
  *error = "baud " + std::to_string(baud) + " is not a rate of the serial driver; give " + list;
  return false;
}

std::vector<uint16_t> SetupKeysFor(int16_t port, const LineRequest& r) {
  const int16_t now[4] = {PortSettings.BaudIndex[port], PortSettings.ParityIndex[port],
                          PortSettings.DataBitsIndex[port], PortSettings.StopBitsIndex[port]};
  const int16_t last[4] = {BaudLastIndex, kParityLast, 3, 1};
  int16_t want[4] = {now[0], now[1], now[2], now[3]};
  if (r.baud) want[0] = IndexOf(BaudRates, *r.baud);
  if (r.parity) want[1] = *r.parity;
  if (r.data_bits) want[2] = IndexOf(DataBitsValues, *r.data_bits);
  if (r.stop_bits) want[3] = IndexOf(StopBitsValues, *r.stop_bits);
  std::vector<uint16_t> keys{key::kAltC};
  // Baud, parity, data bits, stop bits: each field stepped to its value and
  // accepted with CR; the CR on the last field applies them all.
  for (int field = 0; field < 4; ++field) {
    auto valid = [&](int16_t index) { return index >= 0 && index <= last[field]; };
    // A wanted index outside the field's range, such as IndexOf's -1, falls back to the current
    // setting, and to entry 0 if that is out of range too.
    const int16_t target = valid(want[field]) ? want[field] : valid(now[field]) ? now[field] : 0;
    keys.insert(keys.end(), static_cast<size_t>(Presses(now[field], target, last[field])), kNextEntryKey);
    keys.push_back(key::kCr);
  }
  return keys;
}
