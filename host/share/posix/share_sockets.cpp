/*
 * Carries a share over non-blocking POSIX sockets, on a Unix path or loopback TCP.
 * ListenForClients gives a listener and AcceptClient takes one client from it; SendToClient and
 * ReceiveFromClient then return a byte count, 0 for nothing now or -1 when the connection is over.
 * LookAtSockets asks for readiness without waiting, AddSocketWaits hands the same interests to a
 * WaitSet, and WaitToSend sleeps until a socket has room or Wake is called. ShareSocket and
 * ShareWaker own their descriptors and close them when deleted.
 */
#include "host/share/share_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/wait_set.h"

// A descriptor, and for a listening Unix socket the file it made (removed
// at close only while it is still that file).
class ShareSocket {
 public:
  explicit ShareSocket(int fd) : fd_(fd) {}
  ~ShareSocket() {
    if (fd_ >= 0) close(fd_);
    // Device and inode together identify the file. If another program has since put its own socket
    // at this path, the numbers differ and that file stays. Accepted clients and TCP listeners
    // have an empty path_ and skip this.
    struct stat now;
    if (!path_.empty() && lstat(path_.c_str(), &now) == 0 && now.st_dev == made_.st_dev &&
        now.st_ino == made_.st_ino) {
      unlink(path_.c_str());
    }
  }
  ShareSocket(const ShareSocket&) = delete;
  ShareSocket& operator=(const ShareSocket&) = delete;

  int fd() const { return fd_; }
  void Made(const std::string& path, const struct stat& made) {
    path_ = path;
    made_ = made;
  }

 private:
  int fd_;
  std::string path_;
  struct stat made_ {};
};

void ShareSocketClose::operator()(ShareSocket* socket) const { delete socket; }

namespace {

std::string Errno(int err) { return std::strerror(err); }

// The copy is cut to leave room for the final NUL, which the zeroed struct supplies. ParseUnix has
// already refused longer paths, so a parsed address arrives whole.
sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

// Whether a program listens on the Unix socket at `path`: a socket left by
// a program that died refuses the connection.
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  // The probe does not block, so a listener whose queue is full answers EAGAIN; that still proves
  // somebody is there. A refused connection, or any other error, counts as nobody listening.
  const bool listens = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                       errno == EAGAIN || errno == EINPROGRESS;
  close(probe);
  return listens;
}

// Clears the way for a new socket at `path`: nothing there, or a dead
// socket (removed). False and why when something else is there.
bool ClearSocketPath(const ShareAddress& a, const sockaddr_un& address, std::string* error) {
  struct stat st;
  // lstat looks at the path itself, so a symbolic link counts as something other than a socket,
  // even when it points to one.
  if (lstat(a.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = a.Where() + ": cannot look at the path: " + Errno(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = a.Where() + ": something other than a socket is there (" +
             (S_ISDIR(st.st_mode) ? "a folder" : "a file") +
             "); Zovur replaces only a socket left by a Zovur that was killed. Give a path that does "
             "not exist yet";
    return false;
  }
  if (SomeoneListens(address)) {
    *error = a.Where() + ": another program (another Zovur?) listens there; give another path";
    return false;
  }
  if (unlink(a.path.c_str()) != 0) {
    *error = a.Where() + ": cannot replace the old socket there: " + Errno(errno);
    return false;
  }
  return true;
}

// The order matters: bind fails on an existing path, so the path is cleared first, and the file is
// recorded before chmod and listen, so that a failure in either still removes it when the
// ShareSocket goes.
ShareSocketPtr ListenUnix(const ShareAddress& a, std::string* error) {
  const sockaddr_un address = UnixAddress(a.path);
  if (!ClearSocketPath(a, address, error)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = a.Where() + ": cannot make a socket: " + Errno(errno);
    return nullptr;
  }
  // From here the descriptor has an owner, and every early return closes it.
  ShareSocketPtr socket(new ShareSocket(fd));
  // Made 0600 from the start: no moment in which others could connect.
  const mode_t saved = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Kept at once, since later calls may overwrite errno before the message is built.
  const int bind_errno = errno;
  // The mask belongs to the whole process, so it is put back on the failing path too, before the
  // result is looked at.
  umask(saved);
  if (bound != 0) {
    *error = a.Where() + ": cannot make the socket there: " + Errno(bind_errno);
    return nullptr;
  }
  struct stat made;
  if (lstat(a.path.c_str(), &made) == 0) socket->Made(a.path, made);
  if (chmod(a.path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
    *error = a.Where() + ": cannot listen there: " + Errno(errno);
    return nullptr;
  }
  return socket;
}

ShareSocketPtr ListenTcp(const ShareAddress& a, std::string* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = a.Where() + ": cannot make a socket: " + Errno(errno);
    return nullptr;
  }
  ShareSocketPtr socket(new ShareSocket(fd));
  // A port that a share of a Zovur just ended still holds may be taken again.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(a.port);
  // Binding to loopback rather than to all interfaces is what keeps other machines from connecting
  // directly.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = a.Where() + (errno == EADDRINUSE ? ": another program listens on that port; give another"
                                               : ": cannot listen there: " + Errno(errno));
    return nullptr;
  }
  if (listen(fd, SOMAXCONN) != 0) {
    *error = a.Where() + ": cannot listen there: " + Errno(errno);
    return nullptr;
  }
  return socket;
}

std::string PeerOf(int fd, const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
  }
#ifdef SO_PEERCRED
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.pid > 0) {
    return "pid " + std::to_string(cred.pid);
  }
#endif
  return "a local program";
}

}  // namespace

ShareSocketPtr ListenForClients(const ShareAddress& address, std::string* error) {
  return address.kind == ShareAddress::Kind::kUnix ? ListenUnix(address, error) : ListenTcp(address, error);
}

// Null means that no client was taken, whether none was waiting or accept4 failed; *peer is then
// left as it was. The new descriptor gets its own non-blocking and close-on-exec flags, because
// accepted sockets do not inherit them from the listener on Linux.
ShareSocketPtr AcceptClient(ShareSocket& listener, std::string* peer) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const int fd = accept4(listener.fd(), reinterpret_cast<sockaddr*>(&from), &length,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return nullptr;
  if (from.ss_family == AF_INET) {
    // A writer's key and its echo leave at once.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  *peer = PeerOf(fd, from);
  return ShareSocketPtr(new ShareSocket(fd));
}

// May take fewer bytes than given; the caller keeps the rest and its place. MSG_NOSIGNAL turns a
// write to a closed connection into an error return, where SIGPIPE would by default end the
// program.
long SendToClient(ShareSocket& socket, const uint8_t* data, size_t count) {
  const ssize_t n = send(socket.fd(), data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<long>(n);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// The room must be above zero: recv returns 0 for an empty buffer as well as for a client that
// closed, and 0 is reported here as the end of the connection.
long ReceiveFromClient(ShareSocket& socket, uint8_t* buffer, size_t room) {
  const ssize_t n = recv(socket.fd(), buffer, room, MSG_DONTWAIT);
  if (n > 0) return static_cast<long>(n);
  if (n == 0) return -1;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

namespace {

short EventsOf(const SocketInterest& s) {
  return static_cast<short>((s.read ? POLLIN : 0) | (s.write ? POLLOUT : 0));
}

}  // namespace

void LookAtSockets(std::vector<SocketInterest>& sockets) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (const SocketInterest& s : sockets) fds.push_back({s.socket->fd(), EventsOf(s), 0});
  // The zero timeout makes this a look, not a wait. Nothing ready and a failed poll are treated
  // alike, and old ready flags are cleared in both cases.
  if (poll(fds.data(), fds.size(), 0) <= 0) {
    for (SocketInterest& s : sockets) s.ready = false;
    return;
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    // poll reports errors and hang-ups even when no events were asked for, so a socket without any
    // interest is kept from becoming ready. For the others a hang-up counts as ready, and the next
    // send or receive finds out.
    sockets[i].ready = fds[i].events != 0 && fds[i].revents != 0;
  }
}

void AddSocketWaits(std::vector<SocketInterest>& sockets, WaitSet& waits) {
  for (const SocketInterest& s : sockets) {
    if (s.read || s.write) waits.AddFd(s.socket->fd(), EventsOf(s));
  }
}

// A pipe: a byte in it wakes the thread in WaitToSend.
class ShareWaker {
 public:
  // Takes over both ends of the pipe.
  ShareWaker(int read_fd, int write_fd) : read_(read_fd), write_(write_fd) {}
  ~ShareWaker() {
    close(read_);
    close(write_);
  }
  ShareWaker(const ShareWaker&) = delete;
  ShareWaker& operator=(const ShareWaker&) = delete;
  int read_fd() const { return read_; }
  int write_fd() const { return write_; }

 private:
  int read_, write_;
};

void ShareWakerClose::operator()(ShareWaker* waker) const { delete waker; }

ShareWakerPtr MakeWaker(std::string* error) {
  int fds[2];
  // Both ends must be non-blocking: Wake must not stall on a full pipe, and the loop that empties
  // it in WaitToSend ends only when read finds nothing left.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = "cannot make a pipe: " + Errno(errno);
    return nullptr;
  }
  return ShareWakerPtr(new ShareWaker(fds[0], fds[1]));
}

void Wake(ShareWaker& waker) {
  const char byte = 1;
  // A full pipe wakes the thread as well as one more byte would.
  const ssize_t ignored = write(waker.write_fd(), &byte, 1);
  (void)ignored;
}

// Asks for room to write on each socket, whatever its read and write fields say. The waker comes
// last, so fds[i] still matches sockets[i]; with no sockets at all, only the waker ends the sleep.
void WaitToSend(std::vector<SocketInterest>& sockets, ShareWaker& waker) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size() + 1);
  for (const SocketInterest& s : sockets) fds.push_back({s.socket->fd(), POLLOUT, 0});
  fds.push_back({waker.read_fd(), POLLIN, 0});
  const int n = poll(fds.data(), fds.size(), -1);
  // A poll broken off by a signal leaves nothing ready and returns, so the caller must be prepared
  // to wait again.
  for (size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = n > 0 && fds[i].revents != 0;
  if (n > 0 && fds.back().revents != 0) {
    char buffer[64];
    // Emptied completely, so that several wakes count as one and no stale byte ends the next sleep
    // early.
    while (read(waker.read_fd(), buffer, sizeof buffer) > 0) {
    }
  }
}
