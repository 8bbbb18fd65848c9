/*
 * Copies what a line receives into a session log and gives the log its chances to write: on each
 * send, on each receive that brings something, and before a halt.
 */
#include "host/logs/logged_line.h"

#include "platform/wait_set.h"

size_t LoggedLine::Transmit(const uint8_t* data, size_t count) {
  if (log_.DueMs() >= 0) log_.WriteIfDue(now_ms_());
  return line_.Transmit(data, count);
}

size_t LoggedLine::Receive(uint8_t* buffer, size_t room) {
  const size_t got = line_.Receive(buffer, room);
  const uint64_t dropped = line_.Dropped();
  // A drop can be noticed without new bytes; Append then ignores the empty piece and only the note
  // is logged.
  if (got > 0 || dropped != logged_dropped_) {
    const int64_t now = now_ms_();
    log_.Append(buffer, got, now);
    // The gap lies right after the bytes of the Receive that passed it.
    if (dropped != logged_dropped_) log_.NoteLost(dropped - logged_dropped_, now);
    logged_dropped_ = dropped;
    log_.WriteIfDue(now);
  }
  return got;
}

void LoggedLine::AddWaits(WaitSet& waits) {
  line_.AddWaits(waits);
  if (log_.DueMs() < 0) return;
  log_.WriteIfDue(now_ms_());
  // Asked again after the write, which may have emptied the log's buffer or set a later time.
  if (log_.DueMs() >= 0) waits.WakeAt(log_.DueMs());
}
