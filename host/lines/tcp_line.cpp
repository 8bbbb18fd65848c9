/*
 * Runs a polled line over one TCP socket and brings it back after a loss. Open tries the addresses
 * found in turn and keeps the one that answered. From then on the line is up, connecting (socket
 * open, connecting_ set) or down (socket closed). A failed read or write goes through Lost, which
 * closes the socket; Recover and AddWaits then move it on with StartReconnect and FinishReconnect,
 * each a single step that asks for the state without waiting.
 */
#include "host/lines/tcp_line.h"

#include "platform/wait_set.h"

namespace {

constexpr size_t kReadBufferBytes = 16384;
constexpr int kConnectTimeoutMs = 5000;

std::string Name(const std::string& scheme, const std::string& host, uint16_t port) {
  return scheme + ":" + host + ":" + std::to_string(port);
}

std::string ConnectError(const std::string& name, uint16_t port, const TcpSocket::Fault& fault) {
  switch (fault.kind) {
    case TcpSocket::Fault::Kind::kRefused:
      return name + ": connection refused. Is the device server (or zarn-sim --tcp " + std::to_string(port) +
             ") running there?";
    case TcpSocket::Fault::Kind::kTimedOut:
      return name + ": no answer within " + std::to_string(kConnectTimeoutMs / 1000) +
             " s. Check the address and the network.";
    case TcpSocket::Fault::Kind::kOther:
      break;
  }
  return name + ": cannot connect: " + fault.words + ".";
}

}  // namespace

TcpLine::TcpLine(std::string scheme, std::string host, uint16_t port, std::function<int64_t()> now_ms)
    : PolledLine(std::move(now_ms), kReadBufferBytes, kReadBufferBytes, false),
      scheme_(std::move(scheme)),
      host_(std::move(host)),
      port_(port) {}

std::unique_ptr<TcpLine> TcpLine::Open(const std::string& host, uint16_t port,
                                       std::function<int64_t()> now_ms, std::string* error,
                                       const std::string& scheme) {
  if (!TcpSocket::Start(error)) return nullptr;
  const std::string name = Name(scheme, host, port);
  std::vector<TcpSocket::Address> addresses;
  std::string why;
  if (!TcpSocket::Lookup(host, port, &addresses, &why)) {
    *error = name + ": cannot find the host '" + host + "': " + why + ".";
    return nullptr;
  }
  std::unique_ptr<TcpLine> line(new TcpLine(scheme, host, port, std::move(now_ms)));
  TcpSocket::Fault fault;  // refused, unless a try says otherwise
  for (const TcpSocket::Address& address : addresses) {
    if (!line->socket_.StartConnect(address, &fault)) continue;
    // Each address gets the whole timeout: two silent ones take up to 10 s before Open gives up.
    const int state = line->socket_.ConnectState(kConnectTimeoutMs, &fault);
    if (state == 1) {
      line->address_ = address;
      return line;
    }
    // State 0 is no failure to the socket, so the timeout is recorded here. `fault` is overwritten
    // from try to try, and the message tells of the last one.
    if (state == 0) fault = {TcpSocket::Fault::Kind::kTimedOut, {}};
    line->socket_.Close();
  }
  *error = ConnectError(name, port, fault);
  return nullptr;
}

// Drained here and not left to the base destructor: by then socket_ is gone, and virtual calls no
// longer reach this class's WriteSome and WaitToWrite.
TcpLine::~TcpLine() { DrainOut(); }

std::string TcpLine::name() const { return Name(scheme_, host_, port_); }

bool TcpLine::SendBreak(std::string* why) {
  *why = name() + " is raw TCP and cannot carry a BREAK (an rfc2217: line can)";
  return false;
}

bool TcpLine::DriveModemLine(ModemLine which, int /*pulse_ms*/, bool* /*on*/, std::string* why) {
  *why = name() + " is raw TCP and carries no " + ModemLineName(which) + " (an rfc2217: line does)";
  return false;
}

void TcpLine::Lost(const std::string& why) {
  // Closed before ConnectionLost is told, so that Usable() is already false and lost_reason_
  // already set when it runs.
  socket_.Close();
  connecting_ = false;
  lost_reason_ = why;
  ConnectionLost(name(), why);
}

void TcpLine::Recover() {
  if (!socket_.open()) {
    StartReconnect();
  } else if (connecting_) {
    FinishReconnect();
  }
}

void TcpLine::StartReconnect() {
  // The socket is tested first, so RetryDue is asked only while there is nothing open.
  if (socket_.open() || !RetryDue()) return;
  TcpSocket::Fault fault;
  connecting_ = socket_.StartConnect(address_, &fault);
}

void TcpLine::FinishReconnect() {
  TcpSocket::Fault fault;
  // A wait of 0 just asks how the attempt stands; while it is undecided, connecting_ stays set and
  // a later call asks again.
  const int state = socket_.ConnectState(0, &fault);
  if (state == 0) return;
  connecting_ = false;
  if (state < 0) {
    // Closing it is what lets StartReconnect try again. The fault of this attempt is dropped, so
    // lost_reason_ still says why the connection was lost in the first place.
    socket_.Close();
    return;
  }
  Fresh();
  lost_reason_.clear();
  Recovered();
  // The first connection is 1, so the first reconnect makes it 2.
  ++connection_;
}

size_t TcpLine::Transmit(const uint8_t* data, size_t count) {
  if (!Usable()) return count;  // a lost line swallows what is sent
  return Gather(data, count);
}

size_t TcpLine::WriteSome(const uint8_t* data, size_t count) {
  std::string why;
  const ptrdiff_t n = socket_.Send(data, count, &why);
  // 0 means the socket takes nothing now, which is no loss. After a real loss this returns 0 too,
  // so the count alone does not tell them apart; Usable() does.
  if (n >= 0) return static_cast<size_t>(n);
  Lost("lost: " + why);
  return 0;
}

size_t TcpLine::ReadSome(uint8_t* into, size_t room) {
  std::string why;
  const ptrdiff_t n = socket_.Receive(into, room, &why);
  if (n > 0) return static_cast<size_t>(n);
  if (n == TcpSocket::kClosed) {
    Lost("closed by the far end");
  } else if (n == TcpSocket::kFailed) {
    Lost("lost: " + why);
  }
  return 0;
}

void TcpLine::AddWaits(WaitSet& waits) {
  if (!socket_.open()) StartReconnect();
  // Tested again because StartReconnect may just have opened the socket; if it did, the wait is
  // for the connection and not for the next retry.
  if (!socket_.open()) {
    WaitForRetry(waits);
    return;
  }
  if (socket_.BeginWait()) ReadAgain();
  if (connecting_) {
    // An attempt that has just succeeded falls through to the ordinary wait below; one that failed
    // has closed the socket and waits for its retry.
    FinishReconnect();
    if (connecting_) {
      socket_.WaitForConnect(waits);
      return;
    }
    if (!socket_.open()) {
      WaitForRetry(waits);
      return;
    }
  }
  bool output = false;
  const Input input = PrepareWait(waits, &output);
  if (input == Input::kLost) return;
  socket_.WaitFor(waits, input == Input::kWait, output, Now());
}
