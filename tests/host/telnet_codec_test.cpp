// The Telnet codec on its own: what the server's bytes become (data, answers
// to its requests) and what our data becomes on the wire.
#include "host/lines/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace telnet;
using Bytes = TelnetCodec::Bytes;

// Tests TelnetCodec without a socket: bytes go in through Decode or EncodeData, and the vectors it
// appends to are compared. A Session starts the codec and gathers data and answers over all its
// Feed calls, so an expectation covers everything since the Session was made or the vector last
// cleared. Tests that need a settled connection call Agree first; others feed refusals or leave
// the requests open, since the codec treats CR and NUL differently once BINARY is refused.
Bytes B(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A codec after Start(), with the server's agreement to everything we asked
// unless told otherwise.
struct Session {
  TelnetCodec codec;
  Bytes requests;
  Bytes data, out;
  // The opening requests go to a vector of their own, so an empty out means that the codec has
  // answered nothing since.
  Session() { codec.Start(&requests); }
  void Feed(const Bytes& in) { codec.Decode(in.data(), in.size(), &data, &out); }
  // One reply to each of the five requests, in their order: DO accepts our WILL, and WILL accepts
  // our DO.
  void Agree() {
    Feed(B({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kSuppressGoAhead, kIac, kWill,
            kSuppressGoAhead, kIac, kDo, kComPortOption}));
  }
};

TEST(TelnetCodec, StartAsksForBinaryAndSgaBothWaysAndOffersComPort) {
  Session s;
  EXPECT_EQ(s.requests, B({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                           kIac, kDo, kSuppressGoAhead, kIac, kWill, kComPortOption}));
  EXPECT_EQ(s.codec.com_port(), TelnetCodec::ComPort::kOffered);
}

// What the server sends, after our requests, and what must come of it.
struct DecodeCase {
  const char* name;
  Bytes in;
  Bytes data;
  Bytes answers;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, SeparatesDataFromCommands) {
  Session s;
  s.Agree();
  // Agreement to our own requests must not be answered, or two ends could go on acknowledging each
  // other. The check also makes sure that later answers come from the case's bytes alone.
  ASSERT_TRUE(s.out.empty());
  s.Feed(GetParam().in);
  EXPECT_EQ(s.data, GetParam().data);
  EXPECT_EQ(s.out, GetParam().answers);
}

// Here every command is split between calls, so the codec must keep its place in a command itself
// and cannot count on finding the rest in the same buffer.
TEST_P(Decoding, GivesTheSameResultByteByByte) {
  Session s;
  s.Agree();
  for (uint8_t b : GetParam().in) s.Feed(Bytes{b});
  EXPECT_EQ(s.data, GetParam().data);
  EXPECT_EQ(s.out, GetParam().answers);
}

// Inside a subnegotiation IAC IAC is one byte 0xFF and IAC SE is the end, so in 0, 0, IAC, IAC,
// IAC, SE the first pair is a value and the second one closes. Any other command there ends the
// subnegotiation and is obeyed: IAC WILL kEcho gets its DONT, and the "q" after it is data again.
// We offer kComPortOption with WILL, so the server's own WILL for it is refused.
INSTANTIATE_TEST_SUITE_P(
    Server, Decoding,
    ::testing::Values(
        DecodeCase{"PlainData", Str("hello\r\n"), Str("hello\r\n"), {}},
        DecodeCase{"DoubledIacIsOneFf", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), {}},
        DecodeCase{"CrNulStaysInBinary", B({'\r', 0, 'x'}), B({'\r', 0, 'x'}), {}},
        DecodeCase{"CommandsAreStripped",
                   B({'a', kIac, 241 /*NOP*/, 'b', kIac, 249 /*GA*/, kIac, 242 /*DM*/, 'c', kIac,
                      246 /*AYT*/, kIac, kSe}),
                   Str("abc"), {}},
        DecodeCase{"SubnegotiationsAreStripped",
                   B({'x', kIac, kSb, kComPortOption, 107, 0x30, kIac, kSe, 'y'}), Str("xy"), {}},
        DecodeCase{"IacInsideASubnegotiationDoesNotEndIt",
                   B({kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, kIac, kSe, 'z'}), Str("z"),
                   {}},
        DecodeCase{"RepeatedAgreementIsNotAnswered",
                   B({kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kDo, kComPortOption}),
                   {}, {}},
        DecodeCase{"UnknownOptionsAreRefused",
                   B({kIac, kWill, kEcho, kIac, kDo, 24 /*terminal type*/, kIac, kDo, 31}), {},
                   B({kIac, kDont, kEcho, kIac, kWont, 24, kIac, kWont, 31})},
        DecodeCase{"RefusalsOfUnknownOptionsAreNotAnswered",
                   B({kIac, kDont, kEcho, kIac, kWont, kEcho}), {}, {}},
        DecodeCase{"TheServerMayNotDoComPort", B({kIac, kWill, kComPortOption}), {},
                   B({kIac, kDont, kComPortOption})},
        DecodeCase{"DisablingAnAgreedOptionIsAcknowledged",
                   B({kIac, kWont, kSuppressGoAhead, kIac, kDont, kBinary}), {},
                   B({kIac, kDont, kSuppressGoAhead, kIac, kWont, kBinary})},
        DecodeCase{"ACommandEndsAnUnfinishedSubnegotiation",
                   B({kIac, kSb, kComPortOption, 106, kIac, kWill, kEcho, 'q'}), Str("q"),
                   B({kIac, kDont, kEcho})}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

TEST(TelnetCodec, ComPortAgreementAndRefusalAreSeen) {
  Session agreed;
  agreed.Feed(B({kIac, kDo, kComPortOption}));
  EXPECT_EQ(agreed.codec.com_port(), TelnetCodec::ComPort::kAgreed);
  EXPECT_TRUE(agreed.out.empty());  // it answered our offer

  Session refused;
  refused.Feed(B({kIac, kDont, kComPortOption}));
  EXPECT_EQ(refused.codec.com_port(), TelnetCodec::ComPort::kRefused);
  EXPECT_TRUE(refused.out.empty());

  // Agreed first, withdrawn later: acknowledged once, then refused.
  agreed.Feed(B({kIac, kDont, kComPortOption, kIac, kDont, kComPortOption}));
  EXPECT_EQ(agreed.codec.com_port(), TelnetCodec::ComPort::kRefused);
  // The second DONT finds the option already off and gets no answer. Nothing was in out before, so
  // this one WONT belongs to the first.
  EXPECT_EQ(agreed.out, B({kIac, kWont, kComPortOption}));
}

TEST(TelnetCodec, ComPortMessagesAreCountedAndKeptWhole) {
  Session s;
  s.Agree();
  s.Feed(B({kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(s.codec.com_port_messages(), 1u);
  // The kept message begins with the option byte, leaves out the closing IAC SE, and has the
  // doubled IAC as a single 0xFF: ten bytes on the wire become five.
  EXPECT_EQ(s.codec.last_subnegotiation(), B({kComPortOption, 101, 0, 0, 0xFF}));
  s.Feed(B({kIac, kSb, 24, 0, kIac, kSe}));  // another option's: not counted
  EXPECT_EQ(s.codec.com_port_messages(), 1u);
}

TEST(TelnetCodec, ALongSubnegotiationIsKeptOnlyInPart) {
  Session s;
  s.Agree();
  s.Feed(B({kIac, kSb, kComPortOption}));
  // With the option byte before them these make exactly kSubnegotiationLimit bytes, which is still
  // no fault. Just the first kMaxSubnegotiation are kept, but the codec reads on to the end, so
  // the "d" arrives as data.
  s.Feed(Bytes(TelnetCodec::kSubnegotiationLimit - 1, 'x'));
  s.Feed(B({kIac, kSe, 'd'}));
  EXPECT_EQ(s.codec.last_subnegotiation().size(), TelnetCodec::kMaxSubnegotiation);
  EXPECT_EQ(s.data, Str("d"));
  EXPECT_STREQ(s.codec.fault(), "");
}

// One without end would swallow everything after it: a fault, after which
// nothing more is read.
TEST(TelnetCodec, AnEndlessSubnegotiationIsAFault) {
  Session s;
  s.Agree();
  s.Feed(B({kIac, kSb, kComPortOption}));
  // Far over the limit, so the fault is set before the closing IAC SE arrives; that end no longer
  // brings the codec back to data.
  s.Feed(Bytes(100000, 'x'));
  s.Feed(B({kIac, kSe, 'd'}));
  EXPECT_STREQ(s.codec.fault(), "sent a subnegotiation of more than 4096 bytes");
  EXPECT_EQ(s.data, Str(""));
}

TEST(TelnetCodec, WithoutBinaryCrNulIsALoneCrBothWays) {
  Session s;
  // The server refuses BINARY both ways.
  s.Feed(B({kIac, kWont, kBinary, kIac, kDont, kBinary}));
  EXPECT_TRUE(s.codec.nvt_in());
  EXPECT_TRUE(s.codec.nvt_out());
  // CR NUL becomes a lone CR and CR LF stays as it is. The last CR ends this piece and its NUL
  // opens the next, so the codec must remember the CR between calls to drop that NUL.
  s.Feed(B({'a', '\r', 0, 'b', '\r', '\n', '\r'}));
  s.Feed(B({0, 'c'}));
  EXPECT_EQ(s.data, Str("a\rb\r\n\rc"));
  Bytes wire;
  const Bytes mine = B({'\r', 'x', kIac});
  s.codec.EncodeData(mine.data(), mine.size(), &wire);
  // A CR not followed by LF gets a NUL after it, and IAC is doubled in this mode too: three bytes
  // become five.
  EXPECT_EQ(wire, B({'\r', 0, 'x', kIac, kIac}));
}

TEST(TelnetCodec, DataForTheServerHasIacDoubled) {
  // Agreed or still being asked for, BINARY passes CR and NUL as they are.
  Session asked, agreed;
  agreed.Agree();
  for (Session* s : {&asked, &agreed}) {
    EXPECT_FALSE(s->codec.nvt_out());
    Bytes wire;
    const Bytes mine = B({0xFF, 'a', '\r', 0, 0xFF, 0xFF});
    s->codec.EncodeData(mine.data(), mine.size(), &wire);
    // Each of the three 0xFF bytes becomes two and the rest pass unchanged, so six bytes become
    // nine.
    EXPECT_EQ(wire, B({0xFF, 0xFF, 'a', '\r', 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
  // No reply has come yet, but the NUL is kept: BINARY counts as on from the request until the
  // server refuses it.
  asked.Feed(B({'\r', 0}));
  EXPECT_EQ(asked.data, B({'\r', 0}));
}

TEST(TelnetCodec, ComPortCommandsHaveIacDoubledInTheirValue) {
  Bytes wire;
  const Bytes value = B({0, 0, 0, 0xFF});
  TelnetCodec::EncodeComPort(1, value.data(), value.size(), &wire);
  // Only the IAC inside the value is doubled. The ones that open and close the message stay
  // single, or the server would read them as data.
  EXPECT_EQ(wire, B({kIac, kSb, kComPortOption, 1, 0, 0, 0, 0xFF, 0xFF, kIac, kSe}));
}

TEST(TelnetCodec, StartForgetsTheLastConnection) {
  Session s;
  s.Agree();
  // The subnegotiation stops before even its option byte. If Start kept that state, the "ok" below
  // would be swallowed as its contents.
  s.Feed(B({kIac, kSb}));  // cut off in the middle
  Bytes again;
  s.codec.Start(&again);
  EXPECT_EQ(again, s.requests);
  // The agreement is forgotten as well, because a new server has to answer the offer for itself.
  EXPECT_EQ(s.codec.com_port(), TelnetCodec::ComPort::kOffered);
  s.data.clear();
  s.Feed(Str("ok"));
  EXPECT_EQ(s.data, Str("ok"));
}

}  // namespace
