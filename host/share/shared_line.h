// A COM port's line shared with other programs on a local socket: every
// client gets, from the moment it is taken in, each byte the line
// delivers to the UART, as it came (the bytes a session log records); the
// first client that writes becomes the writer, and its bytes are typed
// into the PC program as keys, in order with the keyboard.
//
// Like a session log, the share stands between the UART and the line and
// passes everything else straight through. It never holds up the line, the
// screen or another client: its sockets are non-blocking, looked at once
// per host pass (and before the machine halts, when it also adds them to
// the machine's waits), and what the line delivers is handed, about every
// kSendIntervalMs, to a thread that only sends (ShareSender). A client
// that falls kClientBehindLimit bytes behind is dropped, with a notice,
// while the others lose nothing.
//
// Keys: each byte is the key of its character (CR is Enter, ESC is Esc), as
// a plain byte typed on the keyboard; a share has no function, Alt or host
// command keys, so no client can end the terminal. In the terminal they
// join the keyboard's text in the host's key feed, paced as it is. A
// writer is read only while few typed keys wait for the program, so a
// client that sends a megabyte is held back by its socket instead of
// filling memory.
//
// A second client that writes while there is a writer, and any client of a
// read-only share that writes, is told so once in a text line on its
// connection and stays a watcher; what it sends is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/share/share_sender.h"
#include "host/share/share_address.h"
#include "host/share/share_sockets.h"
#include "platform/serial_line.h"

class Machine;

// The most a client may fall behind before it is dropped.
inline constexpr size_t kClientBehindLimit = 1 << 20;
// What came is handed to the sender at most this often (at once after a
// quiet spell)...
inline constexpr int64_t kSendIntervalMs = 10;
// ...or whenever this much came: small enough to come from the heap, not
// from pages mapped (and faulted in) for each.
inline constexpr size_t kSendAtOnce = 64 * 1024;
// Typed keys that may wait for the program before the writer is read again.
inline constexpr size_t kWriterKeyBacklog = 64;
// How long a share's notice (a client came, left, was dropped) shows.
inline constexpr int64_t kShareNoticeMs = 5000;

// Where a writer's keys go, and how many typed keys wait for the program
// there; left empty, straight into the machine's keyboard.
struct ShareKeys {
  std::function<void(uint16_t key)> type;
  std::function<size_t()> waiting;
};

class SharedLine : public SerialLine {
 public:
  // Listens at `address` and stands in for the line of COM`index + 1`
  // (which must be attached). Null and a message for the user when it
  // cannot.
  static std::unique_ptr<SharedLine> Open(Machine& machine, int index, const ShareAddress& address,
                                          std::function<int64_t()> now_ms, std::string* error,
                                          ShareKeys keys = {});
  // Closes every connection and the listener (a Unix socket's file goes
  // with it) and gives the UART its line back.
  ~SharedLine() override;
  SharedLine(const SharedLine&) = delete;
  SharedLine& operator=(const SharedLine&) = delete;

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override { line_.ApplyFraming(framing); }
  void SetModemLines(bool dtr, bool rts) override { line_.SetModemLines(dtr, rts); }
  std::optional<LineFraming> InitialFraming() override { return line_.InitialFraming(); }
  bool SendBreak(std::string* why) override { return line_.SendBreak(why); }
  // The line's own waits, the sockets', and the end of a notice.
  void AddWaits(WaitSet& waits) override;
  std::string Problem() const override { return line_.Problem(); }
  std::string Notice() const override { return line_.Notice(); }

  SerialLine& inner() { return line_; }
  const ShareAddress& address() const { return address_; }
  // "COM1".
  const std::string& port_name() const { return port_name_; }
  size_t ClientCount() const { return clients_.size(); }
  // The clients as the host help lists them: "#1 pid 4242 (writer)".
  std::vector<std::string> ClientList() const;
  // What happened last (a client came, left or was dropped), for the host
  // row, while it is newer than kShareNoticeMs; empty otherwise.
  std::string ShareNotice();

 private:
  struct Client {
    std::shared_ptr<ShareSocket> socket;  // shared with the sender
    std::shared_ptr<ShareSender::Outbox> outbox;
    std::string peer;
    int number = 0;
    bool told = false;  // was told why its bytes are not typed
  };

  SharedLine(Machine& machine, int index, SerialLine& line, ShareAddress address, ShareSocketPtr listener,
             std::unique_ptr<ShareSender> sender, std::function<int64_t()> now_ms, ShareKeys keys);
  // Once per host pass.
  void ServiceIfNewPass();
  void Service();
  void AcceptClients();
  // False when the client is gone.
  bool ReadFrom(Client& client);
  // Hands what came to the sender for every client, then drops those too
  // far behind; HandOverIfDue does it at most every kSendIntervalMs.
  void HandOver();
  void HandOverIfDue();
  // How many of the client's bytes may be read now; one that could become
  // the writer waits while the program has keys enough.
  size_t ReadRoom(const Client& client) const;
  void Take(Client& client, const uint8_t* data, size_t count);
  void Tell(Client& client, const std::string& line);
  void TypeKeys(const uint8_t* data, size_t count);
  // Removes client `i` (closing its connection) with a notice.
  void Remove(size_t i, const std::string& why);
  void Note(std::string text);
  std::string Name(const Client& client) const;

  Machine& machine_;
  int index_;
  SerialLine& line_;
  ShareAddress address_;
  std::string port_name_;
  ShareSocketPtr listener_;
  std::function<int64_t()> now_ms_;
  ShareKeys keys_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::string came_;  // the line's bytes not handed over yet
  int next_number_ = 1;
  int writer_ = 0;  // the writer's number; 0 none
  uint64_t serviced_pass_ = ~0ull;
  int64_t handed_ms_ = -1;  // when what came was last handed over
  std::vector<SocketInterest> interests_;
  std::string notice_;
  int64_t notice_until_ms_ = 0;
  // Last, so its thread stops before anything it sends from goes.
  std::unique_ptr<ShareSender> sender_;
};
