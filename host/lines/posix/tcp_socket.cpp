/*
 * The plain socket steps under a TCP line, each reporting its failure as a value instead of acting
 * on it. Lookup gives addresses, StartConnect begins with one of them, ConnectState tells how that
 * went, and then Send, Receive and the wait calls may be used. The only state is socket_, below 0
 * when there is none. A failure does not close the socket: the owner calls Close, or StartConnect,
 * which closes first.
 */
#include "host/lines/tcp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/wait_set.h"

// An address of any family fits into Address::bytes, so the cast in StartConnect never reads past
// it.
static_assert(sizeof(sockaddr_storage) <= sizeof(TcpSocket::Address::bytes));

namespace {

// Refused and timed out are told by their kind alone; only kOther carries a text.
TcpSocket::Fault FaultOf(int err) {
  if (err == ECONNREFUSED) return {TcpSocket::Fault::Kind::kRefused, {}};
  if (err == ETIMEDOUT) return {TcpSocket::Fault::Kind::kTimedOut, {}};
  return {TcpSocket::Fault::Kind::kOther, std::strerror(err)};
}

int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

bool TcpSocket::Start(std::string* /*error*/) { return true; }

bool TcpSocket::Lookup(const std::string& host, uint16_t port, std::vector<Address>* found,
                       std::string* why) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    *why = gai_strerror(rc);
    return false;
  }
  // Collect has to run before freeaddrinfo, which ends the list.
  Collect(list, found);
  freeaddrinfo(list);
  return true;
}

bool TcpSocket::open() const { return socket_ >= 0; }

// True means under way, not connected; ConnectState gives the result. socket_ is set only on
// success, so after a failure open() is false.
bool TcpSocket::StartConnect(const Address& address, Fault* fault) {
  Close();
  const auto* peer = reinterpret_cast<const sockaddr*>(address.bytes);
  const int fd = socket(peer->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *fault = FaultOf(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, peer, static_cast<socklen_t>(address.length)) != 0 && errno != EINPROGRESS) {
    *fault = FaultOf(errno);
    close(fd);
    return false;
  }
  socket_ = fd;
  return true;
}

// Returns 1 when connected, 0 when still pending after wait_ms, and -1 with *fault filled in.
int TcpSocket::ConnectState(int wait_ms, Fault* fault) {
  const int fd = static_cast<int>(socket_);
  pollfd p{fd, POLLOUT, 0};
  const int n = poll(&p, 1, wait_ms);
  if (n == 0) return 0;
  const int err = n < 0 ? errno : SocketError(fd);
  if (err != 0) {
    *fault = FaultOf(err);
    return -1;
  }
  return 1;
}

void TcpSocket::Close() {
  if (socket_ >= 0) close(static_cast<int>(socket_));
  socket_ = -1;
}

ptrdiff_t TcpSocket::Send(const uint8_t* data, size_t count, std::string* why) {
  const ssize_t n = send(static_cast<int>(socket_), data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EINTR) return 0;
  *why = std::strerror(errno);
  return kFailed;
}

// Returns the bytes read, 0 when nothing is there yet, kClosed when the far end has closed, or
// kFailed with *why. room must not be 0: recv would then return 0, which reads as closed.
ptrdiff_t TcpSocket::Receive(uint8_t* into, size_t room, std::string* why) {
  const ssize_t n = recv(static_cast<int>(socket_), into, room, MSG_DONTWAIT);
  if (n > 0) return n;
  if (n == 0) return kClosed;
  if (errno == EAGAIN || errno == EINTR) return 0;
  *why = std::strerror(errno);
  return kFailed;
}

bool TcpSocket::BeginWait() { return false; }

void TcpSocket::WaitForConnect(WaitSet& waits) const { waits.AddFd(static_cast<int>(socket_), POLLOUT); }

void TcpSocket::WaitFor(WaitSet& waits, bool input, bool output, int64_t /*now_ms*/) {
  const short events = static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0));
  if (events) waits.AddFd(static_cast<int>(socket_), events);
}

// Returns alike on room, error or timeout; the next Send shows which it was.
void TcpSocket::WaitToWrite(int ms) {
  pollfd p{static_cast<int>(socket_), POLLOUT, 0};
  poll(&p, 1, ms);
}
