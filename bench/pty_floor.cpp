// pty_floor: what one stop-and-wait block exchange over a pty costs on this
// machine when neither side does any work.
//
// The parent plays the PC: it writes a 260-byte block to the pty's slave and
// waits for the one-byte ACK. The child plays an instant loader on the
// master: it collects the 260 bytes and answers at once (floor_exchange.h).
// Prints the mean microseconds per exchange over ROUNDS exchanges (default
// 4096), after one exchange to warm up, and the PC side's CPU (user +
// system) per exchange.
//
//     pty_floor [ROUNDS]
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "floor_exchange.h"

namespace {

using namespace floor_exchange;

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) Fail("tcgetattr");
  cfmakeraw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) Fail("tcsetattr");
}

}  // namespace

int main(int argc, char** argv) {
  program = "pty_floor";
  const int rounds = Rounds(argc, argv);
  if (rounds == 0) return 2;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("posix_openpt");
  const char* name = ptsname(master);
  if (name == nullptr) Fail("ptsname");
  const int slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) Fail("open slave");
  MakeRaw(slave);
  MakeRaw(master);

  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    close(slave);
    ServeAndExit(master, rounds + 1);
  }
  close(master);

  RunPc(slave, rounds);

  close(slave);
  return AwaitLoader(child);
}
