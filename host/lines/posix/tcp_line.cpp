/*
 * Carries a raw byte line over one TCP connection and brings it back when it drops. Open does the
 * only name lookup and a connect that waits, and keeps the address that answered. After that
 * nothing here waits: Transmit and Receive work on the socket, Lost closes it and sets the time of
 * the next try, and Receive and AddWaits drive StartReconnect and FinishReconnect. fd_ below 0
 * means lost, fd_ with connecting_ means under way, fd_ without it means up. A lost line comes
 * back only while one of those two is being called.
 */
#include "host/lines/posix/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/host_pass.h"
#include "platform/wait_set.h"

namespace {

constexpr int64_t kRetryMs = 1000;
constexpr int kConnectTimeoutMs = 5000;

std::string Name(const std::string& scheme, const std::string& host, uint16_t port) {
  return scheme + ":" + host + ":" + std::to_string(port);
}

// A non-blocking socket with connect() started; -1 and errno on failure.
int StartConnect(const addrinfo* ai) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int one = 1;
  // Small writes go out at once instead of being held back to fill a packet. The result is not
  // checked, as the line works without it, only slower.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
    // close() may overwrite errno, which the callers read for the reason.
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The outcome of a connect that has ended, 0 when it went through. Reading SO_ERROR also clears
// it, so ask once per attempt.
int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

TcpLine::TcpLine(std::string scheme, std::string host, uint16_t port,
                 std::function<int64_t()> now_ms)
    : scheme_(std::move(scheme)), host_(std::move(host)), port_(port), now_ms_(std::move(now_ms)) {}

// Tries the addresses in the order of the lookup, each for up to 5 s, so three silent addresses
// can hold the program for 15 s. When all fail, the message gives the reason of the last one
// tried.
std::unique_ptr<TcpLine> TcpLine::Open(const std::string& host, uint16_t port,
                                       std::function<int64_t()> now_ms, std::string* error,
                                       const std::string& scheme) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    *error = Name(scheme, host, port) + ": cannot find the host '" + host + "': " + gai_strerror(rc) + ".";
    return nullptr;
  }
  int err = ECONNREFUSED;
  int fd = -1;
  sockaddr_storage found{};
  socklen_t found_len = 0;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = StartConnect(ai);
    if (fd < 0) {
      err = errno;
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int n = poll(&p, 1, kConnectTimeoutMs);
    // POLLOUT comes for a failed connect as well as a good one; SO_ERROR tells which.
    err = n == 0 ? ETIMEDOUT : n < 0 ? errno : SocketError(fd);
    if (err != 0) {
      close(fd);
      fd = -1;
    } else {
      // Copied before freeaddrinfo ends the list; StartReconnect dials this address again.
      std::memcpy(&found, ai->ai_addr, ai->ai_addrlen);
      found_len = ai->ai_addrlen;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) {
    if (err == ECONNREFUSED) {
      *error = Name(scheme, host, port) + ": connection refused. Is the device server (or zarn-sim --tcp " +
               service + ") running there?";
    } else if (err == ETIMEDOUT) {
      *error = Name(scheme, host, port) + ": no answer within " + std::to_string(kConnectTimeoutMs / 1000) +
               " s. Check the address and the network.";
    } else {
      *error = Name(scheme, host, port) + ": cannot connect: " + std::strerror(err) + ".";
    }
    return nullptr;
  }
  std::unique_ptr<TcpLine> line(new TcpLine(scheme, host, port, std::move(now_ms)));
  line->fd_ = fd;
  line->address_ = found;
  line->address_len_ = found_len;
  return line;
}

TcpLine::~TcpLine() {
  if (fd_ >= 0) close(fd_);
}

std::string TcpLine::name() const { return Name(scheme_, host_, port_); }

bool TcpLine::SendBreak(std::string* why) {
  *why = name() + " is raw TCP and cannot carry a BREAK (an rfc2217: line can)";
  return false;
}

std::string TcpLine::Problem() const {
  if (lost_reason_.empty()) return {};
  return name() + " " + lost_reason_ + "; reconnecting";
}

void TcpLine::Lost(const std::string& why) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  connecting_ = false;
  // Unread bytes are dropped and the buffer counts as used up, so Receive turns to reconnecting.
  rx_len_ = rx_pos_ = 0;
  lost_reason_ = why;
  retry_at_ms_ = now_ms_() + kRetryMs;
}

void TcpLine::StartReconnect() {
  if (fd_ >= 0 || now_ms_() < retry_at_ms_) return;
  // Set before the attempt, so tries stay apart even when StartConnect fails at once: lost at
  // 5000, the first try comes from 6000 on and the next not before 7000.
  retry_at_ms_ = now_ms_() + kRetryMs;
  // The address found at start-up: no name lookup that could stall the
  // program.
  addrinfo ai{};
  ai.ai_family = address_.ss_family;
  ai.ai_socktype = SOCK_STREAM;
  ai.ai_addr = reinterpret_cast<sockaddr*>(&address_);
  ai.ai_addrlen = address_len_;
  fd_ = StartConnect(&ai);
  connecting_ = fd_ >= 0;
}

// Looks without waiting; a connect still pending changes nothing. A failed one keeps lost_reason_,
// so Problem goes on naming the first cause, and the retry time that StartReconnect set.
void TcpLine::FinishReconnect() {
  pollfd p{fd_, POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (SocketError(fd_) != 0) {
    close(fd_);
    fd_ = -1;
    connecting_ = false;
    return;
  }
  connecting_ = false;
  // Receive has just set this to false; true lets it read from the new connection in the same
  // pass.
  last_read_got_data_ = true;
  lost_reason_.clear();
  ++connection_;
}

size_t TcpLine::Transmit(const uint8_t* data, size_t count) {
  if (fd_ < 0 || connecting_) return count;  // a lost line swallows what is sent
  ssize_t n = send(fd_, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) {
    // A short send leaves the rest with the caller; AddWaits then asks for POLLOUT.
    want_write_ = static_cast<size_t>(n) < count;
    return static_cast<size_t>(n);
  }
  if (errno == EAGAIN || errno == EINTR) {
    want_write_ = true;
    return 0;
  }
  Lost(std::string("lost: ") + std::strerror(errno));
  return count;
}

// Needs a connected socket and a used-up buffer, because it fills rx_ from the start again.
void TcpLine::Refill() {
  read_pass_ = HostPass();
  ssize_t n = recv(fd_, rx_, sizeof rx_, MSG_DONTWAIT);
  if (n > 0) {
    rx_len_ = static_cast<size_t>(n);
    rx_pos_ = 0;
    last_read_got_data_ = true;
  } else if (n == 0) {
    Lost("closed by the far end");
  } else if (errno == EAGAIN || errno == EINTR) {
    last_read_got_data_ = false;
  } else {
    Lost(std::string("lost: ") + std::strerror(errno));
  }
}

size_t TcpLine::Receive(uint8_t* buffer, size_t room) {
  if (rx_pos_ == rx_len_) {
    // After an empty read, further calls in the same pass return at once without another system
    // call.
    if (read_pass_ == HostPass() && !last_read_got_data_) return 0;
    if (fd_ < 0) {
      read_pass_ = HostPass();
      last_read_got_data_ = false;
      StartReconnect();
      return 0;
    }
    if (connecting_) {
      read_pass_ = HostPass();
      last_read_got_data_ = false;
      FinishReconnect();
      return 0;
    }
    Refill();
    if (rx_pos_ == rx_len_) return 0;
  }
  // With 100 bytes held and room for 64, two calls give 64 and 36, and the third reads the socket
  // again.
  size_t n = std::min(room, rx_len_ - rx_pos_);
  std::memcpy(buffer, rx_ + rx_pos_, n);
  rx_pos_ += n;
  return n;
}

void TcpLine::AddWaits(WaitSet& waits) {
  if (fd_ < 0) StartReconnect();
  if (fd_ < 0) {
    waits.WakeAt(retry_at_ms_);
    return;
  }
  if (connecting_) {
    FinishReconnect();
    if (connecting_) {
      waits.AddFd(fd_, POLLOUT);
      return;
    }
    if (fd_ < 0) {
      waits.WakeAt(retry_at_ms_);
      return;
    }
  }
  short events = 0;
  if (rx_pos_ == rx_len_) {
    Refill();
    if (fd_ < 0) {
      waits.WakeAt(retry_at_ms_);
      return;
    }
    if (rx_pos_ == rx_len_) {
      events |= POLLIN;
    } else {
      // These bytes have already left the socket, so waiting for POLLIN would not report them;
      // wake at once instead.
      waits.WakeAt(now_ms_());
    }
  }
  if (want_write_) events |= POLLOUT;
  if (events) waits.AddFd(fd_, events);
}
