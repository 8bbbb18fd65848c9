// pty_floor: what one stop-and-wait block exchange over a pty costs on this
// machine when neither side does any work.
//
// The parent plays the PC: it writes a 260-byte block to the pty's slave and
// waits for the one-byte ACK. The child plays an instant loader on the
// master: it collects the 260 bytes and answers at once. Both wait in poll()
// and then read, as an event-driven program does. Prints the mean
// microseconds per exchange over ROUNDS exchanges (default 4096), after one
// exchange to warm up.
//
//     pty_floor [ROUNDS]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBlockSize = 260;
constexpr unsigned char kAck = 6;
constexpr int kPollLimitMs = 5000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "pty_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Waits for and reads exactly `size` bytes; a silent or closed peer ends the
// program, since a floor measured against a stalled peer means nothing.
void Collect(int fd, unsigned char* buffer, int size) {
  for (int have = 0; have < size;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) Fail("the other side went quiet");
    const ssize_t n = read(fd, buffer + have, static_cast<size_t>(size - have));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) Fail("read");
    have += static_cast<int>(n);
  }
}

void Send(int fd, const unsigned char* data, int size) {
  for (int done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write");
    done += static_cast<int>(n);
  }
}

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) Fail("tcgetattr");
  cfmakeraw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) Fail("tcsetattr");
}

void Loader(int master, int exchanges) {
  unsigned char block[kBlockSize];
  for (int i = 0; i < exchanges; ++i) {
    Collect(master, block, kBlockSize);
    Send(master, &kAck, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 4096;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: pty_floor [ROUNDS] (ROUNDS a positive number)\n");
    return 2;
  }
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
    Loader(master, rounds + 1);
    // The last ACK must be read before the pty hangs up: stay until the
    // other side has closed the slave (the read then fails).
    unsigned char rest[kBlockSize];
    while (read(master, rest, sizeof rest) > 0) {
    }
    _exit(0);
  }
  close(master);

  unsigned char block[kBlockSize];
  for (int i = 0; i < kBlockSize; ++i) block[i] = static_cast<unsigned char>(i);
  unsigned char reply = 0;
  Send(slave, block, kBlockSize);
  Collect(slave, &reply, 1);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    Send(slave, block, kBlockSize);
    Collect(slave, &reply, 1);
  }
  const auto end = std::chrono::steady_clock::now();

  close(slave);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pty_floor: the loader side failed\n");
    return 1;
  }
  const double us = std::chrono::duration<double, std::micro>(end - start).count() / rounds;
  std::printf("%.1f\n", us);
  return 0;
}
