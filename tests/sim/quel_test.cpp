// The simulated Quel module: commands, and how it tells a request with a sum
// from one without.
#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace simtest {
namespace {

// Two upper-case hex digits of the 8-bit sum, worked out here.
std::string Sum(const std::string& text) {
  unsigned sum = 0;
  // Reading each character as unsigned keeps bytes above 0x7F from being added as negative
  // numbers. "NAME" is 78 + 65 + 77 + 69 = 289, or 0x121, and the mask below leaves "21".
  for (unsigned char c : text) sum += c;
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
  return digits;
}

class QuelTest : public SimLineTest {
 protected:
  void OpenQuel(bool checksum = false) {
    SimOptions options;
    options.quel_checksum = checksum;
    Open(SimDevice::kQuel, options);
  }
};

// The cases share one module and run in order, so a SET shows in later rows: ALL reports the
// 12.000 stored on channel 2. The -0.0004 rounds to zero and must come back as +0.000, without a
// minus sign.
TEST_F(QuelTest, AnswersEachCommandWithOneLine) {
  OpenQuel();
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {"NAME", "NAME QUELSIM-4"},
      {"ver", "VER 1.3"},
      {"GET 1", "CH 1 +1.250"},
      {"SET 2 12", "OK CH 2 +12.000"},
      {"GET 2", "CH 2 +12.000"},
      {"SET 0 -0.0004", "OK CH 0 +0.000"},
      {"ALL", "ALL +0.000 +1.250 +12.000 +20.000"},
      {"GET 4", "ERR CHANNEL"},
      {"SET 1 abc", "ERR VALUE"},
      {"SET 1 10000", "ERR VALUE"},
      {"SET 1 nan", "ERR VALUE"},
      {"JUMP", "ERR COMMAND"},
      {"help", "HELP NAME, VER, GET n, SET n v, ALL, CHK ON, CHK OFF, HELP"},
      {"HELP ME", "ERR COMMAND"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Ask(std::string(c.request) + "\r"), std::string(c.reply) + "\r");
  }
  EXPECT_EQ(Ask("NA"), "") << "nothing before the CR";
  EXPECT_EQ(Ask("ME\r\n"), "NAME QUELSIM-4\r") << "LF is ignored";
}

TEST_F(QuelTest, RequestWithAGoodSumGetsAReplyWithASum) {
  OpenQuel();
  EXPECT_EQ(Sum("ABC"), "C6");
  EXPECT_EQ(Ask("NAME" + Sum("NAME") + "\r"), "NAME QUELSIM-4" + Sum("NAME QUELSIM-4") + "\r");
  // Ends in hex digits that are not its sum: a plain request.
  ASSERT_NE(Sum("SET 1 "), "12");
  EXPECT_EQ(Ask("SET 1 12\r"), "OK CH 1 +12.000\r");
  // The sum of "NAME" is 21, so the 00 is not taken as a sum and stays part of an unknown command.
  EXPECT_EQ(Ask("NAME00\r"), "ERR COMMAND\r");
}

TEST_F(QuelTest, InChecksumModeABadOrMissingSumIsLeftUnanswered) {
  OpenQuel(/*checksum=*/true);
  EXPECT_EQ(Ask("NAME\r"), "");
  const std::string good = Sum("NAME");
  std::string bad = good;
  // Swapping the last digit for a different one guarantees a wrong sum that is still two hex
  // digits: 21 becomes 20.
  bad[1] = bad[1] == '0' ? '1' : '0';
  EXPECT_EQ(Ask("NAME" + bad + "\r"), "");
  EXPECT_EQ(Ask("NAME" + good + "\r"), "NAME QUELSIM-4" + Sum("NAME QUELSIM-4") + "\r");
  EXPECT_EQ(Ask(Sum("") + "\r"), Sum("") + "\r") << "an empty line with its sum";
  // The reply still carries a sum because its request did; the plain NAME that follows shows the
  // mode has changed.
  EXPECT_EQ(Ask("CHK OFF" + Sum("CHK OFF") + "\r"), "CHK OFF" + Sum("CHK OFF") + "\r");
  EXPECT_EQ(Ask("NAME\r"), "NAME QUELSIM-4\r");
  EXPECT_EQ(Ask("CHK ON\r"), "CHK ON\r");
  EXPECT_EQ(Ask("VER\r"), "");
}

TEST_F(QuelTest, OverlongLineIsRefusedWhole) {
  OpenQuel();
  EXPECT_EQ(Ask(std::string(300, 'A') + "\r"), "ERR LENGTH\r");
  // A normal answer here shows that nothing of the long line was left over to spoil the next
  // request.
  EXPECT_EQ(Ask("VER\r"), "VER 1.3\r");
}

}  // namespace
}  // namespace simtest
