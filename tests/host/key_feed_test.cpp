// Typed and pasted text on its way to the PC, with the real terminal on the
// test machine and the key feed run by its host as the terminal host runs
// it: every character's time on the test clock under --char-delay and
// --line-delay, --wait-echo against an echoing controller, a 2,000-line
// paste at a slow controller that drops characters closer than 1 ms apart,
// and keys that never wait behind a paste.
#include "host/keys/key_feed.h"

#include <gtest/gtest.h>

#include "host/keys/key_decoder.h"
#include "session/keys.h"
#include "tests/support/program_test.h"

namespace {

// A controller without flow control: a character that arrives less than
// 1 ms after the one before is lost.
class SlowController : public SerialLine {
 public:
  explicit SlowController(TestMachine& tm) : tm_(tm) {}
  size_t Transmit(const uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      const int64_t now = tm_.NowMs();
      if (last_ms_ < 0 || now - last_ms_ >= 1) got_ += static_cast<char>(data[i]);
      last_ms_ = now;
    }
    return count;
  }
  size_t Receive(uint8_t* /*buffer*/, size_t /*room*/) override { return 0; }
  const std::string& Got() const { return got_; }

 private:
  TestMachine& tm_;
  std::string got_;
  int64_t last_ms_ = -1;
};

class KeyFeedTest : public ProgramTest {
 protected:
  void SetUp() override {
    feed_.SetNotify([this](std::string marker, std::string status) { notices_.push_back(marker + " | " + status); });
    tm.SetHostHook([this](Machine& machine, WaitSet* waits) {
      const bool fed = feed_.Feed(machine, tm.NowMs());
      if (waits && feed_.Deadline() >= 0) waits->WakeAt(feed_.Deadline());
      return fed;
    });
    tm.machine().WatchReceived([this](int index, const uint8_t* data, size_t count) {
      feed_.Received(index, data, count);
    });
    tm.AdvanceMs(1000);
    StartTerminal();
  }
  // Keys as the host reads them: each character of `text` ('\r' Enter).
  void Paste(std::string_view text) {
    for (char c : text) feed_.Key(PlainKey(static_cast<uint8_t>(c)), tm.machine(), tm.NowMs());
  }
  // Runs the program, moving the clock to each time it waits for, until
  // nothing is left to type (at most `limit_ms` of test time).
  void RunOut(int64_t limit_ms = 1'000'000) {
    const int64_t end = tm.NowMs() + limit_ms;
    while (tm.RunUntilIdle()) {
      if (feed_.Queued() == 0 && tm.machine().KeysWaiting() == 0) return;
      const int64_t wake = tm.WakeDeadlineMs();
      ASSERT_GE(wake, 0) << "text is queued but nothing wakes the program for it";
      if (wake > end) {
        tm.AdvanceMs(end - tm.NowMs());
        tm.RunUntilIdle();
        return;
      }
      if (wake > tm.NowMs()) tm.AdvanceMs(wake - tm.NowMs());
    }
  }
  // The times at which the bytes of port 0 went out, from the first one.
  std::vector<int64_t> Times() {
    std::vector<int64_t> times = tm.Peer(0).SentTimes();
    const int64_t first = times.empty() ? 0 : times.front();
    for (int64_t& t : times) t -= first;
    return times;
  }

  KeyFeed feed_;
  std::vector<std::string> notices_;
};

TEST_F(KeyFeedTest, CharacterAndLineDelaysSpaceEveryCharacter) {
  TypingPace pace;
  pace.char_delay_ms = 5;
  pace.line_delay_ms = 50;
  feed_.SetPace(pace);
  Paste("ab\rcd\r");
  RunOut();
  EXPECT_EQ(Sent(), "ab\rcd\r");
  EXPECT_EQ(Times(), (std::vector<int64_t>{0, 5, 10, 60, 65, 70}));
}

TEST_F(KeyFeedTest, WaitEchoTypesALineOnlyOnceTheOneBeforeCameBack) {
  TypingPace pace;
  pace.wait_echo = true;
  pace.echo_timeout_ms = 2000;
  feed_.SetPace(pace);
  feed_.SetActivePort([] { return 0; });
  Paste("l1\rl2\rl3\r");
  RunOut(300);
  EXPECT_EQ(Sent(), "l1\r");  // 300 ms without an echo: l2 waits
  const int64_t echoed_at = tm.NowMs();
  FromPeer(0, "l1\r\n");
  RunOut(1);
  EXPECT_EQ(Sent(), "l1\rl2\r");
  EXPECT_EQ(tm.Peer(0).SentTimes()[3], echoed_at);
  // No echo of l2: l3 goes once the time-out is over, and the host row says so.
  RunOut();
  EXPECT_EQ(Sent(), "l1\rl2\rl3\r");
  EXPECT_EQ(tm.Peer(0).SentTimes()[6], echoed_at + 2000);
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(), "COM1: no echo | COM1: no echo of a typed line within 2 s; typing on");
}

std::string ParameterList(int lines) {
  std::string text;
  char line[32];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "set p%04d %d\r", i, i * 7 % 1000);
    text += line;
  }
  return text;
}

TEST_F(KeyFeedTest, ALongPasteArrivesWholeAndInOrderAtASlowController) {
  SlowController slow(tm);
  tm.AttachLine(0, &slow);
  const std::string text = ParameterList(2000);
  TypingPace pace;
  pace.char_delay_ms = 1;
  feed_.SetPace(pace);
  Paste(text);
  RunOut();
  EXPECT_EQ(slow.Got().size(), text.size());
  EXPECT_TRUE(slow.Got() == text) << "the paste arrived changed";
}

TEST_F(KeyFeedTest, WithoutPacingTheSlowControllerLosesCharacters) {
  SlowController slow(tm);
  tm.AttachLine(0, &slow);
  const std::string text = ParameterList(20);
  Paste(text);
  RunOut();
  EXPECT_LT(slow.Got().size(), text.size() / 2);  // the controller model does drop them
}

TEST_F(KeyFeedTest, EscDropsTheRestOfAPasteAndIsNotTyped) {
  const std::string text = ParameterList(500);
  Paste(text);
  EXPECT_GT(feed_.Queued(), text.size() - 20);  // the PC holds only a few of them
  feed_.Key(PlainKey(0x1B), tm.machine(), tm.NowMs());
  EXPECT_EQ(feed_.Queued(), 0u);
  RunOut();
  EXPECT_LE(Sent().size(), 16u);
  EXPECT_EQ(Sent(), text.substr(0, Sent().size()));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("typing stopped | the rest of the typed text dropped: "), std::string::npos)
      << notices_[0];
  // With nothing queued, Esc is the controller's again.
  feed_.Key(PlainKey(0x1B), tm.machine(), tm.NowMs());
  RunOut();
  EXPECT_EQ(Sent().back(), '\x1b');
}

// Another typist's text (a shared line's writer) queues behind the
// keyboard's and keeps its Esc as a key for the controller.
TEST_F(KeyFeedTest, AnotherTypistsTextFollowsThePasteAndItsEscIsAKey) {
  const std::string pasted = ParameterList(300);
  Paste(pasted);
  for (char c : std::string("\x1b" "after")) feed_.Text(PlainKey(static_cast<uint8_t>(c)), tm.machine(), tm.NowMs());
  RunOut();
  EXPECT_EQ(Sent(), pasted + "\x1b" "after");
  EXPECT_TRUE(notices_.empty());
}

TEST_F(KeyFeedTest, AKeyThatIsNoTextGoesAheadOfAPaste) {
  Paste(ParameterList(2000));
  feed_.Key(key::kAltX, tm.machine(), tm.NowMs());  // Alt+X quits
  EXPECT_EQ(tm.RunUntilExit(), 0);
  EXPECT_LE(Sent().size(), 16u);  // only what the PC held before it
}

TEST_F(KeyFeedTest, AFileIsTypedLineByLineWithItsProgress) {
  feed_.SetActivePort([] { return 0; });
  TypingPace pace;
  pace.line_delay_ms = 100;
  feed_.SetPace(pace);
  std::string why;
  ASSERT_TRUE(feed_.TypeFile("params.txt", "one\r\ntwo\nthree", &why)) << why;
  EXPECT_FALSE(feed_.TypeFile("other.txt", "x", &why));
  EXPECT_EQ(why, "still typing params.txt: Esc stops it first");
  tm.RunUntilIdle();
  EXPECT_EQ(feed_.Progress(), "COM1: typing params.txt, line 2 of 3 (Esc stops)");
  RunOut();
  EXPECT_EQ(Sent(), "one\rtwo\rthree");
  EXPECT_EQ(feed_.Progress(), "");
  ASSERT_FALSE(notices_.empty());
  EXPECT_EQ(notices_.back(), "COM1 typed | COM1: params.txt typed, 3 lines");
}

TEST_F(KeyFeedTest, StoppingAFileSaysHowFarItGot) {
  feed_.SetActivePort([] { return 0; });
  TypingPace pace;
  pace.line_delay_ms = 100;
  feed_.SetPace(pace);
  std::string why;
  ASSERT_TRUE(feed_.TypeFile("params.txt", "one\ntwo\nthree\n", &why)) << why;
  RunOut(150);
  feed_.Stop();
  RunOut();
  EXPECT_EQ(Sent(), "one\rtwo\r");
  EXPECT_EQ(notices_.back(), "COM1 typing stopped | COM1: typing params.txt stopped after line 2 of 3");
}

}  // namespace
