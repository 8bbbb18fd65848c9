#include "host/lines/posix/tty_line.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/base/host_pass.h"
#include "host/lines/posix/tty_ioctl.h"
#include "platform/wait_set.h"

namespace {

constexpr int64_t kRetryMs = 1000;
// A read at least this long is taken for a stream that goes on.
constexpr ssize_t kStreamReadBytes = 256;
// Unix98 pty slaves (/dev/pts/N): majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136, kPtySlaveMajorLast = 143;

// A pty named by its own /dev/pts/N: once its far end closed it is gone,
// and the kernel gives the number to the next pty made (a new terminal
// window, say). A link to a pty is left alone: whoever re-points it means
// the new one.
bool IsPtyByItsOwnName(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

std::string GroupName(gid_t gid) {
  if (group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

}  // namespace

std::string TtyOpenError(const std::string& path, int err, gid_t device_group) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return path + ": no such device. Check the name and that the adapter is plugged in "
                    "(ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* lists serial devices).";
    case EACCES:
    case EPERM: {
      std::string group = GroupName(device_group);
      return path + ": permission denied. Members of the group '" + group +
             "' may use it: sudo usermod -aG " + group + " $USER, then log in again.";
    }
    case EBUSY:
    case EWOULDBLOCK:
      return path + ": busy: another program is using it. Close that program "
                    "(fuser " + path + " names it) and try again.";
    case ENOTTY:
      return path + ": not a serial device (it is not a tty).";
    default:
      return path + ": cannot open it: " + std::strerror(err) + ".";
  }
}

TtyLine::TtyLine(std::string path, std::function<int64_t()> now_ms)
    : path_(std::move(path)), now_ms_(std::move(now_ms)) {}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& path, std::function<int64_t()> now_ms,
                                       std::string* error) {
  std::unique_ptr<TtyLine> line(new TtyLine(path, std::move(now_ms)));
  if (line->OpenDevice(error) != 0) return nullptr;
  line->initial_ = FramingFromFlags(line->original_);
  line->never_returns_ = IsPtyByItsOwnName(path);
  return line;
}

TtyLine::~TtyLine() { CloseDevice(true); }

int TtyLine::OpenDevice(std::string* message) {
  struct stat st {};
  gid_t group = stat(path_.c_str(), &st) == 0 ? st.st_gid : 0;
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && !isatty(fd)) err = ENOTTY;
  if (fd >= 0 && err == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) err = errno == EWOULDBLOCK ? EBUSY : errno;
  TtyFlags flags;
  if (fd >= 0 && err == 0) err = ReadTtyFlags(fd, &flags);
  if (err != 0) {
    if (fd >= 0) close(fd);
    if (message) *message = TtyOpenError(path_, err, group);
    return err;
  }
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  original_ = flags;
  // Raw at once, in the framing it had, so nothing is echoed or translated
  // before the UART is programmed.
  WriteTtyFlags(fd_, FlagsForFraming(framing_ ? *framing_ : FramingFromFlags(flags).value_or(LineFraming{}),
                                     flags));
  bool was = false;
  low_latency_set_ = SetTtyLowLatency(fd_, true, &was) == 0 && !was;
  rx_len_ = rx_pos_ = 0;
  read_again_ = true;
  want_write_ = false;
  return 0;
}

void TtyLine::CloseDevice(bool restore) {
  if (fd_ < 0) return;
  if (restore) {
    DrainOut();
    if (fd_ < 0) return;
    if (low_latency_set_) SetTtyLowLatency(fd_, false, nullptr);
    WriteTtyFlags(fd_, original_);
    ioctl(fd_, TIOCNXCL);
  }
  close(fd_);  // also lets the flock go
  fd_ = -1;
  low_latency_set_ = false;
}

void TtyLine::Lost(int err) {
  CloseDevice(false);
  tx_len_ = 0;  // what was on its way is gone with the cable
  if (never_returns_) {
    problem_ = path_ + " unplugged; a pty does not come back: restart with the new one";
    return;
  }
  problem_ = path_ + (err == 0 || err == EIO ? std::string(" unplugged") : ": " + std::string(std::strerror(err))) +
             "; waiting for it to return";
  retry_at_ms_ = now_ms_() + kRetryMs;
}

void TtyLine::TryReopen() {
  if (fd_ >= 0 || never_returns_ || now_ms_() < retry_at_ms_) return;
  retry_at_ms_ = now_ms_() + kRetryMs;
  std::string message;
  if (OpenDevice(&message) != 0) return;
  // Back: the UART's settings again, as the program last set them.
  if (framing_) WriteTtyFlags(fd_, FlagsForFraming(*framing_, original_));
  if (modem_known_) SetTtyModemLines(fd_, dtr_, rts_);
  problem_.clear();
}

size_t TtyLine::Transmit(const uint8_t* data, size_t count) {
  if (fd_ < 0) {
    TryReopen();
    if (fd_ < 0) return count;  // a lost line swallows what is sent, like a cut cable
  }
  // The UART hands over one FIFO burst (16 bytes) at a time; they are
  // gathered and written together at the halt, or once the host pass in
  // which the first of them came is over, since a write per burst costs a
  // system call every 16 bytes.
  if (tx_len_ == 0) gathered_pass_ = HostPass();
  const size_t n = std::min(count, sizeof tx_ - tx_len_);
  std::memcpy(tx_ + tx_len_, data, n);
  tx_len_ += n;
  if (tx_len_ == sizeof tx_) FlushOut();
  return n;
}

void TtyLine::FlushOut() {
  gathered_pass_ = HostPass();  // what a full tty leaves is tried again next pass
  if (tx_len_ == 0 || fd_ < 0) return;
  const ssize_t n = write(fd_, tx_, tx_len_);
  if (n > 0) {
    tx_len_ -= static_cast<size_t>(n);
    std::memmove(tx_, tx_ + n, tx_len_);
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    tx_len_ = 0;
    Lost(errno);
  }
  want_write_ = tx_len_ > 0;
}

// At close the gathered bytes still go out, as a UART finishes its FIFO;
// a line that takes nothing for half a second gets no more time.
void TtyLine::DrainOut() {
  for (int waited_ms = 0; tx_len_ > 0 && fd_ >= 0 && waited_ms < 500; waited_ms += 10) {
    FlushOut();
    if (tx_len_ == 0 || fd_ < 0) break;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
}

void TtyLine::Refill() {
  read_pass_ = HostPass();
  ssize_t n = read(fd_, rx_, sizeof rx_);
  if (n > 0) {
    rx_len_ = static_cast<size_t>(n);
    rx_pos_ = 0;
    // A reply or an echo is a few bytes and was all there was; a stream
    // (a flood of text) likely has more by the time these are taken.
    read_again_ = n >= kStreamReadBytes;
  } else if (n == 0) {
    Lost(0);  // hang-up
  } else if (errno == EAGAIN || errno == EINTR) {
    read_again_ = false;
  } else {
    Lost(errno);
  }
}

size_t TtyLine::Receive(uint8_t* buffer, size_t room) {
  if (tx_len_ > 0 && gathered_pass_ != HostPass()) FlushOut();
  if (rx_pos_ == rx_len_) {
    if (fd_ < 0) {
      if (read_pass_ == HostPass()) return 0;
      read_pass_ = HostPass();
      TryReopen();
      return 0;
    }
    // While a stream flows, read again at once; after a short or empty
    // read, wait for the next host pass (or the poll of a halt).
    if (!read_again_ && read_pass_ == HostPass()) return 0;
    Refill();
    if (rx_pos_ == rx_len_) return 0;
  }
  size_t n = std::min(room, rx_len_ - rx_pos_);
  std::memcpy(buffer, rx_ + rx_pos_, n);
  rx_pos_ += n;
  return n;
}

void TtyLine::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  if (fd_ < 0) return;
  TtyFlags current;
  if (ReadTtyFlags(fd_, &current) != 0) current = original_;
  WriteTtyFlags(fd_, FlagsForFraming(framing, current));
}

void TtyLine::SetModemLines(bool dtr, bool rts) {
  modem_known_ = true;
  dtr_ = dtr;
  rts_ = rts;
  if (fd_ >= 0) SetTtyModemLines(fd_, dtr, rts);  // ptys have none: ignored
}

bool TtyLine::SendBreak(std::string* why) {
  DrainOut();
  if (fd_ < 0) {
    *why = problem_;
    return false;
  }
  // Duration 0 is the kernel's 250 ms (kBreakMs), after the output drained;
  // the program waits meanwhile, and what arrives waits in the kernel.
  if (tcsendbreak(fd_, 0) != 0) {
    *why = path_ + ": the device refused the BREAK: " + std::strerror(errno);
    return false;
  }
  return true;
}

void TtyLine::WaitForRetry(WaitSet& waits) const {
  if (!never_returns_) waits.WakeAt(retry_at_ms_);
}

void TtyLine::AddWaits(WaitSet& waits) {
  if (fd_ < 0) {
    TryReopen();
    if (fd_ < 0) {
      WaitForRetry(waits);
      return;
    }
  }
  FlushOut();
  if (fd_ < 0) {
    WaitForRetry(waits);
    return;
  }
  short events = 0;
  // Only a line with nothing buffered waits for input: bytes it holds wait
  // for room in the UART, and polling for more would spin. A read that just
  // found nothing is not repeated: poll answers that.
  if (rx_pos_ == rx_len_) {
    if (read_again_) Refill();
    if (fd_ < 0) {
      WaitForRetry(waits);
      return;
    }
    if (rx_pos_ == rx_len_) {
      events |= POLLIN;
    } else {
      waits.WakeAt(now_ms_());  // bytes came just now: deliver them, do not sleep
    }
  }
  if (want_write_) events |= POLLOUT;
  if (events) waits.AddFd(fd_, events);
}
