/*
 * Passes tty settings between the program's own structs and the kernel's ioctl calls, one job per
 * function. The functions keep no state, and each setter reads the kernel's present values first
 * and changes only its own part; RestoreTtyRs485 instead writes a saved state back whole.
 */
#include "host/lines/posix/tty_ioctl.h"

#include <asm/ioctls.h>
#include <asm/termios.h>
#include <linux/serial.h>

#include <cerrno>
#include <cstring>

// Declared by hand because sys/ioctl.h and asm/termios.h both define struct winsize.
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
  // Read first so that what TtyFlags does not carry, such as the other c_cc entries, is written
  // back unchanged.
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_iflag = flags.iflag;
  t.c_oflag = flags.oflag;
  t.c_cflag = flags.cflag;
  t.c_lflag = flags.lflag;
  t.c_ispeed = flags.ispeed;
  t.c_ospeed = flags.ospeed;
  t.c_cc[VMIN] = flags.vmin;
  t.c_cc[VTIME] = flags.vtime;
  // TCSETS2 acts at once and does not wait for pending output, so a caller that cares must drain
  // first.
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int SetTtyModemLines(int fd, bool dtr, bool rts) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return errno;
  // Both lines change in one TIOCMSET, and the other modem bits keep their state.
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

static_assert(sizeof(serial_rs485) <= sizeof(TtyRs485::bytes));

int SetTtyRs485(int fd, bool rts_after_send, int delay_before_ms, int delay_after_ms, TtyRs485* saved) {
  serial_rs485 rs;
  std::memset(&rs, 0, sizeof rs);
  if (ioctl(fd, TIOCGRS485, &rs) != 0) return errno;
  // Saved before any change, so that RestoreTtyRs485 can put it back.
  std::memcpy(saved->bytes, &rs, sizeof rs);
  rs.flags |= SER_RS485_ENABLED;
  // Both RTS bits are cleared so that exactly one of them is set afterwards.
  rs.flags &= ~(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
  rs.flags |= rts_after_send ? SER_RS485_RTS_AFTER_SEND : SER_RS485_RTS_ON_SEND;
  rs.delay_rts_before_send = static_cast<__u32>(delay_before_ms);
  rs.delay_rts_after_send = static_cast<__u32>(delay_after_ms);
  if (ioctl(fd, TIOCSRS485, &rs) != 0) return errno;
  return 0;
}

// `saved` must come from a SetTtyRs485 that got as far as reading the state.
int RestoreTtyRs485(int fd, const TtyRs485& saved) {
  serial_rs485 rs;
  std::memcpy(&rs, saved.bytes, sizeof rs);
  if (ioctl(fd, TIOCSRS485, &rs) != 0) return errno;
  return 0;
}

int SetTtyLowLatency(int fd, bool on, bool* was_set) {
  serial_struct s;
  std::memset(&s, 0, sizeof s);
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return errno;
  // May be null when the caller only wants to set the flag, as TtyLine::CloseDevice does.
  if (was_set) *was_set = (s.flags & ASYNC_LOW_LATENCY) != 0;
  if (on) {
    s.flags |= ASYNC_LOW_LATENCY;
  } else {
    s.flags &= ~ASYNC_LOW_LATENCY;
  }
  if (ioctl(fd, TIOCSSERIAL, &s) != 0) return errno;
  return 0;
}
