// Shared lines of the real zovur binary in tmux: clients on a Unix socket or
// a loopback TCP port get what the line delivers, byte for byte as the log
// records it; one writer types into the program and so reaches the
// controller (zarn-sim); a second writer and the clients of a read-only
// share are told they watch; a client that stalls is dropped while the
// others and the screen get everything; the socket is private, replaced
// when stale, refused when something else is there, and gone at the end.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/batch_e2e.h"
#include "tests/support/case_name.h"
#include "tests/support/pane_process.h"
#include "tests/support/read_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* kBanner = "Zovur Ver. 1.01.2";
// Unit of the floods: one MiB for the watchers of a complete copy, about four for the client that
// stalls.
constexpr size_t kMiB = 1 << 20;

// A client of a share, as a test harness or a logger of the user's would
// be: a plain socket, read without blocking into Received().
class Client {
 public:
  // The address is zeroed and the copy stops one byte short of the array, so the path stays
  // null-terminated.
  static std::unique_ptr<Client> Unix(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return Connect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // Takes the port in host byte order and connects to the loopback address. Like Unix(), it gives
  // null if nothing accepts the connection.
  static std::unique_ptr<Client> Tcp(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Connect(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The descriptor stays owned by the client; callers may poll it or send on it but must not close
  // it.
  int fd() const { return fd_; }
  // Meant for short texts that one send takes whole. MSG_NOSIGNAL turns a closed far end into a
  // failed assertion, where SIGPIPE would end the test program.
  void Write(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads what is there; false once the far end closed.
  bool Read() {
    char buffer[65536];
    for (;;) {
      // Loops until the socket has nothing more. Zero means the far end closed and is remembered
      // in closed_; a negative result, such as EAGAIN on an empty socket, leaves the client
      // counted as open.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) closed_ = true;
      return !closed_;
    }
  }
  // Reads first, so the result is up to date, and returns a reference to the buffer that later
  // reads extend. There is no lock: one thread at a time may use a client.
  const std::string& Received() {
    Read();
    return received_;
  }
  bool WaitFor(const std::string& needle) {
    return e2e::PollUntil([&] { return Received().find(needle) != std::string::npos; }, e2e::kDefaultWait);
  }
  // Takes in all that still waits in the socket before it sees the end, so Received() is complete
  // afterwards.
  bool WaitForClose() {
    return e2e::PollUntil([&] { return !Read(); }, e2e::kDefaultWait);
  }

 private:
  static std::unique_ptr<Client> Connect(int family, const sockaddr* address, socklen_t length) {
    // The constructor is private, which make_unique cannot reach. Owning the client from here on
    // also closes the descriptor when connect fails and null is returned.
    auto client = std::unique_ptr<Client>(new Client);
    // SOCK_CLOEXEC keeps the connection out of programs the test starts; a copy held there would
    // keep it open after the client closes.
    client->fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client->fd_ < 0 || connect(client->fd_, address, length) != 0) return nullptr;
    return client;
  }
  Client() = default;

  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

// Reads a set of clients on a thread of its own while the test floods the
// line, until each has `bytes` (or is closed) or the time is up.
void ReadAll(const std::vector<Client*>& clients, size_t bytes) {
  // When the time is up the function returns without a word; the callers compare Received()
  // afterwards and report what is missing.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    for (Client* c : clients) fds.push_back({c->fd(), POLLIN, 0});
    // The 20 ms limit brings the loop back to the deadline check even when no client has data.
    poll(fds.data(), fds.size(), 20);
    bool all = true;
    for (Client* c : clients) {
      // A closed client counts as finished, however little it got, so one that was dropped does
      // not hold the others until the deadline.
      if (c->Read() && c->Received().size() < bytes) all = false;
    }
    if (all) return;
  }
}

// Binding with port 0 lets the kernel pick a free port, and getsockname reads back which one. The
// socket is closed again so that the caller or zovur can bind that number.
uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  // The four-iterator form stops at the end of the shorter string: "abc" and "abcd" give sizes 3
  // and 4 and a first difference at 3.
  const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at);
}

class ShareEndToEnd : public ::testing::Test {
 protected:
  // zovur on the pty's slave as COM1, 26 rows so the host row shows below
  // the screen.
  void Start(std::vector<std::string> extra, const std::string& com1 = {}) {
    e2e::SessionOptions options;
    // Without com1 the line is the fixture's own pty and the test plays the controller; the
    // zarn-sim test passes the simulator's path instead.
    options.args = {"--com1", com1.empty() ? pty_.slave_path() : com1, "--com2", "none"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.cwd = dir_.path();
    options.rows = 26;
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    ASSERT_TRUE(session_->WaitForScreen(kBanner)) << session_->Capture();
  }
  // The last row's marker cells.
  bool WaitForMarker(const std::string& marker) {
    // Compares 16 cells: a blank, the marker and padding. "COM1 shared 8" has 13 characters, so
    // two blanks follow. The marker may have at most 15, or the count of blanks would wrap. Tests
    // wait for this after connecting, because connect() can succeed before the program has
    // accepted the client.
    return e2e::PollUntil([&] { return PcRow(24).substr(46, 16) == " " + marker + std::string(15 - marker.size(), ' '); },
                          e2e::kDefaultWait);
  }
  std::string PcRow(int row) {
    std::string screen = session_->Capture();
    size_t at = 0;
    for (int r = 0; r < row && at != std::string::npos; ++r) at = screen.find('\n', at) + 1;
    std::string line = at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
    line.resize(80, ' ');
    return line;
  }
  void Quit() {
    session_->SendKeys({"C-a", "x"});
    ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  }
  // Writes `bytes` into the line from a thread of its own (the pty holds a
  // few KiB only); Join() waits for it.
  void Flood(std::string bytes) {
    // The thread owns its copy of the bytes. An exception leaving it would call std::terminate, so
    // the text is kept in flood_error_ for Join() to report.
    flood_ = std::thread([this, bytes = std::move(bytes)] {
      try {
        // Writes slices of 64 KiB, 16 of them for one MiB; substr shortens the last one by itself.
        for (size_t at = 0; at < bytes.size(); at += 64 * 1024) pty_.Write(std::string_view(bytes).substr(at, 64 * 1024));
      } catch (const std::exception& e) {
        flood_error_ = e.what();
      }
    });
  }
  void Join() {
    // The join comes before flood_error_ is read, as the thread may still be writing it until
    // then.
    if (flood_.joinable()) flood_.join();
    EXPECT_TRUE(flood_error_.empty()) << flood_error_;
  }
  // An ASSERT that leaves a test early skips Join(), and destroying a joinable thread would
  // terminate the program. The members still exist while this body runs, so the thread can go on
  // using the pty.
  ~ShareEndToEnd() override {
    if (flood_.joinable()) flood_.join();
  }
  fs::path Socket() const { return dir_.path() / "com1.sock"; }

  e2e::TempDir dir_;
  e2e::PtyPair pty_;
  std::unique_ptr<e2e::TmuxSession> session_;
  std::thread flood_;
  std::string flood_error_;
};

TEST_F(ShareEndToEnd, EightWatchersGetAFloodByteForByteAsTheLogHasIt) {
  const fs::path log = dir_.path() / "com1.log";
  Start({"--share-com1", "unix:" + Socket().string(), "--log-com1", log.string()});
  std::vector<std::unique_ptr<Client>> watchers;
  // ReadAll takes plain pointers; watchers keeps the ownership and outlives the call.
  std::vector<Client*> all;
  for (int i = 0; i < 8; ++i) {
    watchers.push_back(Client::Unix(Socket()));
    ASSERT_TRUE(watchers.back()) << i;
    all.push_back(watchers.back().get());
  }
  // The flood waits until the program counts all eight, so that each is attached before the first
  // byte.
  ASSERT_TRUE(WaitForMarker("COM1 shared 8")) << session_->Capture();

  std::mt19937 random(27);
  std::string bytes(kMiB, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  Flood(bytes);
  // Reads on this thread while the flood writes on its own. If nobody read, the watchers would
  // fall behind and could be dropped.
  ReadAll(all, bytes.size());
  Join();
  ASSERT_TRUE(e2e::PollUntil([&] { return ReadFile(log).size() >= bytes.size(); }, e2e::kDefaultWait));
  Quit();
  const std::string logged = ReadFile(log);
  ASSERT_TRUE(logged == bytes) << FirstDifference(logged, bytes);
  for (size_t i = 0; i < watchers.size(); ++i) {
    // Equality with the log also shows that no watcher was sent anything besides the line's own
    // bytes.
    EXPECT_TRUE(watchers[i]->Received() == logged) << "watcher " << i << ": "
                                                    << FirstDifference(watchers[i]->Received(), logged);
  }
}

// Row i of a flood without line ends: a lost byte shifts every later row.
std::string FloodRow(int i) {
  char number[16];
  // Seven digits and 73 x make exactly 80 cells, the width of the screen: row 12 is "0000012" and
  // then the x.
  std::snprintf(number, sizeof number, "%07d", i);
  return std::string(number) + std::string(73, 'x');
}

TEST_F(ShareEndToEnd, AStalledWatcherIsDroppedWhileTheOthersAndTheScreenGetEverything) {
  Start({"--share-com1", "unix:" + Socket().string()});
  // Connected first, so it is client #1 in the message awaited below. Nothing reads from it until
  // the flood is over.
  auto stalled = Client::Unix(Socket());
  auto first = Client::Unix(Socket());
  auto second = Client::Unix(Socket());
  ASSERT_TRUE(stalled && first && second);
  ASSERT_TRUE(WaitForMarker("COM1 shared 3")) << session_->Capture();

  // Far more than the queue and the socket's buffers hold together.
  constexpr int kRows = 4 * kMiB / 80;
  std::string bytes;
  // 4 MiB / 80 gives 52428 rows, or 4194240 bytes; the end line with its line ends adds 16.
  for (int i = 0; i < kRows; ++i) bytes += FloodRow(i);
  bytes += "\r\nEND-OF-FLOOD\r\n";
  Flood(bytes);
  // This thread is about to wait for the message on the screen, so the two healthy clients need
  // another one to read them meanwhile.
  std::thread readers([&] { ReadAll({first.get(), second.get()}, bytes.size()); });
  // The clients are sockets of this test process, hence its own pid. The result is kept and
  // asserted after the joins, because leaving the test with a joinable thread would terminate the
  // program.
  const bool told = session_->WaitForScreen("COM1 share: client #1 (pid " + std::to_string(getpid()) +
                                            ") dropped: it fell 1 MiB behind");
  readers.join();
  Join();
  ASSERT_TRUE(told) << session_->Capture();
  ASSERT_TRUE(session_->WaitForScreen("END-OF-FLOOD")) << session_->Capture();
  EXPECT_TRUE(WaitForMarker("COM1 shared 2")) << session_->Capture();

  EXPECT_TRUE(first->Received() == bytes) << FirstDifference(first->Received(), bytes);
  EXPECT_TRUE(second->Received() == bytes) << FirstDifference(second->Received(), bytes);
  // The stalled one got what its socket held, without a hole, then its end.
  ASSERT_TRUE(stalled->WaitForClose());
  const std::string& part = stalled->Received();
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), bytes.size());
  // What arrived must be a prefix of the flood: bytes may be missing at the end but not in the
  // middle.
  EXPECT_TRUE(bytes.compare(0, part.size(), part) == 0) << FirstDifference(part, bytes.substr(0, part.size()));
  // The screen's rows above the end are the flood's last, in order (the
  // row the last wrap left blank skipped).
  std::vector<std::string> rows;
  for (int row = 0; row < 24; ++row) rows.push_back(PcRow(row));
  const auto end = std::find(rows.begin(), rows.end(), "END-OF-FLOOD" + std::string(68, ' '));
  ASSERT_NE(end, rows.end()) << session_->Capture();
  int k = kRows - 1;
  // Walks upward from the row above the end line. k is the number expected next and goes down with
  // each row that is not blank.
  for (auto row = std::make_reverse_iterator(end); row != rows.rend(); ++row) {
    if (*row == std::string(80, ' ')) continue;
    EXPECT_EQ(*row, FloodRow(k)) << session_->Capture();
    --k;
  }
  // k starts at kRows - 1 and drops by one a row, so this holds once at least 15 rows were
  // compared. Without it a nearly blank screen would pass.
  EXPECT_LT(k, kRows - 15) << session_->Capture();
}

TEST_F(ShareEndToEnd, TheWritersTextReachesZarnSimAndItsEchoEveryWatcher) {
  e2e::TempDir disk;
  batchtest::SimPty sim(disk.path().string());
  ASSERT_FALSE(sim.path().empty());
  const uint16_t port = FreeTcpPort();
  Start({"--share-com1", "tcp:" + std::to_string(port)}, sim.path());
  // The order of connecting gives the numbers: the writer is #1 and the second writer #3, as the
  // refusal and the host help name them.
  auto writer = Client::Tcp(port);
  auto watcher = Client::Tcp(port);
  auto second = Client::Tcp(port);
  ASSERT_TRUE(writer && watcher && second);
  ASSERT_TRUE(WaitForMarker("COM1 shared 3")) << session_->Capture();

  // No client is the writer at first; the first one to send becomes it.
  writer->Write("dir\r");
  EXPECT_TRUE(session_->WaitForScreen(") is the writer")) << session_->Capture();
  // The client's own port is picked by the kernel, so the match ends at the colon.
  EXPECT_NE(PcRow(25).find("COM1 share: client #1 (127.0.0.1:"), std::string::npos) << session_->Capture();
  for (Client* c : {writer.get(), watcher.get(), second.get()}) {
    EXPECT_TRUE(c->WaitFor("dir\r\n Directory of A:")) << c->Received();
  }
  EXPECT_TRUE(session_->WaitForScreen(" Directory of A:")) << session_->Capture();

  // A second writer is told, once, and nothing it sends is typed.
  const std::string refusal =
      "zovur: client #1 types into COM1 already; you are a watcher and what you send is not typed\r\n";
  second->Write("xyz");
  // Waiting for the refusal settles the fate of "xyz" before the writer goes on. Had it been
  // typed, the controller would have got "xyzhelp" and not "help".
  ASSERT_TRUE(second->WaitFor(refusal)) << second->Received();
  second->Write("more");
  writer->Write("help\r");
  for (Client* c : {writer.get(), watcher.get(), second.get()}) {
    EXPECT_TRUE(c->WaitFor("help\r\nCommands:")) << c->Received();
  }
  EXPECT_EQ(watcher->Received().find("xyz"), std::string::npos) << watcher->Received();
  const std::string& told = second->Received();
  // The first and the last occurrence being the same one means there is just one, although "more"
  // was sent after the refusal.
  EXPECT_EQ(told.find(refusal), told.rfind(refusal)) << "told once";
  EXPECT_EQ(watcher->Received().find("zovur:"), std::string::npos) << "only the refused client is told";

  // The host help lists the share and its clients with the session's state.
  session_->SendKeys({"C-a", "?"});
  ASSERT_TRUE(session_->WaitForScreen("Share: COM1 on tcp:127.0.0.1:" + std::to_string(port) + ": 3 connected"))
      << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("(writer)")) << session_->Capture();
  const std::string help = session_->Capture();
  const size_t writer_at = help.find("#1 127.0.0.1:");
  EXPECT_NE(writer_at, std::string::npos) << help;
  EXPECT_NE(help.find("#3 127.0.0.1:"), std::string::npos) << help;
  session_->SendKeys({"q"});
  // The help must be gone before Quit() sends its keys, so that they go to the terminal and not to
  // the help.
  EXPECT_TRUE(e2e::PollUntil([&] { return session_->Capture().find("Share: COM1 on") == std::string::npos; },
                             e2e::kDefaultWait));
  Quit();
}

TEST_F(ShareEndToEnd, AWriterThatSendsMuchIsTypedWholeAndInOrder) {
  Start({"--share-com1", "unix:" + Socket().string()});
  auto writer = Client::Unix(Socket());
  ASSERT_TRUE(writer);
  ASSERT_TRUE(WaitForMarker("COM1 shared 1")) << session_->Capture();
  // Far more than the keyboard buffer and the share's key backlog: the
  // socket holds the writer back, and every key reaches the line.
  std::string text;
  for (int i = 0; text.size() < 200 * 1024; ++i) text += "line " + std::to_string(i) + " of the writer;";
  // send() blocks while the socket is full, so it runs beside the polling below. Each call may
  // take just part of the rest, and the loop goes on from there.
  std::thread send([&] {
    for (size_t at = 0; at < text.size();) {
      // The :: is needed because the thread variable is itself called send and hides the function.
      const ssize_t n = ::send(writer->fd(), text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  });
  const bool all = e2e::PollUntil([&] { return pty_.Received().size() >= text.size(); }, 4 * e2e::kDefaultWait);
  // Joined before the assertion, which could otherwise leave the test while the thread is still
  // joinable.
  send.join();
  ASSERT_TRUE(all) << pty_.Received().size() << " of " << text.size();
  EXPECT_TRUE(pty_.Received() == text) << FirstDifference(pty_.Received(), text);
  Quit();
}

TEST_F(ShareEndToEnd, AReadOnlyShareTellsAWritingClientAndTypesNothing) {
  Start({"--share-com1", "unix:" + Socket().string() + ",ro"});
  auto client = Client::Unix(Socket());
  ASSERT_TRUE(client);
  ASSERT_TRUE(WaitForMarker("COM1 shared 1")) << session_->Capture();
  client->Write("dir\r");
  EXPECT_TRUE(client->WaitFor("zovur: this share of COM1 is read-only; you are a watcher and what you "
                              "send is not typed\r\n"))
      << client->Received();
  // A key typed at the terminal itself still goes out. As the line then holds exactly "k", nothing
  // of the client's "dir\r" came before it.
  session_->SendText("k");
  ASSERT_TRUE(pty_.WaitForReceived("k")) << pty_.Received();
  EXPECT_EQ(pty_.Received(), "k");
  // The refused client stays connected and goes on receiving the line.
  pty_.Write("still watching\r\n");
  EXPECT_TRUE(client->WaitFor("still watching\r\n")) << client->Received();
  Quit();
}

TEST_F(ShareEndToEnd, TheDocumentedSocatWatcherGetsTheLine) {
  Start({"--share-com1", "unix:" + Socket().string()});
  const fs::path out = dir_.path() / "watched";
  // With -u socat copies one way, from the socket to its output, which the shell sends to a file
  // the test can poll.
  const std::string command = "socat -u UNIX-CONNECT:" + Socket().string() + " - > " + out.string();
  FILE* socat = popen(command.c_str(), "r");
  ASSERT_NE(socat, nullptr);
  ASSERT_TRUE(WaitForMarker("COM1 shared 1")) << session_->Capture();
  pty_.Write("seen by socat\r\n");
  EXPECT_TRUE(e2e::PollUntil([&] { return ReadFile(out) == "seen by socat\r\n"; }, e2e::kDefaultWait))
      << ReadFile(out);
  Quit();  // socat ends when the share closes
  // pclose waits for socat to end, so it has to come after Quit(); before that it would block.
  EXPECT_EQ(pclose(socat), 0);
}

struct EndCase {
  const char* name;
  int signal;  // 0: Alt+X
};

// The fixture is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would add a second Test base.
class ShareSocketEnd : public ShareEndToEnd, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ShareSocketEnd, TheSocketIsPrivateAndGoneAtTheEnd) {
  Start({"--share-com1", "unix:" + Socket().string()});
  struct stat st;
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Read and write for the owner alone: other users need write permission on a Unix socket to
  // connect to it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto client = Client::Unix(Socket());
  ASSERT_TRUE(client);
  ASSERT_TRUE(WaitForMarker("COM1 shared 1")) << session_->Capture();
  if (GetParam().signal == 0) {
    session_->SendKeys({"M-x"});
  } else {
    const pid_t zovur = ChildOf(session_->PanePid());
    ASSERT_GT(zovur, 0);
    kill(zovur, GetParam().signal);
  }
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  // Alt+X is a normal exit with 0. The signals give 128 plus their number: 143 for SIGTERM, 129
  // for SIGHUP.
  EXPECT_EQ(session_->ExitStatus(), GetParam().signal == 0 ? 0 : 128 + GetParam().signal);
  // symlink_status looks at the path itself, so a dangling link left there would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Socket())));
  EXPECT_TRUE(client->WaitForClose());
}

INSTANTIATE_TEST_SUITE_P(Ends, ShareSocketEnd,
                         ::testing::Values(EndCase{"AltX", 0}, EndCase{"Sigterm", SIGTERM},
                                           EndCase{"Sighup", SIGHUP}),
                         ByName());

// A socket at `path` that nobody listens on, as a killed Zovur leaves it.
void LeaveStaleSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a bound Unix socket does not remove its path, and connecting to what remains is
  // refused because no one listens.
  close(fd);
}

TEST_F(ShareEndToEnd, AStaleSocketIsReplaced) {
  LeaveStaleSocket(Socket());
  Start({"--share-com1", "unix:" + Socket().string()});
  struct stat st;
  ASSERT_EQ(lstat(Socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A connection succeeds only if a listening socket has taken the place of the stale one.
  auto client = Client::Unix(Socket());
  ASSERT_TRUE(client);
  EXPECT_TRUE(WaitForMarker("COM1 shared 1")) << session_->Capture();
  Quit();
}

// The address is built by a function because the temporary folder does not exist yet when the
// cases are listed; the test calls it with the folder it has made.
struct RefusedCase {
  const char* name;
  std::function<std::string(const fs::path& dir)> address;  // sets up what is in the way
  int status;
  const char* message;
};

class RefusedShare : public ::testing::TestWithParam<RefusedCase> {};

// Each case gets the live socket, the file and the folder, whichever one it points at, so the
// checks at the end also show that the others were left alone.
TEST_P(RefusedShare, EndsTheProgramBeforeTheScreenSayingWhy) {
  e2e::TempDir dir;
  // A live socket in the way: a program that listens there.
  const int live = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (dir.path() / "live.sock").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening is enough to count as live: the kernel completes a connection into the backlog
  // without an accept.
  ASSERT_EQ(listen(live, 1), 0);
  std::ofstream(dir.path() / "file") << "kept";
  fs::create_directory(dir.path() / "folder");

  e2e::SessionOptions options;
  options.args = {"--com1", "sim", "--com2", "none", "--share-com1", GetParam().address(dir.path())};
  options.cwd = dir.path();
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  // Closed after the program has ended, so that it finds a listener for its whole run.
  close(live);
  EXPECT_EQ(session.ExitStatus(), GetParam().status);
  const std::string screen = session.CaptureWithHistory();
  EXPECT_NE(screen.find(GetParam().message), std::string::npos) << screen;
  EXPECT_EQ(screen.find(kBanner), std::string::npos) << screen;
  // Refusing must not damage what is in the way: the file keeps its content, and the folder and
  // the socket's path remain.
  EXPECT_EQ(ReadFile(dir.path() / "file"), "kept");
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(fs::exists(dir.path() / "live.sock"));
}

// A path that cannot be used ends with status 1, an address refused as an argument with 2. The
// messages are parts of the output, as the temporary folder's name changes with each run.
INSTANTIATE_TEST_SUITE_P(
    InTheWay, RefusedShare,
    ::testing::Values(
        RefusedCase{"AFile", [](const fs::path& d) { return "unix:" + (d / "file").string(); }, 1,
                    "something other than a socket is there (a file); Zovur replaces only a socket left"},
        RefusedCase{"AFolder", [](const fs::path& d) { return "unix:" + (d / "folder").string(); }, 1,
                    "something other than a socket is there (a folder)"},
        RefusedCase{"ALiveSocket", [](const fs::path& d) { return "unix:" + (d / "live.sock").string(); }, 1,
                    "another program (another Zovur?) listens there; give another path"},
        RefusedCase{"AFolderThatIsNotThere",
                    [](const fs::path& d) { return "unix:" + (d / "none" / "s").string(); }, 1,
                    "cannot make the socket there: No such file or directory"},
        RefusedCase{"AnyAddress", [](const fs::path&) { return std::string("tcp:0.0.0.0:7001"); }, 2,
                    "zovur: --share-com1: 'tcp:0.0.0.0:7001': a share listens on the loopback address "
                    "127.0.0.1 only"},
        RefusedCase{"ANetworkAddress", [](const fs::path&) { return std::string("tcp:192.168.1.5:7001"); }, 2,
                    "whoever reaches it sees the line and may type into the controller"}),
    ByName());

TEST(ShareTcpPort, APortInUseIsRefused) {
  const uint16_t port = FreeTcpPort();
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The listener holds the port from before zovur starts until it has exited, so its own attempt
  // to bind must fail.
  ASSERT_EQ(listen(taken, 1), 0);
  e2e::SessionOptions options;
  options.args = {"--com1", "sim", "--share-com1", "tcp:" + std::to_string(port)};
  e2e::TmuxSession session(options);
  ASSERT_TRUE(session.Started()) << session.Error();
  ASSERT_TRUE(session.WaitForExit()) << session.Capture();
  close(taken);
  EXPECT_EQ(session.ExitStatus(), 1);
  EXPECT_NE(session.CaptureWithHistory().find("another program listens on that port"), std::string::npos)
      << session.CaptureWithHistory();
}

}  // namespace
