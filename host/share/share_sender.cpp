/*
 * Sends queued data to the clients on a thread of its own, so that a slow client does not hold up
 * the caller. Open makes an outbox, Queue adds a segment to several of them, and Run sends the
 * segments in order; Behind and Gone tell the caller how each client fares, and Forget drops one.
 * One mutex guards the shared state and is released while the thread sends or sleeps.
 */
#include "host/share/share_sender.h"

#include <algorithm>

// One client's: what the thread sends it, in order. Guarded by the
// sender's mutex, except the socket, which never changes.
struct ShareSender::Outbox {
  std::shared_ptr<ShareSocket> socket;
  std::deque<Segment> segments;
  size_t offset = 0;  // sent of the first segment
  size_t behind = 0;  // queued, not sent
  bool full = false;  // its socket took less than it was given
  bool gone = false;
  bool forgotten = false;
};

ShareSender::ShareSender(std::string* error) : waker_(MakeWaker(error)) {
  if (waker_) thread_ = std::thread([this] { Run(); });
}

// Without a waker the thread was never started; waiting_ is then still false, so Wake does not
// touch the null pointer.
ShareSender::~ShareSender() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    Wake(lock);
  }
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<ShareSender::Outbox> ShareSender::Open(std::shared_ptr<ShareSocket> socket) {
  auto outbox = std::make_shared<Outbox>();
  outbox->socket = std::move(socket);
  std::unique_lock<std::mutex> lock(mutex_);
  outboxes_.push_back(outbox);
  return outbox;
}

// The pointers must stay valid for the call.
void ShareSender::Queue(const std::vector<Outbox*>& to, Segment segment) {
  if (!segment || segment->empty() || to.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  for (Outbox* outbox : to) {
    if (outbox->gone || outbox->forgotten) continue;
    outbox->segments.push_back(segment);
    outbox->behind += segment->size();
  }
  Wake(lock);
}

size_t ShareSender::Behind(const Outbox& outbox) {
  std::unique_lock<std::mutex> lock(mutex_);
  return outbox.behind;
}

bool ShareSender::Gone(const Outbox& outbox) {
  std::unique_lock<std::mutex> lock(mutex_);
  return outbox.gone;
}

void ShareSender::Forget(Outbox& outbox) {
  std::unique_lock<std::mutex> lock(mutex_);
  outbox.forgotten = true;
  outbox.segments.clear();
  outbox.behind = 0;
  Wake(lock);
}

void ShareSender::Wake(std::unique_lock<std::mutex>& /*held*/) {
  // Only a sleeping thread needs the system call; a busy one looks again
  // under the mutex before it sleeps.
  if (waiting_) {
    // Cleared by the first caller, so further calls before the thread runs again write no more
    // bytes.
    waiting_ = false;
    ::Wake(*waker_);
  }
}

void ShareSender::Run() {
  struct Send {
    // Copied out of the outbox, since Forget may clear its queue while the mutex is released.
    std::shared_ptr<Outbox> outbox;
    Segment segment;
    size_t offset;
    long sent = 0;
  };
  std::vector<Send> sends;
  std::vector<SocketInterest> full;
  std::vector<std::shared_ptr<Outbox>> full_outboxes;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    std::erase_if(outboxes_, [](const auto& o) { return o->forgotten || o->gone; });
    sends.clear();
    full.clear();
    full_outboxes.clear();
    for (const auto& outbox : outboxes_) {
      if (outbox->segments.empty()) continue;
      if (outbox->full) {
        full.push_back({outbox->socket.get(), false, true});
        // Keeps the outbox, and with it the socket that full points to, alive during the sleep.
        full_outboxes.push_back(outbox);
      } else {
        sends.push_back({outbox, outbox->segments.front(), outbox->offset});
      }
    }
    if (sends.empty()) {
      // Nothing can move: sleep until a full socket has room or the
      // program's thread queues more (or stops us).
      waiting_ = true;
      // A segment queued between this unlock and the poll is not missed: waiting_ is already set,
      // so its byte is in the pipe and the poll returns at once.
      lock.unlock();
      WaitToSend(full, *waker_);
      lock.lock();
      waiting_ = false;
      for (size_t i = 0; i < full.size(); ++i) {
        if (full[i].ready) full_outboxes[i]->full = false;
      }
      continue;
    }
    lock.unlock();
    for (Send& send : sends) {
      const auto* data = reinterpret_cast<const uint8_t*>(send.segment->data()) + send.offset;
      send.sent = SendToClient(*send.outbox->socket, data, send.segment->size() - send.offset);
    }
    lock.lock();
    for (const Send& send : sends) {
      Outbox& outbox = *send.outbox;
      // Forget has emptied the queue and zeroed behind, so front() and the subtraction below would
      // both go wrong.
      if (outbox.forgotten) continue;
      if (send.sent < 0) {
        outbox.gone = true;
        outbox.segments.clear();
        outbox.behind = 0;
        continue;
      }
      const size_t n = static_cast<size_t>(send.sent);
      // If 60 of 100 bytes went, offset becomes 60, behind falls by 60 and the outbox is marked
      // full; the next send starts at byte 60. A send of 0 marks it full as well.
      outbox.offset += n;
      outbox.behind -= n;
      if (outbox.offset == outbox.segments.front()->size()) {
        outbox.segments.pop_front();
        outbox.offset = 0;
      } else {
        outbox.full = true;
      }
    }
  }
  SendWhatGoesNow();
}

// The last pass, run by the thread with the mutex held once stop_ is set. It sends until a socket
// takes less than it was given, so a stuck client cannot delay the join in the destructor.
void ShareSender::SendWhatGoesNow() {
  for (const auto& outbox : outboxes_) {
    while (!outbox->forgotten && !outbox->gone && !outbox->segments.empty()) {
      const Segment& segment = outbox->segments.front();
      const size_t count = segment->size() - outbox->offset;
      const long n = SendToClient(*outbox->socket,
                                  reinterpret_cast<const uint8_t*>(segment->data()) + outbox->offset, count);
      if (n <= 0 || static_cast<size_t>(n) < count) break;
      outbox->segments.pop_front();
      outbox->offset = 0;
    }
  }
}
