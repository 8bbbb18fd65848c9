// The rfc2217: line as the program uses it, with time: its TCP line on a
// loopback connection to a server played by the input (pieces of server
// bytes, a server that reads or does not, closes and is connected again),
// the UART's pulls and sends, framing and modem changes, BREAKs, the clock
// and the halts, in the order the input gives.
//
// Each step is two bytes: the first's low three bits pick the step, the
// second gives its size or value. Checked: a pull never hands over more
// than asked, nor more data than the server sent; and a halt that found
// nothing for the UART leaves no bytes read from the socket behind unless
// the line asks to be woken at once or waits for input (the stall of a
// burst of commands before the data, which left the data waiting for a
// key). Memory stays within libFuzzer's bound: a server that does not read
// its answers is disconnected.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_machine.h"
#include "host/base/host_pass.h"
#include "host/lines/rfc2217_line.h"
#include "host/lines/tcp_line.h"
#include "platform/wait_set.h"

namespace {

int64_t now_ms = 0;

// The server's end: a listening socket on the loopback, made once, and the
// connection the line made to it. Loopback writes reach the line's socket
// before they return, so a run is the same every time.
class Server {
 public:
  Server() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      FuzzFail("no loopback listener");
    }
    port_ = ntohs(a.sin_port);
  }
  uint16_t port() const { return port_; }
  // Takes the connection the line made, if it made one.
  bool Accept() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    Close();
    peer_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return peer_ >= 0;
  }
  bool up() const { return peer_ >= 0; }
  size_t Send(const uint8_t* data, size_t count) {
    if (peer_ < 0) return 0;
    const ssize_t n = send(peer_, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  void Read(size_t count) {
    uint8_t buffer[4096];
    while (peer_ >= 0 && count > 0) {
      const ssize_t n = recv(peer_, buffer, std::min(count, sizeof buffer), MSG_DONTWAIT);
      if (n <= 0) break;
      count -= static_cast<size_t>(n);
    }
  }
  void Close() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

 private:
  int listen_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

Server& TheServer() {
  static Server server;
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  now_ms = 0;
  Server& server = TheServer();
  server.Close();
  std::string error;
  auto line = Rfc2217Line::Over(TcpLine::Open("127.0.0.1", server.port(), [] { return now_ms; }, &error, "rfc2217"),
                                [] { return now_ms; });
  if (!line || !server.Accept()) FuzzFail("no connection on the loopback");
  int64_t connected_ms = 0;
  uint64_t server_bytes = 0, delivered = 0;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t step = next();
    const uint8_t arg = next();
    NextHostPass();
    switch (step & 7) {
      case 0: {  // the server sends a piece, as much as the input has
        const size_t n = std::min<size_t>(arg * 8u + 1, size - at);
        server_bytes += server.Send(data + at, n);
        at += n;
        break;
      }
      case 1:
        now_ms += arg * 8;
        break;
      case 2: {  // the UART pulls
        uint8_t buffer[16];
        const size_t room = 1 + arg % 16;
        const size_t got = line->Receive(buffer, room);
        if (got > room) FuzzFail("a pull handed over more than asked");
        delivered += got;
        if (delivered > server_bytes) FuzzFail("more data than the server sent");
        break;
      }
      case 3: {  // the UART sends
        uint8_t out[16];
        const size_t n = 1 + arg % 16;
        for (size_t i = 0; i < n; ++i) out[i] = next();
        if (line->Transmit(out, n) > n) FuzzFail("the line took more than offered");
        break;
      }
      case 4: {
        // The machine halts: the UART takes what the line has while it has
        // something (as many FIFO loads as a halt takes), then the line says
        // what to wait for. Bytes the line already read from the socket wake
        // nothing (a poll looks at the socket, and the TCP line waits for
        // input only with nothing read ahead), so a halt that found nothing
        // for the UART must leave none of them behind, or ask to be woken at
        // once.
        bool drained = false;
        for (int load = 0; load < 128 && !drained; ++load) {
          uint8_t buffer[16];
          const size_t got = line->Receive(buffer, sizeof buffer);
          delivered += got;
          drained = got == 0;
        }
        if (delivered > server_bytes) FuzzFail("more data than the server sent");
        WaitSet waits;
        line->AddWaits(waits);
        const bool wakes_now = waits.deadline_ms >= 0 && waits.deadline_ms <= now_ms;
        const bool holding = now_ms - connected_ms < Rfc2217Line::kHoldMs;
        bool waits_for_input = false;
        for (const auto& f : waits.fds) waits_for_input |= (f.events & POLLIN) != 0;
        if (drained && !wakes_now && !holding && !waits_for_input && server.up() && line->Problem().empty()) {
          FuzzFail("bytes left with the line, no wake-up and no wait for input");
        }
        break;
      }
      case 5: {
        LineFraming f;
        f.divisor = static_cast<uint16_t>(arg + 1);
        f.data_bits = 5 + arg % 4;
        f.parity = static_cast<Parity>(arg % 5);
        f.stop_bits = 1 + (arg >> 7);
        line->ApplyFraming(f);
        line->SetModemLines(arg & 1, arg & 2);
        break;
      }
      case 6:
        if (server.up()) {
          server.Close();
        } else if (server.Accept()) {
          connected_ms = now_ms;
        }
        break;
      case 7:
        if (arg & 1) {
          std::string why;
          line->SendBreak(&why);
        } else {
          server.Read(arg * 64u);
        }
        break;
    }
    (void)line->Problem();
    (void)line->Notice();
  }
  return 0;
}
