#include "host/lines/telnet_codec.h"

#include <algorithm>
#include <cstring>

using namespace telnet;

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kNul = 0;

void Send(uint8_t verb, uint8_t option, TelnetCodec::Bytes* out) {
  out->insert(out->end(), {kIac, verb, option});
}

// Where a run of plain data from `i` ends: at the next IAC, or under the
// NVT rules the next CR too. The runs between go across in one copy; with
// BINARY (the usual case) the search is memchr's.
size_t PlainRunEnd(const uint8_t* in, size_t i, size_t count, bool nvt) {
  if (!nvt) {
    const void* iac = std::memchr(in + i, kIac, count - i);
    return iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - in) : count;
  }
  return static_cast<size_t>(std::find_if(in + i, in + count, [](uint8_t c) { return c == kIac || c == kCr; }) - in);
}

}  // namespace

int TelnetCodec::Slot(uint8_t option) {
  switch (option) {
    case kBinary: return kBinarySlot;
    case kSuppressGoAhead: return kSgaSlot;
    case kComPortOption: return kComPortSlot;
    default: return -1;
  }
}

void TelnetCodec::Start(Bytes* out) {
  *this = TelnetCodec();
  us_[kBinarySlot] = us_[kSgaSlot] = us_[kComPortSlot] = State::kWantYes;
  him_[kBinarySlot] = him_[kSgaSlot] = State::kWantYes;
  Send(kWill, kBinary, out);
  Send(kDo, kBinary, out);
  Send(kWill, kSuppressGoAhead, out);
  Send(kDo, kSuppressGoAhead, out);
  Send(kWill, kComPortOption, out);
}

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, Bytes* out) {
  const int slot = Slot(option);
  const bool about_us = verb == kDo || verb == kDont;
  // We perform BINARY, SGA and COM-PORT-OPTION; the server may perform
  // BINARY and SGA. Everything else stays off on both sides.
  const bool acceptable = slot >= 0 && (about_us || slot != kComPortSlot);
  const bool enable = verb == kWill || verb == kDo;
  const uint8_t yes = about_us ? kWill : kDo;
  const uint8_t no = about_us ? kWont : kDont;
  if (slot < 0) {
    if (enable) Send(no, option, out);  // untracked options are always off
    return;
  }
  State& state = about_us ? us_[slot] : him_[slot];
  const State before = state;
  if (enable) {
    if (state == State::kNo) {
      if (acceptable) {
        state = State::kYes;
        Send(yes, option, out);
      } else {
        Send(no, option, out);
      }
    } else {
      state = State::kYes;  // the answer to our request, or a repeat
    }
  } else {
    if (state == State::kYes) Send(no, option, out);
    state = State::kNo;  // a refusal of our request needs no answer
  }
  if (slot == kComPortSlot && about_us && state != before) {
    com_port_ = state == State::kYes ? ComPort::kAgreed : ComPort::kRefused;
  }
}

void TelnetCodec::FinishSubnegotiation() {
  sub_done_ = sub_;
  sub_.clear();
  if (!sub_done_.empty() && sub_done_[0] == kComPortOption) ++com_port_messages_;
}

void TelnetCodec::Decode(const uint8_t* in, size_t count, Bytes* data, Bytes* out) {
  size_t i = 0;
  while (i < count && *fault_ == '\0') {
    const uint8_t b = in[i];
    switch (parse_) {
      case Parse::kData: {
        const size_t end = PlainRunEnd(in, i, count, nvt_in());
        data->insert(data->end(), in + i, in + end);
        i = end;
        if (i == count) break;
        if (in[i] == kIac) {
          parse_ = Parse::kIac;
        } else {
          data->push_back(kCr);
          parse_ = Parse::kCr;
        }
        ++i;
        break;
      }
      case Parse::kCr:
        parse_ = Parse::kData;
        if (b == kNul) ++i;  // CR NUL is a lone CR; anything else is looked at again
        break;
      case Parse::kIac:
        ++i;
        parse_ = Parse::kData;
        if (b == kIac) {
          data->push_back(kIac);
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          parse_ = Parse::kOption;
        } else if (b == kSb) {
          sub_.clear();
          sub_length_ = 0;
          parse_ = Parse::kSub;
        }
        // NOP, GA, DM, BRK, AYT, a stray SE, ...: nothing for a serial line.
        break;
      case Parse::kOption:
        ++i;
        parse_ = Parse::kData;
        Negotiate(verb_, b, out);
        break;
      case Parse::kSub:
        ++i;
        if (b == kIac) {
          parse_ = Parse::kSubIac;
          break;
        }
        if (sub_.size() < kMaxSubnegotiation) sub_.push_back(b);
        if (++sub_length_ > kSubnegotiationLimit) fault_ = "sent a subnegotiation of more than 4096 bytes";
        break;
      case Parse::kSubIac:
        if (b == kIac) {
          ++i;
          if (sub_.size() < kMaxSubnegotiation) sub_.push_back(kIac);
          parse_ = Parse::kSub;
        } else if (b == kSe) {
          ++i;
          FinishSubnegotiation();
          parse_ = Parse::kData;
        } else {
          // A command inside a subnegotiation ends it; the command counts.
          FinishSubnegotiation();
          parse_ = Parse::kIac;
        }
        break;
    }
  }
}

void TelnetCodec::EncodeData(const uint8_t* in, size_t count, Bytes* out) const {
  const bool nvt = nvt_out();
  size_t i = 0;
  while (i < count) {
    const size_t end = PlainRunEnd(in, i, count, nvt);
    out->insert(out->end(), in + i, in + end);
    if (end == count) break;
    out->push_back(in[end]);
    out->push_back(in[end] == kIac ? kIac : kNul);
    i = end + 1;
  }
}

void TelnetCodec::EncodeComPort(uint8_t command, const uint8_t* value, size_t count, Bytes* out) {
  out->insert(out->end(), {kIac, kSb, kComPortOption, command});
  if (command == kIac) out->push_back(kIac);
  for (size_t i = 0; i < count; ++i) {
    out->push_back(value[i]);
    if (value[i] == kIac) out->push_back(kIac);
  }
  out->insert(out->end(), {kIac, kSe});
}
