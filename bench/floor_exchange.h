// The stop-and-wait exchange of the floor programs (pty_floor, tcp_floor):
// the PC side writes a 260-byte block and waits for the one-byte ACK; the
// loader collects the block and answers at once. Both wait in poll() and
// then read, as an event-driven program does. Header-only: each floor is
// one small program with nothing else linked in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace floor_exchange {

constexpr int kBlockSize = 260;
constexpr unsigned char kAck = 6;
constexpr int kPollLimitMs = 5000;

inline const char* program = "floor";

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what, std::strerror(errno));
  std::exit(1);
}

// Waits for and reads exactly `size` bytes; a silent or closed peer ends the
// program, since a floor measured against a stalled peer means nothing.
inline void Collect(int fd, unsigned char* buffer, int size) {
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

inline void Send(int fd, const unsigned char* data, int size) {
  for (int done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write");
    done += static_cast<int>(n);
  }
}

inline void Loader(int fd, int exchanges) {
  unsigned char block[kBlockSize];
  for (int i = 0; i < exchanges; ++i) {
    Collect(fd, block, kBlockSize);
    Send(fd, &kAck, 1);
  }
}

// The loader's process: serves `exchanges` blocks, then stays until the PC
// side has read the last ACK and closed its end (a pty would hang up
// before, a socket reset), and ends.
[[noreturn]] inline void ServeAndExit(int fd, int exchanges) {
  Loader(fd, exchanges);
  unsigned char rest[kBlockSize];
  while (read(fd, rest, sizeof rest) > 0) {
  }
  _exit(0);
}

inline double CpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// The PC side: one exchange to warm up, then `rounds` timed ones. Prints
// the mean microseconds per exchange and this side's CPU (user + system)
// per exchange.
inline void RunPc(int fd, int rounds) {
  unsigned char block[kBlockSize];
  for (int i = 0; i < kBlockSize; ++i) block[i] = static_cast<unsigned char>(i);
  unsigned char reply = 0;
  Send(fd, block, kBlockSize);
  Collect(fd, &reply, 1);

  const double cpu_start = CpuMicroseconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    Send(fd, block, kBlockSize);
    Collect(fd, &reply, 1);
  }
  const auto end = std::chrono::steady_clock::now();
  const double cpu = CpuMicroseconds() - cpu_start;
  const double us = std::chrono::duration<double, std::micro>(end - start).count() / rounds;
  std::printf("%.1f %.1f\n", us, cpu / rounds);
}

// The parent's end: waits for the loader; 0, or 1 when it failed.
inline int AwaitLoader(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  std::fprintf(stderr, "%s: the loader side failed\n", program);
  return 1;
}

// A socket listening on 127.0.0.1 at a port the kernel picks (in
// *address); -1 when there is none.
inline int ListenOnLoopback(sockaddr_in* address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof *address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// ROUNDS from the command line (default 4096); 0 after a usage message.
inline int Rounds(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 4096;
  if (rounds <= 0) std::fprintf(stderr, "usage: %s [ROUNDS] (ROUNDS a positive number)\n", program);
  return rounds > 0 ? rounds : 0;
}

}  // namespace floor_exchange
