// Windows LINEs: COM ports on the command line, their opening, raw TCP
// through Winsock with a lost and returning connection, and the RFC 2217
// line over Winsock.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <functional>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "host/base/host_pass.h"
#include "host/lines/rfc2217_line.h"
#include "host/lines/tcp_line.h"
#include "host/lines/win32/com_line.h"
#include "host/lines/win32/com_port_list.h"
#include "platform/machine.h"

namespace {

TEST(WindowsLineSpecTest, ComPortsAreDeviceLines) {
  // Numbers 1 to 255 are accepted in either case, and anything after the device prefix, such as
  // CNCA0, passes too. The path keeps the text exactly as typed, so "com5" is not turned into
  // capitals.
  for (const char* text : {"COM1", "com5", "COM12", "COM255", "\\\\.\\COM12", "\\\\.\\CNCA0"}) {
    std::string error;
    auto spec = ParseLineSpec(text, &error);
    ASSERT_TRUE(spec) << text << ": " << error;
    EXPECT_EQ(spec->kind, LineSpec::Kind::kTty) << text;
    EXPECT_EQ(spec->path, text);
  }
}

TEST(WindowsLineSpecTest, OtherNamesSayWhatALineIs) {
  // COM0 and COM256 sit just outside the range, and a bare device prefix names no port.
  for (const char* text : {"COM", "COM0", "COM256", "COMX", "ttyS0", "/dev/ttyS0", "\\\\.\\"}) {
    std::string error;
    EXPECT_FALSE(ParseLineSpec(text, &error)) << text;
    EXPECT_NE(error.find("a serial port such as COM1"), std::string::npos) << error;
  }
  EXPECT_NE(UsageText().find("COM1, COM3, \\\\.\\COM10"), std::string::npos);
  EXPECT_EQ(UsageText().find("/dev/tty"), std::string::npos);
}

TEST(ComLineTest, DevicePathsAndAMissingPort) {
  EXPECT_EQ(ComDevicePath("COM5"), L"\\\\.\\COM5");
  EXPECT_EQ(ComDevicePath("\\\\.\\COM12"), L"\\\\.\\COM12");
  std::string error;
  // This relies on the test machine having no COM199. The message must start with the port's name,
  // which is what rfind at position 0 checks.
  EXPECT_EQ(ComLine::Open("COM199", [] { return int64_t{0}; }, &error), nullptr);
  EXPECT_EQ(error.rfind("COM199: ", 0), 0u) << error;
  EXPECT_NE(ComOpenError("COM3", ERROR_FILE_NOT_FOUND).find("no such port"), std::string::npos);
  EXPECT_NE(ComOpenError("COM3", ERROR_ACCESS_DENIED).find("busy"), std::string::npos);
}

TEST(ComPortListTest, PortsInNumberOrderAndASayWhenThereIsNone) {
  // Sorting as text would put COM10 before COM3, so the input order and the numbers are chosen to
  // show that the port number decides. The names are padded to eight columns.
  EXPECT_EQ(ComPortListText({{"COM10", "\\Device\\VCP1"}, {"COM3", "\\Device\\VCP0"}, {"COM1", "\\Device\\Serial0"}}),
            "COM1    \\Device\\Serial0\n"
            "COM3    \\Device\\VCP0\n"
            "COM10   \\Device\\VCP1\n");
  EXPECT_NE(ComPortListText({}).find("No serial ports found"), std::string::npos);
}

// A listening socket on 127.0.0.1 for the line to connect to.
class Listener {
 public:
  // Port 0 lets the system pick a free port, and getsockname reads it back for port(). Start has
  // to come first, because socket fails until Winsock has been started in the process.
  explicit Listener(uint16_t port = 0) {
    std::string error;
    EXPECT_TRUE(TcpSocket::Start(&error)) << error;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    BOOL yes = TRUE;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(socket_, 1), 0);
    int length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (client_ != INVALID_SOCKET) closesocket(client_);
    closesocket(socket_);
  }
  uint16_t port() const { return port_; }
  // Blocks until a line connects. The listener keeps ownership of the returned socket, so callers
  // must not close it. It holds one client at a time: call DropClient before accepting the next.
  SOCKET Accept() {
    client_ = accept(socket_, nullptr, nullptr);
    return client_;
  }
  // Marking the socket invalid keeps the destructor from closing it a second time.
  void DropClient() {
    closesocket(client_);
    client_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// Receives from the line until `count` bytes came (or `until` holds),
// waiting as a halted machine would.
std::string ReceiveFrom(SerialLine& line, size_t count, const std::function<bool()>& until = {}) {
  // Bytes already there are drained before any waiting. An empty turn waits at most 50 ms, so 200
  // turns end after roughly ten seconds, and a dead line gives a short result rather than a
  // hanging test. The result can be longer than count, since a single read takes up to 64 bytes.
  std::string got;
  for (int turn = 0; turn < 200 && got.size() < count && !(until && until()); ++turn) {
    uint8_t buffer[64];
    const size_t n = line.Receive(buffer, sizeof buffer);
    got.append(reinterpret_cast<char*>(buffer), n);
    if (n > 0) continue;
    WaitSet waits;
    line.AddWaits(waits);
    std::vector<HANDLE> handles;
    for (void* h : waits.handles) handles.push_back(static_cast<HANDLE>(h));
    // FALSE wakes on the first handle that is signalled. With no handles the call would fail at
    // once and the turns would be used up in no time, hence the Sleep.
    if (!handles.empty()) WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 50);
    else Sleep(10);
    NextHostPass();
  }
  return got;
}

int64_t Now() { return static_cast<int64_t>(GetTickCount64()); }

// A halting machine's turn: the line sends what it gathered.
void Halt(SerialLine& line) {
  // The collected waits are thrown away; AddWaits is called for its side effect of letting
  // gathered output go.
  WaitSet waits;
  line.AddWaits(waits);
  NextHostPass();
}

TEST(WinsockLineTest, BytesPassBothWaysAndAHaltedMachineWaitsOnTheSocket) {
  Listener listener;
  std::string error;
  std::unique_ptr<TcpLine> line;
  // Open runs on its own thread while this one blocks in Accept. The join must come before line
  // and error are read, since the thread writes both.
  std::thread connect([&] { line = TcpLine::Open("127.0.0.1", listener.port(), Now, &error); });
  SOCKET client = listener.Accept();
  connect.join();
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(line->Transmit(reinterpret_cast<const uint8_t*>("dir\r"), 4), 4u);
  Halt(*line);  // lets the gathered bytes go
  char buffer[16] = {};
  EXPECT_EQ(recv(client, buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "dir\r");

  WaitSet waits;
  line->AddWaits(waits);
  // With nothing buffered the line offers just its socket and no deadline, so a halted machine
  // sleeps until data arrives instead of polling.
  EXPECT_EQ(waits.handles.size(), 1u);  // nothing buffered: wait for the socket
  EXPECT_LT(waits.deadline_ms, 0);
  send(client, "zarn> ", 6, 0);
  ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(waits.handles[0]), 5000), WAIT_OBJECT_0);
  NextHostPass();
  EXPECT_EQ(ReceiveFrom(*line, 6), "zarn> ");
  EXPECT_EQ(line->Problem(), "");
}

TEST(WinsockLineTest, ALostConnectionIsShownAndComesBack) {
  Listener listener;
  std::string error;
  std::unique_ptr<TcpLine> line;
  std::thread connect([&] { line = TcpLine::Open("127.0.0.1", listener.port(), Now, &error); });
  listener.Accept();
  connect.join();
  ASSERT_NE(line, nullptr) << error;
  listener.DropClient();
  // No byte will come from the closed connection, so the wait ends through the condition, as soon
  // as Problem has a text.
  ReceiveFrom(*line, 1, [&] { return !line->Problem().empty(); });
  EXPECT_EQ(line->Problem(), "tcp:127.0.0.1:" + std::to_string(listener.port()) +
                                 " closed by the far end; reconnecting");
  // What is sent meanwhile is swallowed, like on a cut cable.
  EXPECT_EQ(line->Transmit(reinterpret_cast<const uint8_t*>("x"), 1), 1u);

  // Accept blocks until the line dials again, which happens during the turns of ReceiveFrom below,
  // so the server side needs its own thread. Once the connection is back, Problem must be empty
  // again.
  std::thread server([&] {
    SOCKET again = listener.Accept();
    send(again, "back", 4, 0);
  });
  const std::string got = ReceiveFrom(*line, 4);
  server.join();
  EXPECT_EQ(got, "back");
  EXPECT_EQ(line->Problem(), "");
}

TEST(WinsockLineTest, RefusedConnectionSaysWhatToCheck) {
  uint16_t port;
  {
    // The listener lives just long enough to be given a free port. Leaving the block closes it, so
    // the connection attempt finds nobody listening there.
    Listener closed;
    port = closed.port();
  }
  std::string error;
  EXPECT_EQ(TcpLine::Open("127.0.0.1", port, Now, &error), nullptr);
  EXPECT_EQ(error, "tcp:127.0.0.1:" + std::to_string(port) +
                       ": connection refused. Is the device server (or zarn-sim --tcp " +
                       std::to_string(port) + ") running there?");
}

TEST(Rfc2217OverWinsockTest, TheServerIsToldTheSettingsAndItsDataReachesTheUart) {
  Listener listener;
  std::string error;
  std::unique_ptr<Rfc2217Line> line;
  std::thread connect([&] {
    // The last argument replaces "tcp" at the front of the line's name, which the Problem text at
    // the end of this test shows.
    line = Rfc2217Line::Over(TcpLine::Open("127.0.0.1", listener.port(), Now, &error, "rfc2217"), Now);
  });
  SOCKET client = listener.Accept();
  connect.join();
  ASSERT_NE(line, nullptr) << error;
  // Winsock takes this timeout as a DWORD of milliseconds. It keeps recv from blocking forever, so
  // the 25 turns below last about five seconds at most.
  DWORD timeout_ms = 200;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  // WILL COM-PORT-OPTION and SET-BAUDRATE 57600 (4 bytes, high first).
  const std::string will_com_port = "\xFF\xFB\x2C";
  // The length 10 is needed because the text contains zero bytes and would otherwise end at the
  // first one. The rate is 0x0000E100, that is 225 * 256 = 57600.
  const std::string baud_57600 = std::string("\xFF\xFA\x2C\x01\x00\x00\xE1\x00\xFF\xF0", 10);
  std::string sent;
  // TCP may cut the negotiation anywhere, so the search runs over everything received so far and
  // not over a single read.
  for (int turn = 0; turn < 25 && sent.find(baud_57600) == std::string::npos; ++turn) {
    Halt(*line);  // lets the line send what waits
    char buffer[256];
    const int n = recv(client, buffer, sizeof buffer, 0);
    if (n > 0) sent.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(sent.find(will_com_port), std::string::npos);
  EXPECT_NE(sent.find(baud_57600), std::string::npos);

  // The server's answer to the rate, then the controller's prompt.
  const std::string answer = std::string("\xFF\xFA\x2C\x65\x00\x00\xE1\x00\xFF\xF0", 10) + "zarn> ";
  // The reply carries 0x65, the request's code 1 plus 100. It travels in the same stream as the
  // prompt, and the line must take it out: ReceiveFrom may see only the six bytes of "zarn> ".
  send(client, answer.data(), static_cast<int>(answer.size()), 0);
  EXPECT_EQ(ReceiveFrom(*line, 6), "zarn> ");

  listener.DropClient();
  ReceiveFrom(*line, 1, [&] { return !line->Problem().empty(); });
  // The space after the port number makes the match end there, so a longer number with the same
  // first digits would not pass.
  EXPECT_EQ(line->Problem().rfind("rfc2217:127.0.0.1:" + std::to_string(listener.port()) + " ", 0), 0u)
      << line->Problem();
}

}  // namespace
