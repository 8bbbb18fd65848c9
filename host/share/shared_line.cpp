/*
 * Passes a COM port's bytes between the UART and its real line while copying what is received to
 * socket clients and typing one client's input as keys. Receive gathers bytes in came_, HandOver
 * moves them to the sender as one shared segment, and Service reads clients and accepts new ones
 * at most once per host pass, driven from Transmit, Receive and AddWaits. Client input runs
 * through ReadFrom and Take to TypeKeys. Clients, writer and notice have no lock, so these methods
 * belong on one thread; just the sender works beside them.
 */
#include "host/share/shared_line.h"

#include <algorithm>

#include "host/base/host_pass.h"
#include "host/keys/key_decoder.h"
#include "platform/machine.h"
#include "platform/wait_set.h"

namespace {

// A client's bytes are read in pieces of this size at most.
constexpr size_t kReadPiece = 4096;

}  // namespace

std::unique_ptr<SharedLine> SharedLine::Open(Machine& machine, int index, const ShareAddress& address,
                                             std::function<int64_t()> now_ms, std::string* error,
                                             ShareKeys keys) {
  SerialLine* line = machine.Line(index);
  if (line == nullptr) {
    *error = "COM" + std::to_string(index + 1) + " has no line to share (it is none)";
    return nullptr;
  }
  std::string why;
  auto sender = std::make_unique<ShareSender>(&why);
  if (!sender->Started()) {
    *error = address.Where() + ": " + why;
    return nullptr;
  }
  ShareSocketPtr listener = ListenForClients(address, error);
  if (!listener) return nullptr;
  if (!keys.type) keys.type = [&machine](uint16_t key) { machine.TypeKey(key); };
  if (!keys.waiting) keys.waiting = [&machine] { return machine.KeysWaiting(); };
  std::unique_ptr<SharedLine> shared(new SharedLine(machine, index, *line, address, std::move(listener),
                                                    std::move(sender), std::move(now_ms), std::move(keys)));
  // The share is attached only once everything that can fail has succeeded; on an earlier return
  // the UART keeps its line.
  machine.AttachLine(index, shared.get());
  return shared;
}

SharedLine::SharedLine(Machine& machine, int index, SerialLine& line, ShareAddress address,
                       ShareSocketPtr listener, std::unique_ptr<ShareSender> sender,
                       std::function<int64_t()> now_ms, ShareKeys keys)
    : machine_(machine),
      index_(index),
      line_(line),
      address_(std::move(address)),
      port_name_("COM" + std::to_string(index + 1)),
      listener_(std::move(listener)),
      now_ms_(std::move(now_ms)),
      keys_(std::move(keys)),
      sender_(std::move(sender)) {}

SharedLine::~SharedLine() {
  // The last bytes go with the sender's last round.
  HandOver();
  // Whatever stands above the share (a session log) keeps its own line.
  if (machine_.Line(index_) == this) machine_.AttachLine(index_, &line_);
}

size_t SharedLine::Transmit(const uint8_t* data, size_t count) {
  ServiceIfNewPass();
  return line_.Transmit(data, count);
}

size_t SharedLine::Receive(uint8_t* buffer, size_t room) {
  const size_t got = line_.Receive(buffer, room);
  if (got > 0 && !clients_.empty()) {
    // Room for a whole piece and the FIFO load that completes it.
    if (came_.capacity() == 0) came_.reserve(kSendAtOnce + 64);
    came_.append(reinterpret_cast<const char*>(buffer), got);
    if (came_.size() >= kSendAtOnce) HandOver();
  }
  ServiceIfNewPass();
  return got;
}

// Every client gets the same segment, so came_ is moved, not copied per client. The time is noted
// even when nothing came, which starts a new interval. Clients are checked after queueing, so the
// bytes just added can count toward the limit.
void SharedLine::HandOver() {
  handed_ms_ = now_ms_();
  std::vector<ShareSender::Outbox*> to;
  for (const auto& client : clients_) to.push_back(client->outbox.get());
  if (!came_.empty()) {
    sender_->Queue(to, std::make_shared<const std::string>(std::move(came_)));
    // A moved-from string has no promised content; the fresh one makes came_ surely empty for the
    // next bytes.
    came_ = std::string();
  }
  // Who went, and who fell so far behind that it cannot be kept.
  for (size_t i = 0; i < clients_.size();) {
    // Remove erases the entry and shifts the next client into slot i, so i advances only when the
    // client stays.
    const ShareSender::Outbox& outbox = *clients_[i]->outbox;
    if (sender_->Gone(outbox)) {
      Remove(i, "left");
    } else if (sender_->Behind(outbox) > kClientBehindLimit) {
      Remove(i, "dropped: it fell " + std::to_string(kClientBehindLimit >> 20) + " MiB behind");
    } else {
      ++i;
    }
  }
}

// handed_ms_ is -1 until the first hand-over, which is thus due at once. After one at 1000 ms the
// next is due at 1010 ms.
void SharedLine::HandOverIfDue() {
  if (!came_.empty() && (handed_ms_ < 0 || now_ms_() >= handed_ms_ + kSendIntervalMs)) HandOver();
}

void SharedLine::AddWaits(WaitSet& waits) {
  line_.AddWaits(waits);
  // Either branch hands over what is due first, so bytes still in came_ mean the interval is
  // running and handed_ms_ is a real time.
  if (serviced_pass_ != HostPass()) {
    Service();
  } else {
    HandOverIfDue();
  }
  // What came and was not handed over yet goes when the interval is over.
  if (!came_.empty()) waits.WakeAt(handed_ms_ + kSendIntervalMs);
  interests_.clear();
  interests_.push_back({listener_.get(), true, false});
  for (const auto& client : clients_) interests_.push_back({client->socket.get(), ReadRoom(*client) > 0, false});
  AddSocketWaits(interests_, waits);
  if (!notice_.empty()) waits.WakeAt(notice_until_ms_);
}

void SharedLine::ServiceIfNewPass() {
  if (serviced_pass_ != HostPass()) Service();
}

// Slot 0 of interests_ is the listener and slot i + 1 is clients_[i]. This mapping holds only
// until a client is removed or added, so connections are accepted after the reads.
void SharedLine::Service() {
  serviced_pass_ = HostPass();
  interests_.clear();
  interests_.push_back({listener_.get(), true, false});
  for (const auto& client : clients_) interests_.push_back({client->socket.get(), ReadRoom(*client) > 0, false});
  LookAtSockets(interests_);
  // The interests follow clients_; those to read are picked first, since a
  // read may remove a client.
  std::vector<Client*> ready;
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (interests_[i + 1].ready) ready.push_back(clients_[i].get());
  }
  for (Client* client : ready) {
    // Reading an earlier client can hand over bytes and so remove others from clients_; the
    // pointer is looked up again before it is followed.
    auto at = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == client; });
    if (at != clients_.end() && !ReadFrom(*client)) Remove(static_cast<size_t>(at - clients_.begin()), "left");
  }
  if (interests_[0].ready) AcceptClients();
  HandOverIfDue();
}

void SharedLine::AcceptClients() {
  for (;;) {
    std::string peer;
    ShareSocketPtr socket = AcceptClient(*listener_, &peer);
    if (!socket) return;
    // What came before it is the others'.
    HandOver();
    auto client = std::make_unique<Client>();
    client->socket = std::shared_ptr<ShareSocket>(std::move(socket));
    client->outbox = sender_->Open(client->socket);
    client->peer = std::move(peer);
    // Numbers start at 1 and are not used again, so 0 can mean no writer.
    client->number = next_number_++;
    Note(Name(*client) + " connected");
    clients_.push_back(std::move(client));
  }
}

// With 60 keys waiting the writer may send 4 bytes; with 64 or more it gets 0 and its data stays
// in the socket. Without a writer the same limit holds for each client, since its first bytes
// would be typed.
size_t SharedLine::ReadRoom(const Client& client) const {
  const bool may_write = !address_.read_only && (writer_ == 0 || writer_ == client.number);
  if (!may_write) return kReadPiece;  // read only to be dropped (and to see its end)
  const size_t waiting = keys_.waiting();
  return waiting >= kWriterKeyBacklog ? 0 : std::min(kReadPiece, kWriterKeyBacklog - waiting);
}

// Room is worked out again, because a client read just before may have queued keys or become the
// writer. With room 0 nothing is received: a zero-byte receive could look like the end of the
// connection.
bool SharedLine::ReadFrom(Client& client) {
  const size_t room = ReadRoom(client);
  if (room == 0) return true;
  uint8_t buffer[kReadPiece];
  const long n = ReceiveFromClient(*client.socket, buffer, room);
  if (n < 0) return false;
  if (n > 0) Take(client, buffer, static_cast<size_t>(n));
  return true;
}

void SharedLine::Take(Client& client, const uint8_t* data, size_t count) {
  if (address_.read_only) {
    Tell(client, "zovur: this share of " + port_name_ +
                     " is read-only; you are a watcher and what you send is not typed");
    return;
  }
  if (writer_ == 0) {
    writer_ = client.number;
    Note(Name(client) + " is the writer");
  }
  if (writer_ != client.number) {
    Tell(client, "zovur: client #" + std::to_string(writer_) + " types into " + port_name_ +
                     " already; you are a watcher and what you send is not typed");
    return;
  }
  TypeKeys(data, count);
}

void SharedLine::Tell(Client& client, const std::string& line) {
  if (client.told) return;
  client.told = true;
  // In its place among the line's bytes: after all that came so far.
  HandOver();
  sender_->Queue({client.outbox.get()}, std::make_shared<const std::string>(line + "\r\n"));
}

void SharedLine::TypeKeys(const uint8_t* data, size_t count) {
  // The host sees keys waiting before it sleeps, and feeds them.
  for (size_t i = 0; i < count; ++i) keys_.type(PlainKey(data[i]));
}

// Freeing the writer's place lets the next client that sends take it. The name is read and the
// outbox forgotten before erase destroys the client.
void SharedLine::Remove(size_t i, const std::string& why) {
  Client& client = *clients_[i];
  if (writer_ == client.number) writer_ = 0;
  Note(Name(client) + " " + why);
  sender_->Forget(*client.outbox);
  clients_.erase(clients_.begin() + static_cast<long>(i));
}

std::string SharedLine::Name(const Client& client) const {
  return "client #" + std::to_string(client.number) + " (" + client.peer + ")";
}

// One notice is kept; a newer one replaces it and starts its time again.
void SharedLine::Note(std::string text) {
  notice_ = port_name_ + " share: " + std::move(text);
  notice_until_ms_ = now_ms_() + kShareNoticeMs;
}

std::string SharedLine::ShareNotice() {
  if (!notice_.empty() && now_ms_() >= notice_until_ms_) notice_.clear();
  return notice_;
}

std::vector<std::string> SharedLine::ClientList() const {
  std::vector<std::string> list;
  for (const auto& client : clients_) {
    list.push_back("#" + std::to_string(client->number) + " " + client->peer +
                   (client->number == writer_ ? " (writer)" : ""));
  }
  return list;
}
