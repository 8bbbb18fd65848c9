// The standalone zarn-sim binary on a pty and on a loopback TCP port, talked
// to as any terminal program would. Waits are bounded polls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sim/sim_fixture.h"
#include "tests/support/tmux_session.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

// Without the variable, the binary is looked up in the current directory, so the tests must then
// be started from the build folder.
std::string SimBinary() {
  const char* build = std::getenv("ZOVUR_BUILD_DIR");
  return std::string(build ? build : ".") + "/zarn-sim";
}

// zarn-sim as a child process with its standard output and error on pipes.
class SimProcess {
 public:
  // Forks and runs the simulator with standard output and error on one pipe, so FirstLine and
  // AllOutput see both. The arguments are taken by value because execv wants writable strings,
  // which must stay alive until the call.
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      const std::string binary = SimBinary();
      argv.push_back(const_cast<char*>(binary.c_str()));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit ends the child at once, so it neither carries on
      // running the tests nor flushes stdio buffers copied from the parent.
      _exit(127);
    }
    // The parent must drop its write end, or AllOutput would never see end of file after the child
    // has gone.
    close(out[1]);
    out_ = out[0];
  }
  ~SimProcess() {
    // Once Stop has reaped the child its pid may be reused, so waited_ keeps the destructor from
    // signalling another process.
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Its first output line, waiting at most five seconds.
  std::string FirstLine() {
    // Reading one byte at a time leaves everything after the newline in the pipe for AllOutput. If
    // the output ends or a wait runs out, the part read so far is returned.
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0 || read(out_, &c, 1) != 1) break;
      line += c;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Reads to end of file, which comes only when the child has closed its output, so call it after
  // Stop has seen the child end; on a running simulator it blocks.
  std::string AllOutput() {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  // Exit status after SIGTERM (or on its own), -1 if it did not end in 5 s.
  int Stop(bool terminate = true) {
    // Pass false for a run that should end by itself, so that its own exit status is what gets
    // reported.
    if (terminate) kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      // WNOHANG makes this return 0 while the child still runs, which allows 500 tries 10 ms
      // apart.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        // A death by signal becomes 128 plus its number: an unhandled SIGTERM (15) gives 143, so
        // it cannot pass for a clean exit of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10'000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
};

// Reads from `fd` until `wanted` has arrived or five seconds have passed.
std::string ReadUntil(int fd, const std::string& wanted) {
  // On a timeout or closed descriptor the text so far is returned, so the caller's comparison
  // fails and shows it. Reads take up to 512 bytes, so the result can run past `wanted`; callers
  // that compare for equality also check that nothing extra came.
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

void Write(int fd, const std::string& text) {
  // A short write counts as a failure, since half a request or block would only show up later as a
  // missing answer.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}
void Write(int fd, const Bytes& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ZarnSim, ServesTheControllerOnAPty) {
  TempFolder temp;
  SimProcess sim({"--pty", "--disk", (temp.path() / "disk").string()});
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("pty: /dev/pts/")) << first;
  const int fd = open(first.substr(5).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  tcgetattr(fd, &tio);
  // Raw mode stops the terminal layer from echoing the simulator's output back to it and from
  // translating CR or control bytes, which would corrupt the binary blocks. It must be set before
  // the first exchange.
  cfmakeraw(&tio);
  tcsetattr(fd, TCSAFLUSH, &tio);

  // The start-up banner may or may not have been flushed by the open.
  Write(fd, std::string("dir\r"));
  // Searches instead of comparing the whole text, because a banner may stand before the echoed
  // command.
  EXPECT_NE(ReadUntil(fd, "No files\r\nzarn> ").find("dir\r\n Directory of A:"),
            std::string::npos);
  Write(fd, std::string("load\r"));
  EXPECT_TRUE(ReadUntil(fd, "!").ends_with("load\r\n!"));
  const Bytes data = Pattern(300);
  Write(fd, InfoBlock("HELLO.EXE", 300, {2001, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ReadUntil(fd, Text(kAck)), Text(kAck));
  // The 300 bytes go as a full block of 256 and a last one of 44. Each block waits for the answer
  // to the one before, as the loader expects.
  Write(fd, DataBlock(Bytes(data.begin(), data.begin() + 256)));
  EXPECT_EQ(ReadUntil(fd, Text(kAck)), Text(kAck));
  Write(fd, DataBlock(Bytes(data.begin() + 256, data.end())));
  EXPECT_NE(ReadUntil(fd, "zarn> ").find("Received HELLO.EXE: 300 bytes"), std::string::npos);
  EXPECT_EQ(ReadFile(temp.path() / "disk" / "HELLO.EXE"), data);
  close(fd);
  EXPECT_EQ(sim.Stop(), 0) << "SIGTERM ends it cleanly";
}

TEST(ZarnSim, ServesTheQuelModuleOnLoopbackTcp) {
  SimProcess sim({"--device", "quel", "--tcp", "0"});
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("tcp: 127.0.0.1:")) << first;
  const int port = std::atoi(first.substr(15).c_str());
  ASSERT_GT(port, 0);
  // The second round shows that the simulator accepts a new connection after the first client has
  // closed its own.
  for (int client = 0; client < 2; ++client) {  // one after the other
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Write(fd, std::string("VER\r"));
    EXPECT_EQ(ReadUntil(fd, "\r"), "VER 1.3\r");
    close(fd);
  }
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(ZarnSim, BadCommandLineNamesTheProblem) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--pty", "--nak", "2"}, "--nak: \"2\" is not a probability from 0 to 1"},
      {{"--tcp", "70000"}, "--tcp: \"70000\" is not a port from 0 to 65535"},
      {{"--device", "modem", "--pty"}, "--device: \"modem\" is neither controller nor quel"},
      {{"--disk"}, "--disk needs a value"},
      {{}, "give exactly one of --pty and --tcp PORT"},
  };
  for (const auto& c : cases) {
    SimProcess sim(c.args);
    // These runs must end on their own with status 2. Waiting for that first also means AllOutput
    // finds the pipe closed and cannot hang.
    EXPECT_EQ(sim.Stop(/*terminate=*/false), 2);
    EXPECT_NE(sim.AllOutput().find(c.message), std::string::npos) << c.message;
  }
}

TEST(ZarnSim, ZovurWorksOnThePrintedPty) {
  TempFolder temp;
  SimProcess sim({"--pty", "--paced", "--disk", (temp.path() / "disk").string()});
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("pty: /dev/pts/")) << first;
  e2e::SessionOptions options;
  options.args = {"--com1", first.substr(5), "--com2", "none"};
  // The program's folder is the parent of the simulator's disk folder, so the source file and the
  // received copy are separate files.
  options.cwd = temp.path();
  {
    // The temporary stream is closed at the end of this statement, so all 17 bytes are on disk
    // before the program starts.
    std::ofstream(temp.path() / "HELLO.EXE", std::ios::binary) << "hello, controller";
  }
  e2e::TmuxSession zovur(options);
  ASSERT_TRUE(zovur.Started()) << zovur.Error();
  // Typing starts only after the opening screen is up, so that no keys arrive before the program
  // can read them.
  ASSERT_TRUE(zovur.WaitForScreen("Zovur Ver.")) << zovur.Capture();
  zovur.SendText("dir");
  zovur.SendKeys({"Enter"});
  EXPECT_TRUE(zovur.WaitForScreen("Directory of A:")) << zovur.Capture();
  zovur.SendText("load");
  zovur.SendKeys({"Enter"});
  // The loader's '!' must be in before ALT_E: a byte still on its way would
  // be taken as the reply to the first block.
  ASSERT_TRUE(zovur.WaitForScreen("!")) << zovur.Capture();
  zovur.SendKeys({"M-e"});
  ASSERT_TRUE(zovur.WaitForScreen("Input filename:")) << zovur.Capture();
  zovur.SendText("HELLO.EXE");
  zovur.SendKeys({"Enter"});
  // Generous: this checks that the exchange works, not how fast it is.
  EXPECT_TRUE(zovur.WaitForScreen("Received HELLO.EXE: 17 bytes in 1 blocks", 30s))
      << zovur.Capture();
  // Compares the stored bytes themselves, as the message on the screen proves only the name and
  // the counts.
  EXPECT_EQ(ReadFile(temp.path() / "disk" / "HELLO.EXE"), ReadFile(temp.path() / "HELLO.EXE"));
  zovur.SendKeys({"M-x"});
  EXPECT_TRUE(zovur.WaitForExit()) << zovur.Capture();
  EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace simtest
