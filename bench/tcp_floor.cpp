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
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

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
  sockaddr_in address{};
  const int listener = ListenOnLoopback(&address);
  if (listener < 0) Fail("listen");

  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    const int peer = accept(listener, nullptr, nullptr);
    if (peer < 0) Fail("accept");
    NoDelay(peer);
    ServeAndExit(peer, rounds + 1);
  }
  close(listener);
  const int pc = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (pc < 0 || connect(pc, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
  NoDelay(pc);

  RunPc(pc, rounds);

  close(pc);
  return AwaitLoader(child);
}
