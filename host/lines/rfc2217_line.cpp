#include "host/lines/rfc2217_line.h"

#include <algorithm>
#include <cstring>

#include "host/lines/com_port_commands.h"
#include "platform/wait_set.h"

namespace {

// Bytes from the UART wait here while the socket is slow; the UART keeps
// the rest.
constexpr size_t kOutLimit = 8192;
// Held bytes beyond this are the device talking, not a server's refusal.
constexpr size_t kHoldLimit = 4096;
constexpr size_t kFarewellChars = 60;
// Raw bytes decoded in one call while they bring nothing for the UART (a
// server's commands); what is left waits for the next call, which comes at
// once.
constexpr size_t kDrainBytes = 64 * 1024;
// Answers and commands waiting for a server that does not read them, beyond
// the data the UART may have waiting (kOutLimit).
constexpr size_t kAnswerLimit = 64 * 1024;

}  // namespace

std::string FarewellText(const uint8_t* data, size_t count) {
  std::string text;
  bool space = false;
  for (size_t i = 0; i < count && text.size() < kFarewellChars; ++i) {
    const uint8_t c = data[i];
    if (c > ' ' && c < 0x7F) {
      if (space && !text.empty()) text += ' ';
      text += static_cast<char>(c);
      space = false;
    } else {
      space = true;
    }
  }
  return text;
}

Rfc2217Line::Rfc2217Line(std::unique_ptr<TcpLine> tcp, std::function<int64_t()> now_ms)
    : tcp_(std::move(tcp)), now_ms_(std::move(now_ms)) {}

std::unique_ptr<Rfc2217Line> Rfc2217Line::Over(std::unique_ptr<TcpLine> tcp,
                                               std::function<int64_t()> now_ms) {
  if (!tcp) return nullptr;  // the connection could not be made; its opener said why
  std::unique_ptr<Rfc2217Line> line(new Rfc2217Line(std::move(tcp), std::move(now_ms)));
  line->Track();
  return line;
}

Rfc2217Line::~Rfc2217Line() { EndBreak(true); }

void Rfc2217Line::Track() {
  const bool up = tcp_->lost_reason().empty();
  if (up && tcp_->connection() != connection_) {
    connection_ = tcp_->connection();
    up_ = true;
    StartConnection();
  } else if (up_ && !up) {
    up_ = false;
    ConnectionLost();
  }
}

void Rfc2217Line::StartConnection() {
  out_.clear();
  out_pos_ = 0;
  codec_.Start(&out_);
  // The port as the UART has it, without waiting for the option to be
  // agreed: a server that refuses it ignores the commands.
  com_port::AppendFraming(framing_, std::nullopt, &out_);
  sent_ = framing_;
  told_dtr_.reset();
  told_rts_.reset();
  if (modem_.Known()) SendModemLines();
  holding_ = true;
  held_from_ = data_.size();  // what the last connection brought still goes out
  hold_until_ms_ = now_ms_() + kHoldMs;
  Flush();
}

void Rfc2217Line::ConnectionLost() {
  out_.clear();
  out_pos_ = 0;
  break_until_ms_ = -1;  // the server ends it with the connection
  // What came before the close may be a server's refusal ("Port already in
  // use"), to show as the reason, or a device's first words: both, since
  // the bytes also go to the screen and the log.
  std::string words;
  if (holding_) {
    words = FarewellText(data_.data() + held_from_, data_.size() - held_from_);
    holding_ = false;
  }
  if (disconnected_) words.clear();  // our own reason says more
  disconnected_ = false;
  problem_ = tcp_->name() + (words.empty() ? " " + tcp_->lost_reason() : " says \"" + words + "\"") +
             "; reconnecting";
}

bool Rfc2217Line::Released() {
  if (!holding_) return true;
  if (codec_.com_port_messages() > 0 || codec_.com_port() == TelnetCodec::ComPort::kRefused ||
      data_.size() - held_from_ >= kHoldLimit || now_ms_() >= hold_until_ms_) {
    holding_ = false;
    problem_.clear();  // the previous loss is over only now: no flicker on a busy port
  }
  return !holding_;
}

void Rfc2217Line::HandOver() {
  if (out_pos_ == out_.size()) return;
  out_pos_ += tcp_->Transmit(out_.data() + out_pos_, out_.size() - out_pos_);
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  Track();
}

void Rfc2217Line::Flush() {
  if (out_pos_ == out_.size()) return;
  HandOver();
  tcp_->SendGathered();
  Track();
}

bool Rfc2217Line::Pull() {
  if (data_pos_ == data_.size()) {
    data_.clear();
    data_pos_ = held_from_ = 0;
  }
  const size_t had = data_.size();
  for (size_t read = 0; read < kDrainBytes;) {
    const size_t got = tcp_->Receive(raw_, sizeof raw_);
    Track();
    if (got == 0 || !up_) return false;
    read += got;
    codec_.Decode(raw_, got, &data_, &out_);
    if (BrokeBound()) return false;
    Flush();
    if (data_.size() > had) return false;
  }
  return true;
}

bool Rfc2217Line::BrokeBound() {
  std::string why;
  if (*codec_.fault() != '\0') {
    why = codec_.fault();
  } else if (out_.size() - out_pos_ > kOutLimit + kAnswerLimit) {
    why = "does not read what is sent (" + std::to_string((out_.size() - out_pos_) / 1024) +
          " KiB of answers waiting)";
  }
  if (why.empty()) return false;
  disconnected_ = true;
  tcp_->Disconnect("disconnected: the server " + why);
  Track();
  return true;
}

size_t Rfc2217Line::Transmit(const uint8_t* data, size_t count) {
  HandOver();
  if (!up_) return count;  // a lost line swallows what is sent, as a TcpLine does
  const size_t pending = out_.size() - out_pos_;
  if (pending >= kOutLimit) return 0;
  // Each byte may double on the wire.
  const size_t take = std::min(count, (kOutLimit - pending + 1) / 2);
  codec_.EncodeData(data, take, &out_);
  HandOver();  // the program's data waits for its halt, as on a tty
  return take;
}

size_t Rfc2217Line::Receive(uint8_t* buffer, size_t room) {
  if (break_until_ms_ >= 0) EndBreak(false);
  if (modem_.PulseEndMs() >= 0) EndPulse();
  if (data_pos_ == data_.size() || holding_) more_ = Pull();
  if (data_pos_ == data_.size()) return 0;
  if (holding_ && data_pos_ == held_from_ && !Released()) return 0;
  const size_t end = holding_ ? held_from_ : data_.size();
  const size_t n = std::min(room, end - data_pos_);
  std::memcpy(buffer, data_.data() + data_pos_, n);
  data_pos_ += n;
  return n;
}

void Rfc2217Line::ApplyFraming(const LineFraming& framing) {
  framing_ = framing;
  if (!up_) return;  // sent at the next connection
  com_port::AppendFraming(framing_, sent_, &out_);
  sent_ = framing_;
  Flush();
}

void Rfc2217Line::SetModemLines(bool dtr, bool rts) {
  modem_.FromUart(dtr, rts);
  if (!up_) return;  // sent at the next connection
  SendModemLines();
  Flush();
}

void Rfc2217Line::SendModemLines() {
  if (told_dtr_ != modem_.Dtr()) com_port::AppendModemLine(ModemLine::kDtr, modem_.Dtr(), &out_);
  if (told_rts_ != modem_.Rts()) com_port::AppendModemLine(ModemLine::kRts, modem_.Rts(), &out_);
  told_dtr_ = modem_.Dtr();
  told_rts_ = modem_.Rts();
}

bool Rfc2217Line::DriveModemLine(ModemLine which, int pulse_ms, bool* on, std::string* why) {
  if (!up_) {
    *why = problem_;
    return false;
  }
  if (codec_.com_port() == TelnetCodec::ComPort::kRefused) {
    *why = tcp_->name() + ": the server refused port control, so no " + ModemLineName(which);
    return false;
  }
  *on = modem_.ByHand(which, pulse_ms, now_ms_());
  SendModemLines();
  Flush();
  return true;
}

void Rfc2217Line::EndPulse() {
  if (!modem_.Expire(now_ms_()) || !up_) return;
  SendModemLines();
  Flush();
}

void Rfc2217Line::AddWaits(WaitSet& waits) {
  if (break_until_ms_ >= 0) EndBreak(false);
  if (break_until_ms_ >= 0) waits.WakeAt(break_until_ms_);
  if (modem_.PulseEndMs() >= 0) EndPulse();
  if (modem_.PulseEndMs() >= 0) waits.WakeAt(modem_.PulseEndMs());
  Flush();
  if (holding_) {
    Released();
    if (holding_) waits.WakeAt(hold_until_ms_);
  }
  // Before the machine sleeps, everything the connection holds is decoded:
  // a pull that brought only commands gave the UART nothing, so it asks no
  // more, while the rest of them (and the data behind) waits here, not in
  // the socket that the wait looks at. Bytes still waiting for the UART are
  // left alone: it takes none now.
  if (data_pos_ == data_.size() || more_) {
    more_ = Pull();
    const bool ready = data_pos_ < data_.size() && !(holding_ && data_pos_ == held_from_);
    if (more_ || ready) waits.WakeAt(now_ms_());
  }
  tcp_->AddWaits(waits);
  Track();
}

bool Rfc2217Line::SendBreak(std::string* why) {
  if (!up_) {
    *why = problem_;
    return false;
  }
  if (codec_.com_port() == TelnetCodec::ComPort::kRefused) {
    *why = tcp_->name() + ": the server refused port control, so no BREAK";
    return false;
  }
  if (break_until_ms_ < 0) com_port::AppendBreak(true, &out_);
  break_until_ms_ = now_ms_() + kBreakMs;
  Flush();
  return true;
}

void Rfc2217Line::EndBreak(bool now) {
  if (break_until_ms_ < 0 || (!now && now_ms_() < break_until_ms_)) return;
  break_until_ms_ = -1;
  if (!up_) return;
  com_port::AppendBreak(false, &out_);
  Flush();
}

std::string Rfc2217Line::Notice() const {
  if (!up_ || codec_.com_port() != TelnetCodec::ComPort::kRefused) return {};
  return tcp_->name() + ": port settings refused by the server";
}
