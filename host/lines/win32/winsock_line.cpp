/*
 * Carries a serial line over a TCP connection that restores itself. Open connects and waits for
 * the result; after that no call blocks, and the reconnect advances in small steps from Receive
 * and AddWaits. The state lies in socket_ and connecting_: no socket means lost and waiting for
 * retry_at_ms_, a socket with connecting_ set means a connect in progress, and otherwise the line
 * is up. Received bytes pass through rx_, which Refill loads only when it has been read empty.
 */
#include "host/lines/win32/winsock_line.h"

#include <algorithm>
#include <cstring>

#include "host/base/host_pass.h"
#include "host/base/win32/win32_error.h"
#include "platform/wait_set.h"

namespace {

constexpr int64_t kRetryMs = 1000;
constexpr int kConnectTimeoutMs = 5000;

std::string Name(const std::string& scheme, const std::string& host, uint16_t port) {
  return scheme + ":" + host + ":" + std::to_string(port);
}

// A non-blocking socket with connect() started; INVALID_SOCKET and
// *error on failure.
SOCKET StartConnect(const sockaddr* address, int length, int* error) {
  SOCKET s = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = WSAGetLastError();
    return INVALID_SOCKET;
  }
  // Child processes must not hold the connection open once this program closes it.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  // Set before connect(), so that connect() returns at once with WSAEWOULDBLOCK, which counts as
  // started below.
  ioctlsocket(s, FIONBIO, &on);
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (connect(s, address, length) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
    *error = WSAGetLastError();
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// 1 connected, 0 still connecting, -1 failed (*error says why).
int ConnectState(SOCKET s, int wait_ms, int* error) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // The wait is split into seconds and microseconds: 5000 ms gives 5 s and 0, while 0 ms polls
  // without waiting.
  timeval timeout{wait_ms / 1000, (wait_ms % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &timeout);
  if (n == 0) return 0;
  if (n < 0) {
    *error = WSAGetLastError();
    return -1;
  }
  // Winsock puts a failed connect into the exception set, so this is looked at before the socket
  // counts as connected.
  if (FD_ISSET(s, &failed)) {
    int err = 0;
    int len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    *error = err ? err : WSAECONNREFUSED;
    return -1;
  }
  return 1;
}

}  // namespace

bool StartWinsock(std::string* error) {
  // -1 is not tried, 0 failed, 1 running; the first result holds for the life of the process.
  static int started = -1;
  if (started < 0) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
  }
  if (!started) *error = "Winsock cannot start: " + Win32ErrorText(WSAGetLastError());
  return started == 1;
}

WinsockLine::WinsockLine(std::string scheme, std::string host, uint16_t port,
                         std::function<int64_t()> now_ms)
    : scheme_(std::move(scheme)), host_(std::move(host)), port_(port), now_ms_(std::move(now_ms)) {}

// Tries the found addresses in order until one connects. The limit of kConnectTimeoutMs holds for
// each address, so two silent ones take 10 s before the error comes. The message tells of the last
// address tried.
std::unique_ptr<WinsockLine> WinsockLine::Open(const std::string& host, uint16_t port,
                                               std::function<int64_t()> now_ms, std::string* error,
                                               const std::string& scheme) {
  if (!StartWinsock(error)) return nullptr;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    *error = Name(scheme, host, port) + ": cannot find the host '" + host + "': " + Win32ErrorText(static_cast<DWORD>(rc)) + ".";
    return nullptr;
  }
  // Stands as the reason if the list holds no address to try.
  int err = WSAECONNREFUSED;
  SOCKET s = INVALID_SOCKET;
  sockaddr_storage found{};
  int found_len = 0;
  for (addrinfo* ai = list; ai && s == INVALID_SOCKET; ai = ai->ai_next) {
    s = StartConnect(ai->ai_addr, static_cast<int>(ai->ai_addrlen), &err);
    if (s == INVALID_SOCKET) continue;
    const int state = ConnectState(s, kConnectTimeoutMs, &err);
    if (state != 1) {
      // ConnectState leaves err alone when time runs out, so the timeout is recorded here.
      if (state == 0) err = WSAETIMEDOUT;
      closesocket(s);
      s = INVALID_SOCKET;
    } else {
      // The address that worked is copied because the list is freed below and each reconnect needs
      // it.
      std::memcpy(&found, ai->ai_addr, ai->ai_addrlen);
      found_len = static_cast<int>(ai->ai_addrlen);
    }
  }
  freeaddrinfo(list);
  if (s == INVALID_SOCKET) {
    if (err == WSAECONNREFUSED) {
      *error = Name(scheme, host, port) + ": connection refused. Is the device server (or zarn-sim --tcp " +
               service + ") running there?";
    } else if (err == WSAETIMEDOUT) {
      *error = Name(scheme, host, port) + ": no answer within " + std::to_string(kConnectTimeoutMs / 1000) +
               " s. Check the address and the network.";
    } else {
      *error = Name(scheme, host, port) + ": cannot connect: " + Win32ErrorText(static_cast<DWORD>(err)) + ".";
    }
    return nullptr;
  }
  std::unique_ptr<WinsockLine> line(new WinsockLine(scheme, host, port, std::move(now_ms)));
  // The event must exist before Watch ties the socket to it.
  line->event_ = WSACreateEvent();
  line->socket_ = s;
  line->address_ = found;
  line->address_len_ = found_len;
  line->Watch();
  return line;
}

WinsockLine::~WinsockLine() {
  // The socket goes first, as its network events still refer to the event object.
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
}

// The socket's events set event_, which a halted machine waits on.
void WinsockLine::Watch() {
  WSAEventSelect(socket_, event_, FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT);
}

// Turns a broken connection into the lost state, from either sending or reading. Bytes still
// unread in rx_ belong to the old connection and are dropped. The first new attempt comes kRetryMs
// later, not at once.
void WinsockLine::Lost(const std::string& why) {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  connecting_ = false;
  rx_len_ = rx_pos_ = 0;
  lost_reason_ = why;
  problem_ = name() + " " + why + "; reconnecting";
  retry_at_ms_ = now_ms_() + kRetryMs;
}

void WinsockLine::StartReconnect() {
  if (socket_ != INVALID_SOCKET || now_ms_() < retry_at_ms_) return;
  // Set before the attempt, so attempts start at least a second apart even when one fails
  // immediately.
  retry_at_ms_ = now_ms_() + kRetryMs;
  // The address found at start-up: no name lookup that could stall the
  // program.
  int err = 0;
  socket_ = StartConnect(reinterpret_cast<const sockaddr*>(&address_), address_len_, &err);
  connecting_ = socket_ != INVALID_SOCKET;
  // Each new socket has to be tied to the event again; the tie ended with the old socket.
  if (connecting_) Watch();
}

// Polls the connect in progress without waiting. On failure the retry time set by StartReconnect
// still holds, and problem_ keeps its text, so the user goes on seeing the line as lost.
void WinsockLine::FinishReconnect() {
  int err = 0;
  const int state = ConnectState(socket_, 0, &err);
  if (state == 0) return;
  if (state < 0) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    connecting_ = false;
    return;
  }
  connecting_ = false;
  // Lets the next Receive call recv even within the current host pass, which would otherwise count
  // as already looked at.
  last_read_got_data_ = true;
  lost_reason_.clear();
  problem_.clear();
  // A changed number tells users of connection() that this is a new connection, even if they never
  // saw the line down.
  ++connection_;
}

std::string WinsockLine::name() const { return Name(scheme_, host_, port_); }

// Returns how many bytes were taken. A partial or refused send sets want_write_, which makes
// AddWaits watch for room; a full one clears it.
size_t WinsockLine::Transmit(const uint8_t* data, size_t count) {
  if (socket_ == INVALID_SOCKET || connecting_) return count;  // a lost line swallows what is sent
  const int n = send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
  if (n >= 0) {
    want_write_ = static_cast<size_t>(n) < count;
    return static_cast<size_t>(n);
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    want_write_ = true;
    return 0;
  }
  Lost("lost: " + Win32ErrorText(static_cast<DWORD>(WSAGetLastError())));
  // The bytes are reported as taken, as on a line already lost, so the caller does not offer them
  // again.
  return count;
}

void WinsockLine::Refill() {
  read_pass_ = HostPass();
  const int n = recv(socket_, reinterpret_cast<char*>(rx_), sizeof rx_, 0);
  if (n > 0) {
    rx_len_ = static_cast<size_t>(n);
    rx_pos_ = 0;
    last_read_got_data_ = true;
  } else if (n == 0) {
    Lost("closed by the far end");
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    last_read_got_data_ = false;
  } else {
    Lost("lost: " + Win32ErrorText(static_cast<DWORD>(WSAGetLastError())));
  }
}

// Serves bytes from rx_ first and touches the socket only when none are left. With 100 bytes in
// rx_ and room for 16, it takes seven calls to empty it, six of 16 and one of 4, with a single
// recv.
size_t WinsockLine::Receive(uint8_t* buffer, size_t room) {
  if (rx_pos_ == rx_len_) {
    // After a read that found nothing, further calls in the same host pass return here and cost no
    // system call.
    if (read_pass_ == HostPass() && !last_read_got_data_) return 0;
    if (socket_ == INVALID_SOCKET) {
      read_pass_ = HostPass();
      last_read_got_data_ = false;
      StartReconnect();
      return 0;
    }
    if (connecting_) {
      read_pass_ = HostPass();
      // Comes before FinishReconnect, which sets the flag back to true when the connection is up.
      last_read_got_data_ = false;
      FinishReconnect();
      return 0;
    }
    Refill();
    if (rx_pos_ == rx_len_) return 0;
  }
  const size_t n = std::min(room, rx_len_ - rx_pos_);
  std::memcpy(buffer, rx_ + rx_pos_, n);
  rx_pos_ += n;
  return n;
}

// Registers what should end a halt: the retry time while lost, the event while connecting or idle,
// or the present moment when there is work already. The event is reset before the socket is
// examined; the other way round, bytes arriving between the two would have their signal wiped.
void WinsockLine::AddWaits(WaitSet& waits) {
  if (socket_ == INVALID_SOCKET) StartReconnect();
  if (socket_ == INVALID_SOCKET) {
    waits.WakeAt(retry_at_ms_);
    return;
  }
  // Events that came before now are seen by the reads below; the event
  // then stands for what comes after.
  WSAResetEvent(event_);
  if (connecting_) {
    FinishReconnect();
    if (connecting_) {
      waits.AddHandle(event_);
      return;
    }
    if (socket_ == INVALID_SOCKET) {
      waits.WakeAt(retry_at_ms_);
      return;
    }
  }
  bool wait = false;
  if (want_write_) {
    // FD_WRITE comes once per refused send; one the reset above took is
    // seen here.
    int err = 0;
    // Room to send, or a failure, is there already, so the machine must not sleep; the next
    // Transmit deals with either.
    if (ConnectState(socket_, 0, &err) != 0) {
      waits.WakeAt(now_ms_());
    } else {
      wait = true;
    }
  }
  if (rx_pos_ == rx_len_) {
    // Reading here catches bytes whose event was just reset, and recv also lets Winsock signal
    // FD_READ again for later ones.
    Refill();
    if (socket_ == INVALID_SOCKET) {
      waits.WakeAt(retry_at_ms_);
      return;
    }
    if (rx_pos_ == rx_len_) {
      wait = true;
    } else {
      waits.WakeAt(now_ms_());
    }
  }
  if (wait) waits.AddHandle(event_);
}
