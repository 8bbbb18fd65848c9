#include "host/lines/host_line.h"

#include <algorithm>
#include <cstring>

#include "platform/wait_set.h"

HostLine::HostLine(std::function<int64_t()> now_ms, size_t buffer_size)
    : now_ms_(std::move(now_ms)), rx_(buffer_size) {}

void HostLine::Filled(size_t count) {
  rx_len_ = count;
  rx_pos_ = 0;
}

size_t HostLine::Take(uint8_t* buffer, size_t room) {
  const size_t n = std::min(room, rx_len_ - rx_pos_);
  std::memcpy(buffer, rx_.data() + rx_pos_, n);
  rx_pos_ += n;
  return n;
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
  retry_at_ms_ = now + kRetryMs;
  return true;
}

void HostLine::WaitForRetry(WaitSet& waits) const {
  if (retry_at_ms_ >= 0) waits.WakeAt(retry_at_ms_);
}
