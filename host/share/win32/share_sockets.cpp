/*
 * Implements the share's sockets on Winsock: listeners for Unix and TCP addresses, accepted
 * connections, non-blocking transfer, polling and a waker. ListenForClients starts Winsock and
 * builds a bound listener, and AcceptClient makes connections that borrow its event object. Two
 * kinds of waiting meet here: AddSocketWaits ties sockets to that event for a wait on handles,
 * while WaitToSend polls sockets and a loopback datagram socket that Wake writes to. Failures to
 * listen come back as null with a text; sends and receives give 0 for would-block and -1 for a
 * lost client.
 */
#include "host/share/share_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <afunix.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>

#include "host/base/win32/win32_error.h"
#include "platform/wait_set.h"

// A Winsock socket. A listener owns the event object that its own and its
// connections' network events set (one handle for the whole share in a
// halted machine's wait); a listening Unix socket also its file.
class ShareSocket {
 public:
  ShareSocket(SOCKET s, WSAEVENT event, bool owns_event) : socket_(s), event_(event), owns_event_(owns_event) {}
  // Only the listener closes the event, which its connections borrow, so it has to outlive them. A
  // path is set once bind made the file; closing the socket doesn't remove that file, so it is
  // deleted here.
  ~ShareSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (owns_event_ && event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  ShareSocket(const ShareSocket&) = delete;
  ShareSocket& operator=(const ShareSocket&) = delete;

  SOCKET socket() const { return socket_; }
  WSAEVENT event() const { return event_; }
  bool listening() const { return owns_event_; }
  void Made(std::wstring path) { path_ = std::move(path); }

 private:
  SOCKET socket_;
  WSAEVENT event_;
  bool owns_event_;
  std::wstring path_;
};

void ShareSocketClose::operator()(ShareSocket* socket) const { delete socket; }

namespace {

// The outcome is kept in `started`: -1 not tried, 0 failed, 1 started. Later calls reuse it
// instead of starting Winsock again.
bool StartSockets(std::string* error) {
  static int started = -1;
  if (started < 0) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
  }
  if (!started) *error = "Winsock cannot start: " + Win32ErrorText(static_cast<DWORD>(WSAGetLastError()));
  return started == 1;
}

std::string SocketError() { return Win32ErrorText(static_cast<DWORD>(WSAGetLastError())); }

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// A socket of the share's own: not inherited by programs started later,
// non-blocking.
SOCKET NewSocket(int family) {
  SOCKET s = socket(family, SOCK_STREAM, family == AF_UNIX ? 0 : IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return s;
}

// Takes over the socket: it is closed here on failure and by the returned object otherwise, so
// callers must not close it themselves.
ShareSocketPtr Listener(SOCKET s, std::string* error, const std::string& where) {
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    *error = where + ": cannot make an event object: " + SocketError();
    closesocket(s);
    return nullptr;
  }
  return ShareSocketPtr(new ShareSocket(s, event, true));
}

sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and one byte is held back, so the path always ends in a null: of
  // 108 bytes at most 107 are filled.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

bool IsSocketFile(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  // Windows marks a Unix socket file as a reparse point; dwReserved0 holds the tag only when that
  // attribute is set, so it is tested first.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && found.dwReserved0 == IO_REPARSE_TAG_AF_UNIX;
}

// Clears the way for a new socket at the path: nothing there, or a socket
// nobody listens on (removed). False and why when something else is there.
bool ClearSocketPath(const ShareAddress& a, const std::wstring& path, const sockaddr_un& address,
                     std::string* error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    // Only a missing file clears the way; a missing folder gives another error and is reported,
    // since bind could not make the file there either.
    if (err == ERROR_FILE_NOT_FOUND) return true;
    *error = a.Where() + ": cannot look at the path: " + Win32ErrorText(err);
    return false;
  }
  if (!IsSocketFile(path)) {
    *error = a.Where() + ": something other than a socket is there (" +
             ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? "a folder" : "a file") +
             "); Zovur replaces only a socket left by a Zovur that was killed. Give a path that does "
             "not exist yet";
    return false;
  }
  // A connect tells a live socket from a leftover one: it succeeds only while someone listens. The
  // probe is closed either way, before the file is deleted.
  SOCKET probe = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool listens = probe != INVALID_SOCKET &&
                       connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (probe != INVALID_SOCKET) closesocket(probe);
  if (listens) {
    *error = a.Where() + ": another program (another Zovur?) listens there; give another path";
    return false;
  }
  if (!DeleteFileW(path.c_str())) {
    *error = a.Where() + ": cannot replace the old socket there: " + Win32ErrorText(GetLastError());
    return false;
  }
  return true;
}

// Only the file's owner may open it (and so connect), as mode 0600 does.
bool KeepToOwner(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // The protected flag keeps the folder's inherited entries from being added to the owner's single
  // entry. `present` is checked because setting a missing DACL would open the file to everyone.
  bool kept = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
              SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr) == ERROR_SUCCESS;
  // dacl points into descriptor, so this comes after its last use.
  LocalFree(descriptor);
  return kept;
}

ShareSocketPtr ListenUnix(const ShareAddress& a, std::string* error) {
  SOCKET s = NewSocket(AF_UNIX);
  if (s == INVALID_SOCKET) {
    *error = a.Where() + (WSAGetLastError() == WSAEAFNOSUPPORT
                              ? ": this Windows has no Unix sockets (Windows 10 from version 1803 has them); "
                                "give tcp:PORT"
                              : ": cannot make a socket: " + SocketError());
    return nullptr;
  }
  ShareSocketPtr socket = Listener(s, error, a.Where());
  if (!socket) return nullptr;
  const std::wstring path = Wide(a.path);
  const sockaddr_un address = UnixAddress(a.path);
  if (!ClearSocketPath(a, path, address, error)) return nullptr;
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = a.Where() + ": cannot make the socket there: " + SocketError();
    return nullptr;
  }
  // Set only after bind succeeded, so a failed start doesn't delete a file that it did not make.
  socket->Made(path);
  // Done before listen, so no client can connect while the file still has its first permissions.
  if (!KeepToOwner(path)) {
    *error = a.Where() + ": cannot keep the socket to its owner: " + Win32ErrorText(GetLastError());
    return nullptr;
  }
  if (listen(s, SOMAXCONN) != 0) {
    *error = a.Where() + ": cannot listen there: " + SocketError();
    return nullptr;
  }
  return socket;
}

ShareSocketPtr ListenTcp(const ShareAddress& a, std::string* error) {
  SOCKET s = NewSocket(AF_INET);
  if (s == INVALID_SOCKET) {
    *error = a.Where() + ": cannot make a socket: " + SocketError();
    return nullptr;
  }
  ShareSocketPtr socket = Listener(s, error, a.Where());
  if (!socket) return nullptr;
  // No other program may bind the same port beside the share.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(a.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = WSAGetLastError();
    *error = a.Where() + (err == WSAEADDRINUSE || err == WSAEACCES
                              ? ": another program listens on that port; give another"
                              : ": cannot listen there: " + SocketError());
    return nullptr;
  }
  if (listen(s, SOMAXCONN) != 0) {
    *error = a.Where() + ": cannot listen there: " + SocketError();
    return nullptr;
  }
  return socket;
}

}  // namespace

ShareSocketPtr ListenForClients(const ShareAddress& address, std::string* error) {
  if (!StartSockets(error)) return nullptr;
  return address.kind == ShareAddress::Kind::kUnix ? ListenUnix(address, error) : ListenTcp(address, error);
}

ShareSocketPtr AcceptClient(ShareSocket& listener, std::string* peer) {
  sockaddr_storage from{};
  int length = sizeof from;
  // The listener is non-blocking, so an empty queue returns at once as INVALID_SOCKET; other
  // failures end in null the same way.
  SOCKET s = accept(listener.socket(), reinterpret_cast<sockaddr*>(&from), &length);
  if (s == INVALID_SOCKET) return nullptr;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  if (from.ss_family == AF_INET) {
    // A writer's key and its echo leave at once.
    BOOL nodelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    *peer = std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
  } else {
    *peer = "a local program";
  }
  return ShareSocketPtr(new ShareSocket(s, listener.event(), false));
}

long SendToClient(ShareSocket& socket, const uint8_t* data, size_t count) {
  // Winsock takes an int length; 1 MiB keeps it in range. Of 3 MiB the first call offers 1 MiB,
  // and the returned count tells the caller how much of it went.
  const int piece = static_cast<int>(std::min<size_t>(count, 1 << 20));
  const int n = send(socket.socket(), reinterpret_cast<const char*>(data), piece, 0);
  if (n >= 0) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long ReceiveFromClient(ShareSocket& socket, uint8_t* buffer, size_t room) {
  const int n = recv(socket.socket(), reinterpret_cast<char*>(buffer), static_cast<int>(room), 0);
  if (n > 0) return n;
  // Zero from recv is the peer's orderly end, not an empty socket, which is the would-block case
  // below. `room` must be above 0, or the two look alike.
  if (n == 0) return -1;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Sockets that want nothing are left out of the poll, so `which` maps back: if only sockets 0 and
// 2 want something, fds[1] sets sockets[2]. Any returned event counts as ready, errors and
// hang-ups included.
void LookAtSockets(std::vector<SocketInterest>& sockets) {
  std::vector<WSAPOLLFD> fds;
  std::vector<size_t> which;
  for (size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].ready = false;
    const SHORT events = static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) | (sockets[i].write ? POLLWRNORM : 0));
    if (events == 0) continue;
    fds.push_back({sockets[i].socket->socket(), events, 0});
    which.push_back(i);
  }
  if (fds.empty() || WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), 0) <= 0) return;
  for (size_t k = 0; k < fds.size(); ++k) sockets[which[k]].ready = fds[k].revents != 0;
}

void AddSocketWaits(std::vector<SocketInterest>& sockets, WaitSet& waits) {
  // Events that came before now are seen by the look below; the event
  // then stands for what comes after.
  std::vector<WSAEVENT> events;
  for (const SocketInterest& s : sockets) {
    if (std::find(events.begin(), events.end(), s.socket->event()) == events.end()) {
      events.push_back(s.socket->event());
      WSAResetEvent(s.socket->event());
    }
  }
  for (const SocketInterest& s : sockets) {
    // A zero mask cancels the socket's earlier selection; otherwise a client whose bytes may not
    // be read now could still wake the machine.
    long mask = 0;
    if (s.read) mask |= s.socket->listening() ? FD_ACCEPT : FD_READ | FD_CLOSE;
    if (s.write) mask |= FD_WRITE;
    WSAEventSelect(s.socket->socket(), s.socket->event(), mask);
  }
  // The order matters: reset, select, then look. Data that comes after the look sets the event,
  // and data already there is found by it, so no arrival falls between.
  LookAtSockets(sockets);
  for (const SocketInterest& s : sockets) {
    if (s.ready) waits.WakeAt(0);
  }
  for (WSAEVENT event : events) waits.AddHandle(event);
}

// A UDP socket on the loopback address and one connected to it: a datagram
// wakes the thread in WaitToSend (WSAPoll waits on sockets only).
class ShareWaker {
 public:
  ShareWaker(SOCKET in, SOCKET out) : in_(in), out_(out) {}
  ~ShareWaker() {
    closesocket(in_);
    closesocket(out_);
  }
  ShareWaker(const ShareWaker&) = delete;
  ShareWaker& operator=(const ShareWaker&) = delete;
  SOCKET in() const { return in_; }
  SOCKET out() const { return out_; }

 private:
  SOCKET in_, out_;
};

void ShareWakerClose::operator()(ShareWaker* waker) const { delete waker; }

// Port 0 from the zeroed address lets the system pick a free port; getsockname reads it back so
// `out` can connect to it. `in` must be non-blocking for the draining loop in WaitToSend to end,
// and `out` so that Wake does not hold up its caller.
ShareWakerPtr MakeWaker(std::string* error) {
  if (!StartSockets(error)) return nullptr;
  SOCKET in = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET out = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long on = 1;
  if (in == INVALID_SOCKET || out == INVALID_SOCKET ||
      bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(in, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ioctlsocket(in, FIONBIO, &on) != 0 || ioctlsocket(out, FIONBIO, &on) != 0) {
    *error = "cannot make the share's wake-up sockets: " + SocketError();
    if (in != INVALID_SOCKET) closesocket(in);
    if (out != INVALID_SOCKET) closesocket(out);
    return nullptr;
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(in), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(reinterpret_cast<HANDLE>(out), HANDLE_FLAG_INHERIT, 0);
  return ShareWakerPtr(new ShareWaker(in, out));
}

// The datagram stays queued in `in` when the thread isn't waiting yet, so a wake sent just before
// WaitToSend still ends that wait.
void Wake(ShareWaker& waker) {
  const char one = 1;
  send(waker.out(), &one, 1, 0);
}

void WaitToSend(std::vector<SocketInterest>& sockets, ShareWaker& waker) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size() + 1);
  // fds keeps the order of `sockets`, with the waker last, so index i fits both lists.
  for (const SocketInterest& s : sockets) fds.push_back({s.socket->socket(), POLLWRNORM, 0});
  fds.push_back({waker.in(), POLLRDNORM, 0});
  // With no timeout, only a socket event, the waker or an error ends this. On an error n is
  // negative and each `ready` becomes false.
  const int n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), -1);
  for (size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = n > 0 && fds[i].revents != 0;
  if (n > 0 && fds.back().revents != 0) {
    char buffer[64];
    // All queued datagrams are taken, so three wakes before the wait end it once, not three times.
    while (recv(waker.in(), buffer, sizeof buffer, 0) > 0) {
    }
  }
}
