// The sends of a shared line, on a thread of their own. Putting the line's
// bytes into a client's socket is the kernel copying them and waking the
// client: about 0.7 ms of CPU per MiB per client, which with eight watchers
// of a flood was up to a quarter of the program's own time. On this thread
// it runs beside the program, and the program's thread only hands over
// what came (a pointer per client, about every 10 ms or 64 KiB).
//
// What is handed over is a segment: bytes that never change once made, shared
// by every client that is to get them, freed when the last has sent them.
// Each client has an outbox of segments in order; the thread sends from
// each outbox without blocking, and waits (in poll, or WSAPoll) for the
// sockets that are full or for more to send, so it sleeps while nothing
// moves. A client that goes is forgotten; how far behind each is, the
// program's thread reads to drop one that fell too far.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/share/share_sockets.h"

class ShareSender {
 public:
  using Segment = std::shared_ptr<const std::string>;
  struct Outbox;

  // Starts the thread; false from Started() (and *error says why) when the
  // system gave no way to wake it.
  explicit ShareSender(std::string* error);
  // Stops the thread after a last round that gives each client what its
  // socket takes at once (without waiting for any).
  ~ShareSender();
  ShareSender(const ShareSender&) = delete;
  ShareSender& operator=(const ShareSender&) = delete;
  bool Started() const { return thread_.joinable(); }

  // A client's outbox; the sender keeps the socket until Forget.
  std::shared_ptr<Outbox> Open(std::shared_ptr<ShareSocket> socket);
  // Queues `segment` in every outbox of `to`, after what each has.
  void Queue(const std::vector<Outbox*>& to, Segment segment);
  // Bytes queued for the outbox that it has not sent yet.
  size_t Behind(const Outbox& outbox);
  // Whether sending to it failed (the client went).
  bool Gone(const Outbox& outbox);
  // Sends nothing more to it and lets go of its socket.
  void Forget(Outbox& outbox);

 private:
  void Run();
  void SendWhatGoesNow();
  void Wake(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Outbox>> outboxes_;
  bool stop_ = false;
  bool waiting_ = false;  // the thread sleeps in WaitToSend
  ShareWakerPtr waker_;
  std::thread thread_;
};
