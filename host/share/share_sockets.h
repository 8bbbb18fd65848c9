// The sockets of a shared line, on this system's calls (posix/ or win32/):
// one listening socket and the connections it accepts, all non-blocking,
// so neither a client nor a connect can hold up the program. The share
// looks at them without waiting once per host pass and adds them to a
// halted machine's waits; its sender thread waits for full sockets with
// WaitToSend, which a waker cuts short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/share/share_address.h"

struct WaitSet;

// One socket; what it holds is the system's (share_sockets.cpp of posix/
// or win32/).
class ShareSocket;
struct ShareSocketClose {
  // Closes the socket; a listening Unix socket's file goes with it.
  void operator()(ShareSocket* socket) const;
};
using ShareSocketPtr = std::unique_ptr<ShareSocket, ShareSocketClose>;

// Listens at `address`. A Unix socket is made with mode 0600; a socket file
// left there by a program that died is replaced, anything else at the path
// (a live socket, a file, a folder) is refused. Null and a message for the
// user in *error when it cannot.
ShareSocketPtr ListenForClients(const ShareAddress& address, std::string* error);
// A connection waiting on `listener`, with a few words that tell the user
// who it is ("pid 4242", "127.0.0.1:50123"); null when none waits.
ShareSocketPtr AcceptClient(ShareSocket& listener, std::string* peer);

// What a send or receive did: bytes moved (0: none can move now), or -1
// when the client is gone (it closed its side or the connection failed).
long SendToClient(ShareSocket& socket, const uint8_t* data, size_t count);
long ReceiveFromClient(ShareSocket& socket, uint8_t* buffer, size_t room);

// A socket and what the share wants of it; `ready` is set by a look.
struct SocketInterest {
  ShareSocket* socket = nullptr;
  bool read = false;   // a connection to accept, bytes to read, or its end
  bool write = false;  // room to send
  bool ready = false;
};

// Looks without waiting: sets `ready` on each socket that has what it
// wants (or has failed, which the next receive or send tells).
void LookAtSockets(std::vector<SocketInterest>& sockets);
// Adds to a halted machine's waits what wakes it when one of the sockets
// has what it wants.
void AddSocketWaits(std::vector<SocketInterest>& sockets, WaitSet& waits);

// What wakes a thread waiting in WaitToSend, from any other thread.
class ShareWaker;
struct ShareWakerClose {
  void operator()(ShareWaker* waker) const;
};
using ShareWakerPtr = std::unique_ptr<ShareWaker, ShareWakerClose>;
// Null and a message when the system gives none.
ShareWakerPtr MakeWaker(std::string* error);
void Wake(ShareWaker& waker);
// Blocks until one of `sockets` (whose `write` is set) has room, setting
// `ready`, or until the waker was woken (the wake is taken).
void WaitToSend(std::vector<SocketInterest>& sockets, ShareWaker& waker);
