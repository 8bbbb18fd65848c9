/*
 * Turns a line spec into an open serial line: its kind picks the opener, which leaves any reason
 * for failure in a local string, and the end of the function prefixes that with the port's name.
 */
#include "factory/line_factory.h"

#include "factory/device_lines.h"
#include "host/lines/rfc2217_line.h"
#include "host/lines/tcp_line.h"
#include "sim/sim_line.h"

std::unique_ptr<SerialLine> OpenLine(int index, const LineSpec& spec,
                                     std::function<int64_t()> now_ms, std::string* error) {
  // Cleared first, so null with an empty message means the spec asked for no line; a failed open
  // returns null with a message.
  error->clear();
  std::string why;
  std::unique_ptr<SerialLine> line;
  switch (spec.kind) {
    case LineSpec::Kind::kNone:
      return nullptr;
    case LineSpec::Kind::kTty:
      line = OpenDeviceLine(spec.path, std::move(now_ms), &why, spec.rs485);
      break;
    case LineSpec::Kind::kUsb:
      line = OpenUsbLine(spec.usb, spec.text, std::move(now_ms), &why, spec.rs485);
      break;
    case LineSpec::Kind::kTcp:
      line = TcpLine::Open(spec.host, spec.port, std::move(now_ms), &why);
      break;
    case LineSpec::Kind::kRfc2217:
      // The clock is copied, not moved, because both calls need it and their arguments have no
      // fixed evaluation order.
      line = Rfc2217Line::Over(TcpLine::Open(spec.host, spec.port, now_ms, &why, "rfc2217"), now_ms);
      break;
    case LineSpec::Kind::kSim:
    case LineSpec::Kind::kQuel: {
      SimOptions options;
      if (spec.kind == LineSpec::Kind::kSim) options.disk = spec.path;
      // Like a real line unless asked otherwise: the rate on the status line
      // means what it says.
      options.paced = !spec.instant;
      line = MakeSimLine(spec.kind == LineSpec::Kind::kSim ? SimDevice::kController : SimDevice::kQuel,
                         options, std::move(now_ms));
      if (!line) why = spec.text + ": the simulator could not start";
      break;
    }
  }
  // The index counts from 0, so index 1 is reported as COM2.
  if (!line) *error = "COM" + std::to_string(index + 1) + ": " + why;
  return line;
}
