// One TCP socket on this system's sockets (BSD sockets, or Winsock):
// non-blocking, Nagle off so a typed key leaves at once, not inherited by
// programs started from here. The TCP line's logic is the same on both
// systems (tcp_line.cpp); this is what differs, one .cpp a system.
//
// A halted machine waits on the socket: its descriptor in poll, or under
// Winsock an event object that the socket's network events set. Winsock
// signals a refused send once, so a socket that waits to send looks
// whether it can before the machine sleeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct WaitSet;

class TcpSocket {
 public:
  // A peer's address as the name lookup found it, kept for reconnecting
  // without a lookup that could stall the program.
  struct Address {
    alignas(8) unsigned char bytes[128];  // a sockaddr_storage
    int length = 0;
  };
  // Why a connection could not be made.
  struct Fault {
    enum class Kind { kRefused, kTimedOut, kOther } kind = Kind::kRefused;
    std::string words;  // the system's, for kOther
  };
  // Send and Receive: the connection is gone, closed by the far end or
  // failed (the system's words in *why).
  static constexpr ptrdiff_t kClosed = -1, kFailed = -2;

  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // The system's sockets, started once for the process; false and a
  // message for the user when they cannot start.
  static bool Start(std::string* error);
  // The addresses of host:port; false and the system's words in *why when
  // the name is not found.
  static bool Lookup(const std::string& host, uint16_t port, std::vector<Address>* found,
                     std::string* why);

  // Keeps the addresses of a name lookup's list (either system's
  // addrinfo).
  template <typename AddrInfo>
  static void Collect(const AddrInfo* list, std::vector<Address>* found) {
    for (const AddrInfo* ai = list; ai; ai = ai->ai_next) {
      Address address;
      std::memcpy(address.bytes, ai->ai_addr, ai->ai_addrlen);
      address.length = static_cast<int>(ai->ai_addrlen);
      found->push_back(address);
    }
  }

  bool open() const;
  // Starts connecting to `address`; false and *fault when it cannot.
  bool StartConnect(const Address& address, Fault* fault);
  // 1 connected, 0 still connecting after `wait_ms`, -1 failed (*fault).
  int ConnectState(int wait_ms, Fault* fault);
  void Close();

  // Bytes taken, 0 when the socket takes none now, or kFailed.
  ptrdiff_t Send(const uint8_t* data, size_t count, std::string* why);
  // Bytes read, 0 when none is there now, kClosed or kFailed.
  ptrdiff_t Receive(uint8_t* into, size_t room, std::string* why);

  // At the start of a wait, before the line looks at the socket: what
  // comes after this is what wakes the machine. True when something came
  // before that the wait will not answer (Winsock sets its event once for
  // bytes not yet read), so the line reads before it sleeps; poll answers
  // for all that is there, so on POSIX it is always false.
  bool BeginWait();
  // Wakes the machine when the connection is made or refused.
  void WaitForConnect(WaitSet& waits) const;
  // Wakes it at bytes to read (`input`), at room to send (`output`).
  void WaitFor(WaitSet& waits, bool input, bool output, int64_t now_ms);
  // Blocks at most `ms` for room to send (at close).
  void WaitToWrite(int ms);

 private:
  intptr_t socket_ = -1;   // the descriptor, or Winsock's SOCKET
  [[maybe_unused]] void* event_ = nullptr;  // Winsock: set by the socket's network events
};
