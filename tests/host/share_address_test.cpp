// Share addresses: the forms a share listens at, and the messages for the
// ones it refuses (above all an address off the loopback).
#include "host/share/share_address.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace {

using Kind = ShareAddress::Kind;

// Feeds address strings to ParseShareAddress from two tables, one of forms it accepts and one of
// forms it refuses. Each row becomes a test of its own, named after its text. Accepted rows are
// compared field by field, while refused ones need only contain the telling part of their message,
// so the rest of the wording can change freely.
struct GoodCase {
  const char* text;
  Kind kind;
  const char* where;
  bool read_only;
};

class GoodShareAddresses : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodShareAddresses, Parse) {
  const GoodCase& c = GetParam();
  std::string error;
  auto a = ParseShareAddress(c.text, &error);
  ASSERT_TRUE(a) << c.text << ": " << error;
  EXPECT_EQ(a->kind, c.kind);
  EXPECT_EQ(a->Where(), c.where);
  EXPECT_EQ(a->read_only, c.read_only);
  EXPECT_EQ(a->text, c.text);
}

// Only a closing ",ro" is an option, so "/tmp/a,b" keeps its comma as part of the path. Ports 1
// and 65535 are the two ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Addresses, GoodShareAddresses,
    ::testing::Values(GoodCase{"unix:/tmp/com1.sock", Kind::kUnix, "unix:/tmp/com1.sock", false},
                      GoodCase{"unix:rel/s", Kind::kUnix, "unix:rel/s", false},
                      GoodCase{"unix:/tmp/a,b", Kind::kUnix, "unix:/tmp/a,b", false},
                      GoodCase{"unix:/tmp/s,ro", Kind::kUnix, "unix:/tmp/s", true},
                      GoodCase{"tcp:7001", Kind::kTcp, "tcp:127.0.0.1:7001", false},
                      GoodCase{"tcp:1", Kind::kTcp, "tcp:127.0.0.1:1", false},
                      GoodCase{"tcp:127.0.0.1:65535", Kind::kTcp, "tcp:127.0.0.1:65535", false},
                      GoodCase{"tcp:127.0.0.1:7001,ro", Kind::kTcp, "tcp:127.0.0.1:7001", true}),
    [](const auto& p) { return CaseName(p.param.text); });

// The text is a std::string, unlike in GoodCase, because the row with the overlong path is built
// at run time and has to own its characters.
struct BadCase {
  std::string text;
  const char* message_part;
};

class BadShareAddresses : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadShareAddresses, AreRefusedSayingWhy) {
  std::string error;
  EXPECT_FALSE(ParseShareAddress(GetParam().text, &error));
  EXPECT_NE(error.find(GetParam().message_part), std::string::npos) << error;
}

// The overlong path is its slash plus kMaxSocketPath letters, one too many. "tcp:70x1" must not
// pass as port 70, and "localhost" is refused as a name, whatever it resolves to. Test names take
// just the first 40 characters to keep that path short.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BadShareAddresses,
    ::testing::Values(BadCase{"", "give unix:PATH, tcp:PORT or tcp:127.0.0.1:PORT"},
                      BadCase{"/tmp/s", "is not a share address"},
                      BadCase{"udp:7001", "is not a share address"},
                      BadCase{"unix:", "give the socket's path"},
                      BadCase{"unix:,ro", "give the socket's path"},
                      BadCase{"unix:/" + std::string(kMaxSocketPath, 'x'), "at most 107 characters"},
                      BadCase{"tcp:", "from 1 to 65535"},
                      BadCase{"tcp:0", "from 1 to 65535"},
                      BadCase{"tcp:65536", "from 1 to 65535"},
                      BadCase{"tcp:70x1", "from 1 to 65535"},
                      BadCase{"tcp:0.0.0.0:7001", "loopback address 127.0.0.1 only, not on '0.0.0.0'"},
                      BadCase{"tcp:192.168.1.5:7001", "may type into the controller"},
                      BadCase{"tcp:localhost:7001", "not on 'localhost'"},
                      BadCase{"tcp:[::]:7001", "SSH tunnel"},
                      BadCase{"tcp::7001", "loopback address"}),
    [](const auto& p) { return CaseName(p.param.text.substr(0, 40)); });

}  // namespace
