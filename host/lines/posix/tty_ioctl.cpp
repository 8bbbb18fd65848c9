#include "host/lines/posix/tty_ioctl.h"

#include <asm/ioctls.h>
#include <asm/termios.h>
#include <linux/serial.h>

#include <cerrno>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...);

int ReadTtyFlags(int fd, TtyFlags* flags) {
  termios2 t;
  std::memset(&t, 0, sizeof t);
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  flags->iflag = t.c_iflag;
  flags->oflag = t.c_oflag;
  flags->cflag = t.c_cflag;
  flags->lflag = t.c_lflag;
  flags->ispeed = t.c_ispeed;
  flags->ospeed = t.c_ospeed;
  flags->vmin = t.c_cc[VMIN];
  flags->vtime = t.c_cc[VTIME];
  return 0;
}

int WriteTtyFlags(int fd, const TtyFlags& flags) {
  termios2 t;
  std::memset(&t, 0, sizeof t);
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_iflag = flags.iflag;
  t.c_oflag = flags.oflag;
  t.c_cflag = flags.cflag;
  t.c_lflag = flags.lflag;
  t.c_ispeed = flags.ispeed;
  t.c_ospeed = flags.ospeed;
  t.c_cc[VMIN] = flags.vmin;
  t.c_cc[VTIME] = flags.vtime;
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int SetTtyModemLines(int fd, bool dtr, bool rts) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return errno;
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr) bits |= TIOCM_DTR;
  if (rts) bits |= TIOCM_RTS;
  if (ioctl(fd, TIOCMSET, &bits) != 0) return errno;
  return 0;
}

int GetTtyModemLines(int fd, bool* dtr, bool* rts) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return errno;
  *dtr = (bits & TIOCM_DTR) != 0;
  *rts = (bits & TIOCM_RTS) != 0;
  return 0;
}

int SetTtyLowLatency(int fd, bool on, bool* was_set) {
  serial_struct s;
  std::memset(&s, 0, sizeof s);
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return errno;
  if (was_set) *was_set = (s.flags & ASYNC_LOW_LATENCY) != 0;
  if (on) {
    s.flags |= ASYNC_LOW_LATENCY;
  } else {
    s.flags &= ~ASYNC_LOW_LATENCY;
  }
  if (ioctl(fd, TIOCSSERIAL, &s) != 0) return errno;
  return 0;
}
