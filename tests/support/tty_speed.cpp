// The kernel's termios2 lives in a header that cannot stand beside the C
// library's <termios.h>, so this file includes only it.
#include "tests/support/tty_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace e2e {

TtySpeed ReadTtySpeed(const std::string& path) {
  TtySpeed speed;
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return speed;
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) == 0) {
    speed.ok = true;
    speed.bother = (t.c_cflag & CBAUD) == BOTHER;
    speed.ospeed = t.c_ospeed;
    speed.two_stop_bits = (t.c_cflag & CSTOPB) != 0;
  }
  close(fd);
  return speed;
}

}  // namespace e2e
