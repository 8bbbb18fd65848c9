/*
 * Keeps the receive buffer and the loss state that a device or connection line builds on. The
 * three loss calls word a notice and pass it to Lose, which also sets the time of the next try;
 * RetryDue and WaitForRetry then work from that time, where a negative value means no more tries.
 */
#include "host/lines/host_line.h"

#include <algorithm>
#include <cstring>

#include "platform/wait_set.h"

HostLine::HostLine(std::function<int64_t()> now_ms, size_t read_size, size_t bound)
    : now_ms_(std::move(now_ms)), read_size_(read_size), rx_(std::max(bound, read_size)) {}

uint8_t* HostLine::BufferSpace() {
  size_t length = 0;
  return rx_.Space(read_size_, &length);
}

size_t HostLine::BufferSize() {
  size_t length = 0;
  rx_.Space(read_size_, &length);
  return length;
}

std::string HostLine::DropNotice(const std::string& name) const {
  if (rx_.Dropped() == 0) return {};
  // The bound is shown in whole MiB: 1048576 >> 20 is 1.
  return std::to_string(rx_.Dropped()) + " received bytes lost: " + name + " sent more than " +
         std::to_string(rx_.bound() >> 20) + " MiB while the program was not reading, and it has no flow control";
}

void HostLine::DeviceLost(const std::string& name, const std::string& words) {
  Lose(name + (words.empty() ? std::string(" unplugged") : ": " + words) + "; waiting for it to return", true);
}

void HostLine::ConnectionLost(const std::string& name, const std::string& why) {
  Lose(name + " " + why + "; reconnecting", true);
}

void HostLine::LostForGood(std::string problem) { Lose(std::move(problem), false); }

void HostLine::Lose(std::string problem, bool comes_back) {
  problem_ = std::move(problem);
  retry_at_ms_ = comes_back ? now_ms_() + kRetryMs : -1;
}

bool HostLine::RetryDue() {
  if (retry_at_ms_ < 0) return false;
  const int64_t now = now_ms_();
  if (now < retry_at_ms_) return false;
  // Counted from now, not from the missed time, so a late call brings no burst of tries: due at
  // 6000 but asked at 6300, the next is due at 7300.
  retry_at_ms_ = now + kRetryMs;
  return true;
}

void HostLine::WaitForRetry(WaitSet& waits) const {
  if (retry_at_ms_ >= 0) waits.WakeAt(retry_at_ms_);
}
