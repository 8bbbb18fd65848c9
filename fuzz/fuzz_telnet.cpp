// The Telnet codec of the rfc2217: line on whatever a device server (or
// something posing as one) sends. The first byte splits the input: that
// many bytes (at most the rest) are what the server sends, in reads of the
// sizes the following byte gives; the remainder is data we send, which a
// fresh codec must read back as it was.
//
// Checked: no more data comes out than came in, answers stay bounded, a
// kept subnegotiation is never longer than its limit, and data we encode
// decodes to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_machine.h"
#include "host/lines/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t server = data[0] < size - 2 ? data[0] : size - 2;
  const size_t read_size = data[1] == 0 ? 1 : data[1];
  const uint8_t* in = data + 2;
  TelnetCodec codec;
  TelnetCodec::Bytes out, got;
  codec.Start(&out);
  const size_t start_bytes = out.size();
  for (size_t at = 0; at < server; at += read_size) {
    const size_t piece = server - at < read_size ? server - at : read_size;
    codec.Decode(in + at, piece, &got, &out);
    if (got.size() > at + piece) FuzzFail("more data than came in");
    // Every command is three bytes at least and is answered by at most two
    // three-byte replies.
    if (out.size() > start_bytes + 2 * (at + piece) + 6) FuzzFail("answers out of bounds");
    if (codec.last_subnegotiation().size() > TelnetCodec::kMaxSubnegotiation) {
      FuzzFail("a subnegotiation kept past its limit");
    }
  }

  const uint8_t* ours = in + server;
  const size_t ours_size = size - 2 - server;
  TelnetCodec sender;
  TelnetCodec::Bytes ignored, wire;
  sender.Start(&ignored);
  sender.EncodeData(ours, ours_size, &wire);
  TelnetCodec receiver;
  TelnetCodec::Bytes back;
  receiver.Start(&ignored);
  receiver.Decode(wire.data(), wire.size(), &back, &ignored);
  if (back.size() != ours_size || !std::equal(back.begin(), back.end(), ours)) {
    FuzzFail("encoded data does not decode to itself");
  }
  return 0;
}
