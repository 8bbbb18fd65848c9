/*
 * Adds to the shared features what this host can show or do: history rows above the screen,
 * markers, BREAK and the modem line keys. The constructor only registers callbacks, which the host
 * runs later; they hold the host, the machine and this object by reference, so these must live as
 * long as the callbacks can run.
 */
#include "app/posix/host_features.h"

#include "app/break_command.h"
#include "app/modem_command.h"

// The base attaches its alert lines before script_ is built, so the script's taps wrap them.
HostFeatures::HostFeatures(const CommandLine& command, TerminalHost& host, Machine& machine)
    : TerminalFeatures(command, host, machine), script_(command, host, machine) {
  if (command.scrollback > 0) {
    host.ShowHistoryAbove([this](const ScreenImage& image, int k, uint16_t* cells, int64_t* time_ms) {
      return view_.IsOpen() ? view_.LineAbove(k, cells, time_ms) : NewestHistoryAbove(history_, image, k, cells, time_ms);
    });
  }
  host.Commands().Register(HostCommand::kBreak, [&host, &machine] {
    BreakNotice notice = SendBreakCommand(machine, ActivePort);
    host.Notify(std::move(notice.marker), std::move(notice.status));
  });
  host.AddMarkerSource([&machine] { return StartPortMark(machine); });
  host.AddMarkerSource([this] { return LogAndShareMarker(); });
  const int pulse_ms = command.pulse_ms;
  const struct {
    HostCommand command;
    ModemLine line;
    int pulse_ms;
  } modem_keys[] = {{HostCommand::kDtr, ModemLine::kDtr, 0},
                    {HostCommand::kRts, ModemLine::kRts, 0},
                    {HostCommand::kDtrPulse, ModemLine::kDtr, pulse_ms},
                    {HostCommand::kRtsPulse, ModemLine::kRts, pulse_ms}};
  for (const auto& k : modem_keys) {
    // k is copied because the table is gone once the constructor returns.
    host.Commands().Register(k.command, [&host, &machine, k] {
      BreakNotice notice = ModemLineCommand(machine, ActivePort, k.line, k.pulse_ms);
      host.Notify(std::move(notice.marker), std::move(notice.status));
    });
  }
}
