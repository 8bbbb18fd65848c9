// zarn-sim: the simulated Zarn controller or Quel module on a pty or a TCP
// port, for Zovur and any other terminal program.
//
// One client at a time. On a pty the simulator keeps a slave descriptor of
// its own in raw mode, so the master never hangs up between clients and the
// device's answers are never echoed back to it; with pacing, the baud rate
// and framing follow what the client set on the pty. Serves until SIGTERM or
// SIGINT, then exits cleanly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/wait_set.h"
#include "sim/serve_helpers.h"
#include "sim/sim_args.h"
#include "sim/sim_line.h"

namespace {

volatile sig_atomic_t g_stop = 0;
// SIGTERM and SIGINT are blocked except inside ppoll, so a signal cannot
// slip in between the test of g_stop and the wait.
sigset_t g_wait_mask;

void OnSignal(int) { g_stop = 1; }

int WaitFor(pollfd* fds, size_t count, int timeout_ms) {
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  return ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &g_wait_mask);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

uint32_t BaudOf(speed_t speed) {
  static const struct {
    speed_t code;
    uint32_t baud;
  } kSpeeds[] = {{B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},
                 {B150, 150},     {B200, 200},     {B300, 300},     {B600, 600},
                 {B1200, 1200},   {B1800, 1800},   {B2400, 2400},   {B4800, 4800},
                 {B9600, 9600},   {B19200, 19200}, {B38400, 38400}, {B57600, 57600},
                 {B115200, 115200}};
  for (const auto& s : kSpeeds) {
    if (s.code == speed) return s.baud;
  }
  return 115200;  // faster rates than the UART knows run at its top rate
}

LineFraming FramingOf(const termios& tio) {
  LineFraming framing = FramingAt(BaudOf(cfgetospeed(&tio)));
  switch (tio.c_cflag & CSIZE) {
    case CS5: framing.data_bits = 5; break;
    case CS6: framing.data_bits = 6; break;
    case CS7: framing.data_bits = 7; break;
    default: framing.data_bits = 8; break;
  }
  framing.parity = !(tio.c_cflag & PARENB) ? Parity::kNone
                   : (tio.c_cflag & PARODD) ? Parity::kOdd
                                             : Parity::kEven;
  framing.stop_bits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return framing;
}

struct Pty {
  int master = -1;
  int slave = -1;  // kept open: no hang-up between clients, and raw
  std::string path;
};

bool OpenPty(Pty* pty, std::string* error) {
  pty->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty->master < 0 || grantpt(pty->master) != 0 || unlockpt(pty->master) != 0) {
    *error = std::string("cannot create a pty: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(pty->master);
  if (!name) {
    *error = std::string("cannot name the pty: ") + std::strerror(errno);
    return false;
  }
  pty->path = name;
  pty->slave = open(name, O_RDWR | O_NOCTTY);
  termios tio{};
  if (pty->slave < 0 || tcgetattr(pty->slave, &tio) != 0) {
    *error = "cannot open " + pty->path + ": " + std::strerror(errno);
    return false;
  }
  cfmakeraw(&tio);
  tcsetattr(pty->slave, TCSANOW, &tio);
  SetNonBlocking(pty->master);
  return true;
}

int ListenTcp(int port, int* bound_port, std::string* error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from outside
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  *bound_port = ntohs(address.sin_port);
  return fd;
}

// Moves bytes between one client descriptor and the line until the client
// goes or a signal stops the simulator.
class Pump {
 public:
  explicit Pump(SerialLine& line) : line_(line) {}

  // One pass; false when the client is gone.
  bool Step(int fd) {
    if (!to_line_.empty()) {
      const size_t taken = line_.Transmit(to_line_.data(), to_line_.size());
      to_line_.erase(to_line_.begin(), to_line_.begin() + static_cast<long>(taken));
    }
    if (to_client_.size() < 4096) {
      uint8_t buffer[512];
      for (size_t n; (n = line_.Receive(buffer, sizeof buffer)) > 0;) {
        to_client_.insert(to_client_.end(), buffer, buffer + n);
      }
    }
    if (!to_client_.empty()) {
      const ssize_t n = write(fd, to_client_.data(), to_client_.size());
      if (n > 0) {
        to_client_.erase(to_client_.begin(), to_client_.begin() + n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      }
    }

    WaitSet waits;
    line_.AddWaits(waits);
    std::vector<pollfd> fds;
    fds.push_back({fd, static_cast<short>((to_line_.empty() ? POLLIN : 0) |
                                          (to_client_.empty() ? 0 : POLLOUT)),
                   0});
    const int timeout = static_cast<int>(WaitLeftMs(waits.deadline_ms, SimNowMs()));
    const int ready = WaitFor(fds.data(), fds.size(), timeout);
    if (ready < 0) return errno == EINTR;
    if (fds[0].revents & POLLIN) {
      uint8_t buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      to_line_.insert(to_line_.end(), buffer, buffer + n);
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      return false;
    }
    return true;
  }

  void Reset() {
    to_line_.clear();
    to_client_.clear();
  }

 private:
  SerialLine& line_;
  std::vector<uint8_t> to_line_;
  std::vector<uint8_t> to_client_;
};

int ServePty(const SimConfig& config, SerialLine& line) {
  Pty pty;
  std::string error;
  if (!OpenPty(&pty, &error)) {
    std::fprintf(stderr, "zarn-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("pty: %s\n", pty.path.c_str());
  std::fflush(stdout);
  std::optional<LineFraming> framing;
  line.SetModemLines(true, true);  // powered on: the banner waits on the pty
  Pump pump(line);
  while (!g_stop) {
    termios tio{};
    if (config.options.paced && tcgetattr(pty.slave, &tio) == 0) {
      const LineFraming now = FramingOf(tio);
      if (framing != now) line.ApplyFraming(now);
      framing = now;
    }
    if (!pump.Step(pty.master)) break;
  }
  close(pty.slave);
  close(pty.master);
  return 0;
}

int ServeTcp(const SimConfig& config, SerialLine& line) {
  std::string error;
  int port = 0;
  const int listen_fd = ListenTcp(*config.tcp_port, &port, &error);
  if (listen_fd < 0) {
    std::fprintf(stderr, "zarn-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("tcp: 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  line.ApplyFraming(FramingAt(config.baud));
  Pump pump(line);
  while (!g_stop) {
    pollfd wait_for_client{listen_fd, POLLIN, 0};
    if (WaitFor(&wait_for_client, 1, -1) <= 0) continue;
    const int client = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    // Further clients wait in the listen backlog until this one leaves.
    line.SetModemLines(true, true);
    while (!g_stop && pump.Step(client)) {
    }
    line.SetModemLines(false, false);
    pump.Reset();
    close(client);
  }
  close(listen_fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimConfig config;
  if (const std::optional<int> status = AnswerSimArgs(argc, argv, &config)) return *status;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, &g_wait_mask);

  const std::unique_ptr<SerialLine> line = MakeSimLine(config.device, config.options, SimNowMs);
  return config.pty ? ServePty(config, *line) : ServeTcp(config, *line);
}
