// The TCP line against a listening socket of the test: bytes both ways, a
// refused connection's message, and a reconnect after the far end closed.
#include "host/lines/tcp_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/base/host_pass.h"
#include "platform/machine.h"
#include "tests/host/line_receive.h"
#include "tests/host/tcp_listener.h"

namespace {

// Connects a TcpLine to a Listener in the same process, over real loopback sockets but with time
// kept in this variable, which the line reads through its callback. Moving it forward brings a
// reconnect due without sleeping. The tests share it and do not set it back, so none may rely on
// its starting value.
int64_t now_ms = 0;

TEST(TcpLine, MovesRawBytesBothWays) {
  Listener server;
  std::string error;
  auto line = TcpLine::Open("127.0.0.1", server.port, [] { return now_ms; }, &error);
  ASSERT_TRUE(line) << error;
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  // Telnet would change these bytes, doubling 0xFF and treating CR specially; a raw line must not.
  const uint8_t out[] = {0xFF, 0x00, '\r'};
  EXPECT_EQ(line->Transmit(out, 3), 3u);
  WaitSet halt;
  line->AddWaits(halt);  // a halting machine lets gathered bytes go
  char buf[8];
  ASSERT_EQ(read(peer, buf, sizeof buf), 3);
  // The explicit length 3 is needed because the NUL in the middle would otherwise end the string
  // after one byte.
  EXPECT_EQ(std::string(buf, 3), std::string("\xff\0\r", 3));
  ASSERT_EQ(write(peer, "hello\xff", 6), 6);
  EXPECT_EQ(ReceiveAll(*line, 6), "hello\xff");
  EXPECT_EQ(line->Problem(), "");
  EXPECT_FALSE(line->InitialFraming());  // 57600 8N1 like the built-in lines
  std::string why;
  EXPECT_FALSE(line->SendBreak(&why));  // raw bytes cannot say BREAK
  EXPECT_NE(why.find("an rfc2217: line can"), std::string::npos) << why;
  close(peer);
}

TEST(TcpLine, RefusedConnectionSaysSo) {
  uint16_t port;
  {
    Listener gone;
    // The port was free a moment ago and loses its listener at the end of this block, so
    // connecting to it is refused.
    port = gone.port;
  }
  std::string error;
  EXPECT_FALSE(TcpLine::Open("127.0.0.1", port, [] { return now_ms; }, &error));
  EXPECT_NE(error.find("connection refused"), std::string::npos) << error;
  // The ending .invalid is reserved and never resolves.
  EXPECT_FALSE(TcpLine::Open("no-such-host.invalid", 4001, [] { return now_ms; }, &error));
  EXPECT_NE(error.find("cannot find the host"), std::string::npos) << error;
}

TEST(TcpLine, ReconnectsAfterTheFarEndClosed) {
  Listener server;
  std::string error;
  auto line = TcpLine::Open("127.0.0.1", server.port, [] { return now_ms; }, &error);
  ASSERT_TRUE(line) << error;
  close(server.Accept());
  // The line learns of the close by reading, so this call has to come before Problem() is checked.
  EXPECT_EQ(ReceiveAll(*line, 1), "");
  EXPECT_NE(line->Problem().find("closed"), std::string::npos) << line->Problem();
  now_ms += 1000;
  int peer = -1;
  // Reconnecting takes several passes, and the limit of 50 turns a line that never recovers into a
  // failed check instead of a hang.
  for (int i = 0; i < 50 && line->Problem() != ""; ++i) {
    WaitSet waits;
    line->AddWaits(waits);
    NextHostPass();
    if (peer < 0) {
      pollfd p{server.fd, POLLIN, 0};
      // The poll comes first because accept4 on this blocking socket would wait for a connection
      // that the line may not have started yet.
      if (poll(&p, 1, 10) > 0) peer = accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    uint8_t b;
    line->Receive(&b, 1);
  }
  EXPECT_EQ(line->Problem(), "");
  ASSERT_GE(peer, 0);
  ASSERT_EQ(write(peer, "back", 4), 4);
  EXPECT_EQ(ReceiveAll(*line, 4), "back");
  close(peer);
}

}  // namespace
