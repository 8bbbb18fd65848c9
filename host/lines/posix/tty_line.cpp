/*
 * Runs a line on a real tty or pty: it takes the device for itself, puts it in raw mode, follows
 * the UART's framing and modem lines, and puts the settings back at the end. OpenDevice and
 * CloseDevice are a pair, and what the first changed is noted in original_, rs485_saved_ and
 * low_latency_set_ for the second. A read or write error leads to Lost, which closes the device;
 * Transmit and AddWaits then call TryReopen. framing_ and modem_ outlive the descriptor, so a
 * device that comes back gets the program's last settings. The base PolledLine does the buffering
 * through WriteSome and ReadSome.
 */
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

#include <cerrno>
#include <cstring>

#include "host/lines/posix/tty_ioctl.h"
#include "platform/wait_set.h"

namespace {

constexpr size_t kReadBufferBytes = 16384;
// Unix98 pty slaves (/dev/pts/N): majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136, kPtySlaveMajorLast = 143;

// A pty named by its own /dev/pts/N: once its far end closed it is gone,
// and the kernel gives the number to the next pty made (a new terminal
// window, say). A link to a pty is left alone: whoever re-points it means
// the new one.
bool IsPtySlave(const struct stat& st) {
  // st_rdev means something only for device nodes. /dev/pts/3, for one, has major 136.
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

bool IsPtyByItsOwnName(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a pty is no character device here and gives false.
  return lstat(path.c_str(), &st) == 0 && IsPtySlave(st);
}

// A pty's far end waits when the pty is full; a serial port's sender never.
bool SenderWaitsOn(int fd) {
  struct stat st {};
  // Asks the open descriptor, so a pty reached through a link counts here too.
  return fstat(fd, &st) == 0 && IsPtySlave(st);
}

std::string GroupName(gid_t gid) {
  if (group* g = getgrgid(gid)) return g->gr_name;
  // A group without an entry is shown by its number.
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
    // OpenDevice reports a lock held elsewhere as EBUSY; open() itself gives EBUSY when another
    // program has set TIOCEXCL.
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
    : PolledLine(std::move(now_ms), kReadBufferBytes, kHostReceiveBytes, true),
      path_(std::move(path)),
      name_(path_) {}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& path, std::function<int64_t()> now_ms,
                                       std::string* error, const std::optional<Rs485Mode>& rs485) {
  std::unique_ptr<TtyLine> line(new TtyLine(path, std::move(now_ms)));
  line->rs485_ = rs485;
  if (line->OpenDevice(error) != 0) return nullptr;
  // The framing the device had before it was made raw; empty when its speed was 0.
  line->initial_ = FramingFromFlags(line->original_);
  line->never_returns_ = IsPtyByItsOwnName(path);
  return line;
}

// The locator is asked again before each reopen, so a device that went away as ttyUSB0 and came
// back as ttyUSB1 is still found. never_returns_ is not set here.
std::unique_ptr<TtyLine> TtyLine::Open(Locator locate, std::function<int64_t()> now_ms,
                                       std::string* error, const std::optional<Rs485Mode>& rs485) {
  std::unique_ptr<TtyLine> line(new TtyLine("", std::move(now_ms)));
  line->rs485_ = rs485;
  line->locate_ = std::move(locate);
  if (!line->Locate(error) || line->OpenDevice(error) != 0) return nullptr;
  line->initial_ = FramingFromFlags(line->original_);
  return line;
}

// On failure path_ and name_ keep their last values.
bool TtyLine::Locate(std::string* why) {
  std::optional<DeviceLocation> where = locate_(why);
  if (!where) return false;
  path_ = where->path;
  name_ = where->name;
  return true;
}

TtyLine::~TtyLine() { CloseDevice(true); }

// Returns 0 or an errno value; `message` may be null. Until everything that can refuse has passed,
// fd_ stays below 0 and the descriptor is closed on each way out, which also gives up the lock.
int TtyLine::OpenDevice(std::string* message) {
  struct stat st {};
  // Taken before open(), since a refused open leaves no descriptor to ask for the group.
  gid_t group = stat(path_.c_str(), &st) == 0 ? st.st_gid : 0;
  // O_NOCTTY keeps the port from becoming the controlling terminal. Without O_NONBLOCK the open
  // could wait for a carrier that never comes.
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && !isatty(fd)) err = ENOTTY;
  // Locked before the settings are read, so original_ is not what another holder of the lock has
  // set for its own use. The lock binds only programs that also use flock.
  if (fd >= 0 && err == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) err = errno == EWOULDBLOCK ? EBUSY : errno;
  TtyFlags flags;
  if (fd >= 0 && err == 0) err = ReadTtyFlags(fd, &flags);
  if (err != 0) {
    if (fd >= 0) close(fd);
    if (message) *message = TtyOpenError(path_, err, group);
    return err;
  }
  if (rs485_) {
    const int rs_err =
        SetTtyRs485(fd, rs485_->rts_after_send, rs485_->delay_before_ms, rs485_->delay_after_ms, &rs485_saved_);
    if (rs_err != 0) {
      // The pty test needs the descriptor, so it comes before close.
      struct stat dev {};
      const bool pty = fstat(fd, &dev) == 0 && major(dev.st_rdev) >= kPtySlaveMajorFirst &&
                       major(dev.st_rdev) <= kPtySlaveMajorLast;
      close(fd);
      if (message) {
        *message = path_ + ": the driver refused RS-485 mode (" + std::strerror(rs_err) + "): " +
                   (pty ? "a pty has none" : "the driver or the adapter has none; an RS-485 adapter usually turns itself round without it");
      }
      return rs_err;
    }
    rs485_set_ = true;
  }
  // From here on other opens fail with EBUSY, also for programs that ignore the lock; privileged
  // ones still get in.
  ioctl(fd, TIOCEXCL);
  fd_ = fd;
  // Taken anew at each open: after a replug, the settings put back at the end are those of the
  // latest open.
  original_ = flags;
  // Raw at once, in the framing it had, so nothing is echoed or translated
  // before the UART is programmed.
  WriteTtyFlags(fd_, FlagsForFraming(framing_ ? *framing_ : FramingFromFlags(flags).value_or(LineFraming{}),
                                     flags));
  bool was = false;
  // True only when the flag was off and is now on, so CloseDevice never clears a flag that was set
  // before.
  low_latency_set_ = SetTtyLowLatency(fd_, true, &was) == 0 && !was;
  sender_waits_ = SenderWaitsOn(fd_);
  Fresh();
  bool dtr = true, rts = true;
  // Starts from the levels the lines really have; a device without them leaves modem_ alone.
  if (GetTtyModemLines(fd_, &dtr, &rts) == 0) modem_.Assume(dtr, rts);
  return 0;
}

// `restore` is false for a lost device, which can no longer be sent anything or set up.
void TtyLine::CloseDevice(bool restore) {
  if (fd_ < 0) return;
  if (restore) {
    // Drained first, because new settings would garble bytes still going out. A write error on the
    // way ends in Lost, which closes the device, hence the second look at fd_.
    DrainOut();
    if (fd_ < 0) return;
    if (low_latency_set_) SetTtyLowLatency(fd_, false, nullptr);
    if (rs485_set_) RestoreTtyRs485(fd_, rs485_saved_);
    WriteTtyFlags(fd_, original_);
    // The exclusive mark sits on the tty, not on this descriptor, so it could outlast the close
    // while another program has the tty open.
    ioctl(fd_, TIOCNXCL);
  }
  close(fd_);  // also lets the flock go
  fd_ = -1;
  low_latency_set_ = false;
  rs485_set_ = false;
}

// err is 0 for a hang-up. That and EIO are how an unplugged device shows itself, so they get no
// extra reason text.
void TtyLine::Lost(int err) {
  CloseDevice(false);
  if (never_returns_) {
    LostForGood(name_ + " unplugged; a pty does not come back: restart with the new one");
    return;
  }
  DeviceLost(name_, err == 0 || err == EIO ? std::string() : std::strerror(err));
}

void TtyLine::TryReopen() {
  if (fd_ >= 0 || !RetryDue()) return;
  // Failures are dropped here; the line stays lost until a later try.
  std::string message;
  if (locate_ && !Locate(&message)) return;
  if (OpenDevice(&message) != 0) return;
  // Back: the UART's settings again, as the program last set them.
  if (framing_) WriteTtyFlags(fd_, FlagsForFraming(*framing_, original_));
  // Opening raises DTR and RTS, so the levels the program last asked for are set again.
  if (modem_.Known()) SetTtyModemLines(fd_, modem_.Dtr(), modem_.Rts());
  Recovered();
}

size_t TtyLine::Transmit(const uint8_t* data, size_t count) {
  if (fd_ < 0) {
    TryReopen();
    if (fd_ < 0) return count;  // a lost line swallows what is sent, like a cut cable
  }
  return Gather(data, count);
}

// 0 stands for a full output queue as well as a lost device; after a loss fd_ is below 0.
size_t TtyLine::WriteSome(const uint8_t* data, size_t count) {
  const ssize_t n = write(fd_, data, count);
  if (n > 0) return static_cast<size_t>(n);
  if (n < 0 && errno != EAGAIN && errno != EINTR) Lost(errno);
  return 0;
}

void TtyLine::WaitToWrite(int ms) {
  pollfd p{fd_, POLLOUT, 0};
  poll(&p, 1, ms);
}

// room must not be 0: the read would return 0 and pass for a hang-up.
size_t TtyLine::ReadSome(uint8_t* into, size_t room) {
  const ssize_t n = read(fd_, into, room);
  if (n > 0) return static_cast<size_t>(n);
  if (n == 0) {
    Lost(0);  // hang-up
  } else if (errno != EAGAIN && errno != EINTR) {
    Lost(errno);
  }
  return 0;
}

void TtyLine::BeforeReceive() {
  if (modem_.PulseEndMs() >= 0) EndPulse();
}

void TtyLine::ApplyFraming(const LineFraming& framing) {
  // Kept even while the device is gone; OpenDevice and TryReopen apply it later.
  framing_ = framing;
  if (fd_ < 0) return;
  TtyFlags current;
  // If the device does not tell its settings, build on those found at open.
  if (ReadTtyFlags(fd_, &current) != 0) current = original_;
  WriteTtyFlags(fd_, FlagsForFraming(framing, current));
}

void TtyLine::SetModemLines(bool dtr, bool rts) {
  // FromUart comes first in the condition so that modem_ learns the new levels even while the
  // device is gone.
  if (modem_.FromUart(dtr, rts) && fd_ >= 0) SetTtyModemLines(fd_, dtr, rts);  // ptys have none: ignored
}

// The checks come before modem_.ByHand, so a request refused by them leaves modem_ as it was. A
// pulse is ended later by EndPulse, from BeforeReceive or AddWaits.
bool TtyLine::DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) {
  if (fd_ < 0) {
    *why = Problem();
    return false;
  }
  // Only RTS is taken by the driver; DTR can still be driven by hand.
  if (rs485_ && which == ModemLine::kRts) {
    *why = name_ + " is in RS-485 mode: the driver turns the transceiver round with RTS";
    return false;
  }
  bool dtr = false, rts = false;
  // The levels read are not used; the call shows whether the device has modem lines at all.
  if (const int err = GetTtyModemLines(fd_, &dtr, &rts); err != 0) {
    struct stat st {};
    const bool pty = fstat(fd_, &st) == 0 && major(st.st_rdev) >= kPtySlaveMajorFirst &&
                     major(st.st_rdev) <= kPtySlaveMajorLast;
    *why = name_ + (pty ? " is a pty, which has no modem lines (DTR, RTS)"
                        : err == ENOTTY || err == EINVAL ? " has no modem lines (DTR, RTS)"
                                                         : ": cannot read its modem lines: " + std::string(std::strerror(err)));
    return false;
  }
  *on = modem_.ByHand(which, pulse_ms, Now());
  if (const int err = SetTtyModemLines(fd_, modem_.Dtr(), modem_.Rts()); err != 0) {
    *why = name_ + ": the device refused " + ModemLineName(which) + ": " + std::strerror(err);
    return false;
  }
  return true;
}

void TtyLine::EndPulse() {
  // Expire runs first, so a pulse also ends in modem_ while the device is away, and a reopen sets
  // the levels from after it.
  if (modem_.Expire(Now()) && fd_ >= 0) SetTtyModemLines(fd_, modem_.Dtr(), modem_.Rts());
}

bool TtyLine::SendBreak(std::string* why) {
  // The BREAK must follow the bytes sent before it. Draining can lose the device, so fd_ is
  // checked afterwards.
  DrainOut();
  if (fd_ < 0) {
    *why = Problem();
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

void TtyLine::AddWaits(WaitSet& waits) {
  // Before the checks for a lost device, so that the end of a pulse wakes the program then too.
  if (modem_.PulseEndMs() >= 0) {
    EndPulse();
    if (modem_.PulseEndMs() >= 0) waits.WakeAt(modem_.PulseEndMs());
  }
  if (fd_ < 0) TryReopen();
  if (fd_ < 0) {
    WaitForRetry(waits);
    return;
  }
  bool output = false;
  const Input input = PrepareWait(waits, &output);
  if (input == Input::kLost) return;
  // Input is waited for only on kWait, output only when PrepareWait asks for it; with neither, no
  // descriptor is added.
  const short events = static_cast<short>((input == Input::kWait ? POLLIN : 0) | (output ? POLLOUT : 0));
  if (events) waits.AddFd(fd_, events);
}

std::string TtyLine::Notice() const {
  // A located device is always named, followed by ": " and the drop notice if there is one. A
  // device given by path shows the drop notice alone, or nothing.
  std::string notice = locate_ ? name_ : std::string();
  const std::string dropped = DropNotice(name_);
  if (!dropped.empty()) notice += (notice.empty() ? "" : ": ") + dropped;
  return notice;
}
