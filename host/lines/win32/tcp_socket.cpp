/*
 * Runs one non-blocking TCP connection over Winsock: a connect is started, polled until it
 * settles, and bytes then move without blocking the caller. Start must have succeeded before
 * Lookup or StartConnect can work. One event object serves each socket the object opens in turn,
 * and a halted machine waits on it. Before such a wait BeginWait takes the events recorded so far
 * and says whether to read first; WaitFor then adds the event or asks for an immediate wake.
 */
#include "host/lines/tcp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "host/base/win32/win32_error.h"
#include "platform/wait_set.h"

// Address keeps a raw sockaddr in its bytes, so they must hold the largest one Winsock can return.
static_assert(sizeof(sockaddr_storage) <= sizeof(TcpSocket::Address::bytes));
// The socket is stored as an intptr_t, which must carry a SOCKET, INVALID_SOCKET included, without
// loss.
static_assert(sizeof(SOCKET) == sizeof(intptr_t));

namespace {

SOCKET Native(intptr_t s) { return static_cast<SOCKET>(s); }

// Refused and timed out are told by kind alone with an empty text; other errors carry the system's
// own text.
TcpSocket::Fault FaultOf(int err) {
  if (err == WSAECONNREFUSED) return {TcpSocket::Fault::Kind::kRefused, {}};
  if (err == WSAETIMEDOUT) return {TcpSocket::Fault::Kind::kTimedOut, {}};
  return {TcpSocket::Fault::Kind::kOther, Win32ErrorText(static_cast<DWORD>(err))};
}

}  // namespace

TcpSocket::TcpSocket() : socket_(static_cast<intptr_t>(INVALID_SOCKET)), event_(WSACreateEvent()) {}

TcpSocket::~TcpSocket() {
  Close();
  if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
}

// -1 means not tried yet, 0 failed, 1 running. The first outcome is kept, so later calls do not
// start Winsock again.
bool TcpSocket::Start(std::string* error) {
  static int started = -1;
  if (started < 0) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
  }
  if (!started) *error = "Winsock cannot start: " + Win32ErrorText(WSAGetLastError());
  return started == 1;
}

bool TcpSocket::Lookup(const std::string& host, uint16_t port, std::vector<Address>* found,
                       std::string* why) {
  // The zeroed family lets both IPv4 and IPv6 addresses through.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); rc != 0) {
    *why = Win32ErrorText(static_cast<DWORD>(rc));
    return false;
  }
  Collect(list, found);
  freeaddrinfo(list);
  return true;
}

bool TcpSocket::open() const { return Native(socket_) != INVALID_SOCKET; }

// An earlier socket is closed first. True means only that the connect is under way; ConnectState
// tells how it ended. On failure socket_ stays invalid.
bool TcpSocket::StartConnect(const Address& address, Fault* fault) {
  Close();
  const auto* peer = reinterpret_cast<const sockaddr*>(address.bytes);
  SOCKET s = socket(peer->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *fault = FaultOf(WSAGetLastError());
    return false;
  }
  // A child process that inherited the handle would keep the connection open after Close.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  // This must come before connect(), which would otherwise block until the far end answers.
  ioctlsocket(s, FIONBIO, &on);
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (connect(s, peer, address.length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    *fault = FaultOf(WSAGetLastError());
    closesocket(s);
    return false;
  }
  socket_ = static_cast<intptr_t>(s);
  // The socket's events set event_, which a halted machine waits on.
  WSAEventSelect(s, event_, FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT);
  return true;
}

// Returns 1 when the socket is writable, 0 when nothing is settled within wait_ms, -1 with *fault
// on failure. On a connected socket it doubles as the test for room to send.
int TcpSocket::ConnectState(int wait_ms, Fault* fault) {
  const SOCKET s = Native(socket_);
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // 1500 ms becomes 1 s and 500000 microseconds; 0 only polls.
  timeval timeout{wait_ms / 1000, (wait_ms % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &timeout);
  if (n == 0) return 0;
  if (n < 0) {
    *fault = FaultOf(WSAGetLastError());
    return -1;
  }
  // Winsock reports a failed connect in the exception set, not as writable.
  if (FD_ISSET(s, &failed)) {
    int err = 0;
    int len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    *fault = FaultOf(err ? err : WSAECONNREFUSED);
    return -1;
  }
  return 1;
}

void TcpSocket::Close() {
  if (open()) closesocket(Native(socket_));
  socket_ = static_cast<intptr_t>(INVALID_SOCKET);
}

// May take fewer bytes than offered; 0 means the socket has no room now, and the caller keeps the
// rest.
ptrdiff_t TcpSocket::Send(const uint8_t* data, size_t count, std::string* why) {
  const int n = send(Native(socket_), reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
  if (n >= 0) return n;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  *why = Win32ErrorText(static_cast<DWORD>(WSAGetLastError()));
  return kFailed;
}

ptrdiff_t TcpSocket::Receive(uint8_t* into, size_t room, std::string* why) {
  const int n = recv(Native(socket_), reinterpret_cast<char*>(into), static_cast<int>(room), 0);
  if (n > 0) return n;
  // A zero from recv is the far end's orderly close, kept apart from the 0 returned when no bytes
  // are there yet.
  if (n == 0) return kClosed;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  *why = Win32ErrorText(static_cast<DWORD>(WSAGetLastError()));
  return kFailed;
}

// The events recorded so far are taken (and the event reset); the event
// then stands for what comes after. FD_READ is recorded once until the
// next recv, so bytes that came since are read before the wait.
bool TcpSocket::BeginWait() {
  WSANETWORKEVENTS events{};
  // This call clears the record and resets event_ in one step, so no event can slip in between and
  // be lost.
  if (WSAEnumNetworkEvents(Native(socket_), event_, &events) != 0) {
    WSAResetEvent(event_);
    return true;  // look, to be safe
  }
  return (events.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
}

void TcpSocket::WaitForConnect(WaitSet& waits) const { waits.AddHandle(event_); }

void TcpSocket::WaitFor(WaitSet& waits, bool input, bool output, int64_t now_ms) {
  bool wait = input;
  if (output) {
    // FD_WRITE comes once per refused send; one that BeginWait took is
    // seen here.
    Fault fault;
    // Writable or failed both end the wait at once; the next Send finds out which.
    if (ConnectState(0, &fault) != 0) {
      waits.WakeAt(now_ms);
    } else {
      wait = true;
    }
  }
  if (wait) waits.AddHandle(event_);
}

// The outcome is dropped here, since the next Send reports a failure itself.
void TcpSocket::WaitToWrite(int ms) {
  Fault fault;
  ConnectState(ms, &fault);
}
