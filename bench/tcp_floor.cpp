// tcp_floor: what one stop-and-wait block exchange over a loopback TCP
// connection costs on this machine when neither side does any work.
//
// The parent plays the PC: it sends a 260-byte block and waits for the
// one-byte ACK. The child plays an instant loader behind a device server:
// it collects the 260 bytes and answers at once (floor_exchange.h).
// TCP_NODELAY on both ends. Prints the mean microseconds per exchange over
// ROUNDS exchanges (default 4096), after one exchange to warm up, and the PC
// side's CPU (user + system) per exchange.
//
//     tcp_floor [ROUNDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "floor_exchange.h"

namespace {

using namespace floor_exchange;

void NoDelay(int fd) {
  int one = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) Fail("TCP_NODELAY");
}

}  // namespace

int main(int argc, char** argv) {
  program = "tcp_floor";
  const int rounds = Rounds(argc, argv);
  if (rounds == 0) return 2;
  signal(SIGPIPE, SIG_IGN);  // a closed peer fails the write instead
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen");
  }

  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) Fail("accept");
    NoDelay(peer);
    Loader(peer, rounds + 1);
    // Stay until the PC side has read the last ACK and closed.
    unsigned char rest[kBlockSize];
    while (read(peer, rest, sizeof rest) > 0) {
    }
    _exit(0);
  }
  close(listener);
  const int pc = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (pc < 0 || connect(pc, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
  NoDelay(pc);

  RunPc(pc, rounds);

  close(pc);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "tcp_floor: the loader side failed\n");
    return 1;
  }
  return 0;
}
