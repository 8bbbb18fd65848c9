/*
 * Runs a real ser2net process in front of a pty slave for one test. Start picks a free loopback
 * port, writes the config, spawns the binary, then makes a probe connection and watches the
 * slave's speed to learn when the device was opened and released. A failed Start leaves its reason
 * in error_. pid_ ties Start to Stop: -1 means there is no child to end, so the destructor can
 * call Stop even after a failed start.
 */
#include "tests/support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/tty_speed.h"

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A port nobody listens on now.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which asks the kernel to choose a free one; getsockname then tells
  // which it took.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace

std::string Ser2netBinary() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// device_ is a reference, so the PtyPair must outlive this object.
Ser2net::Ser2net(const PtyPair& device, std::string settings)
    : device_(device), settings_(std::move(settings)) {}

Ser2net::~Ser2net() { Stop(); }

std::string Ser2net::Log() const {
  std::ifstream in(dir_.path() / "ser2net.log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Ser2net::Start() {
  const std::string binary = Ser2netBinary();
  if (binary.empty()) {
    error_ =
        "ser2net is not installed: the device server tests need Debian's ser2net "
        "(apt-get install ser2net; scripts/deps.sh lists it)";
    return false;
  }
  port_ = FreePort();
  const std::string config = (dir_.path() / "ser2net.yaml").string();
  // The unnamed stream is destroyed at the end of this statement, so the file is complete before
  // ser2net is spawned to read it.
  std::ofstream(config) << "connection: &zovur\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                        << "  connector: serialdev," << device_.slave_path() << "," << settings_
                        << ",local\n";
  const std::string log = (dir_.path() / "ser2net.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of the log: file actions run in order, and stderr copies what stdout is
  // by then.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> argv = {binary, "-n", "-u", "-c", config};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + binary + ": " + std::strerror(rc);
    return false;
  }

  // Serving once a connect succeeds; the probe's connection opens the
  // device, and the next connection is served only once it let it go.
  const TtySpeed before = ReadTtySpeed(device_.slave_path());
  int probe = -1;
  bool exited = false;
  PollUntil([&] {
    int status;
    // The child is reaped here and its PID may be reused, so pid_ is reset to keep Stop from
    // signalling another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exited = true;
      return true;
    }
    probe = Connect(port_);
    return probe >= 0;
  }, kDefaultWait);
  if (probe < 0) {
    error_ = std::string(exited ? "ser2net ended at once" : "ser2net did not listen") +
             "; its log:\n" + Log();
    return false;
  }
  const auto speed_now = [&] { return ReadTtySpeed(device_.slave_path()).ospeed; };
  // A changed speed shows that the probe got the device: a slave at 38400 turns to 57600 under
  // "57600n81". If both speeds are equal nothing changes, so running out of time here is not a
  // failure.
  PollUntil([&] { return speed_now() != before.ospeed; }, 2s);
  close(probe);
  if (!PollUntil([&] { return speed_now() == before.ospeed; }, kDefaultWait)) {
    error_ = "ser2net did not let the device go after the first connection; its log:\n" + Log();
    return false;
  }
  return true;
}

void Ser2net::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status;
  // Polls so that a child ignoring SIGTERM cannot hang the test; after SIGKILL the blocking wait
  // reaps it.
  if (!PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 5s)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace e2e
