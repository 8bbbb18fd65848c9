// The tty line on pty pairs: takes over the tty's settings, applies the
// UART's (a pty holds only speed and stop bits), moves bytes both ways, keeps
// the port to itself, goes quiet when the device goes and comes back with
// the UART's settings.
#include "host/lines/posix/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/base/host_pass.h"
#include "host/lines/posix/tty_ioctl.h"
#include "platform/machine.h"
#include "tests/host/line_receive.h"
#include "tests/support/tmux_session.h"

namespace {

int64_t now_ms = 0;
std::function<int64_t()> Clock() {
  return [] { return now_ms; };
}

TEST(TtyLine, TakesOverTheTtysSettingsAtPowerOn) {
  e2e::PtyPair pty;
  termios t{};
  int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  tcgetattr(fd, &t);
  cfsetspeed(&t, B19200);
  t.c_cflag |= CSTOPB;
  tcsetattr(fd, TCSANOW, &t);
  close(fd);
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  auto initial = line->InitialFraming();
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->divisor, 6);
  EXPECT_EQ(initial->stop_bits, 2);
  EXPECT_EQ(initial->data_bits, 8);  // what a pty holds
}

TEST(TtyLine, AppliesTheUartsSpeedAndStopBitsAndIsRaw) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  LineFraming f;
  f.divisor = 12;  // 9600
  f.stop_bits = 2;
  line->ApplyFraming(f);
  termios t = pty.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
  f.divisor = 7;  // 16457 baud: not a standard rate
  f.stop_bits = 1;
  line->ApplyFraming(f);
  TtyFlags flags;
  ASSERT_EQ(ReadTtyFlags(line->fd(), &flags), 0);
  EXPECT_EQ(flags.ospeed, 16457u);
  EXPECT_EQ(pty.SlaveTermios().c_cflag & CSTOPB, 0u);
}

TEST(TtyLine, MovesBytesBothWays) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  const uint8_t out[] = {'h', 'i', 0x00, 0xFF, '\r', '\n'};
  EXPECT_EQ(line->Transmit(out, sizeof out), sizeof out);
  WaitSet halt;
  line->AddWaits(halt);  // a halting machine lets gathered bytes go
  ASSERT_TRUE(pty.WaitForReceived(std::string("hi\0\xff\r\n", 6)));
  EXPECT_EQ(pty.Received(), std::string("hi\0\xff\r\n", 6));  // nothing translated
  std::string in(100, 'x');
  in += "\r\x03\x1b";
  pty.Write(in);
  EXPECT_EQ(ReceiveAll(*line, in.size()), in);
}

// A block leaves the UART as 16-byte bursts; they reach the tty in one write
// when the machine halts, not one system call per burst.
TEST(TtyLine, BurstsAreGatheredUntilTheMachineHalts) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  std::string block;
  for (int i = 0; i < 260; ++i) block += static_cast<char>('A' + i % 26);
  for (size_t at = 0; at < block.size(); at += 16) {
    const size_t n = std::min<size_t>(16, block.size() - at);
    ASSERT_EQ(line->Transmit(reinterpret_cast<const uint8_t*>(block.data() + at), n), n);
  }
  EXPECT_FALSE(pty.WaitForReceived(block.substr(0, 1), std::chrono::milliseconds(50)));
  WaitSet halt;
  line->AddWaits(halt);
  ASSERT_TRUE(pty.WaitForReceived(block)) << pty.Received();
  EXPECT_EQ(pty.Received(), block);
}

// The UART asks the line for input at every interrupt point, between the
// bursts of a block too; the block still goes out whole at the halt, the
// first burst not on its own. Only bytes that outlast their host pass (a
// busy program that does not halt) go out before a halt.
TEST(TtyLine, ABlockGoesOutWholeThoughTheLineIsReadBetweenItsBursts) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  std::string block;
  for (int i = 0; i < 260; ++i) block += static_cast<char>('a' + i % 26);
  NextHostPass();  // the reply before the block woke the machine
  for (size_t at = 0; at < block.size(); at += 16) {
    const size_t n = std::min<size_t>(16, block.size() - at);
    ASSERT_EQ(line->Transmit(reinterpret_cast<const uint8_t*>(block.data() + at), n), n);
    uint8_t in[16];
    EXPECT_EQ(line->Receive(in, sizeof in), 0u);
  }
  EXPECT_FALSE(pty.WaitForReceived(block.substr(0, 1), std::chrono::milliseconds(50)))
      << "a burst went out before the halt";
  WaitSet halt;
  line->AddWaits(halt);
  ASSERT_TRUE(pty.WaitForReceived(block)) << pty.Received();
  EXPECT_EQ(pty.Received(), block);

  pty.ClearReceived();
  const uint8_t busy[] = {'b', 'u', 's', 'y'};
  ASSERT_EQ(line->Transmit(busy, sizeof busy), sizeof busy);
  uint8_t in[16];
  line->Receive(in, sizeof in);
  NextHostPass();
  line->Receive(in, sizeof in);
  EXPECT_TRUE(pty.WaitForReceived("busy")) << "gathered bytes wait at most one host pass";
}

// Bytes still gathered when the line closes are written before it goes.
TEST(TtyLine, GatheredBytesGoOutAtClose) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  const uint8_t out[] = {'b', 'y', 'e', '\r'};
  ASSERT_EQ(line->Transmit(out, sizeof out), sizeof out);
  line.reset();
  EXPECT_TRUE(pty.WaitForReceived("bye\r")) << pty.Received();
}

// A pty takes a BREAK without effect, so what shows is that the bytes sent
// before it went out first and the device took it.
TEST(TtyLine, ABreakFollowsWhatWasSentBefore) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  const uint8_t out[] = {'b', 'r', 'k'};
  ASSERT_EQ(line->Transmit(out, sizeof out), sizeof out);
  std::string why;
  EXPECT_TRUE(line->SendBreak(&why)) << why;
  EXPECT_EQ(pty.Received(), "brk");  // already there, not gathered behind it
}

TEST(TtyLine, ASecondOpenIsRefusedAsBusy) {
  e2e::PtyPair pty;
  std::string error;
  auto first = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(first) << error;
  auto second = TtyLine::Open(pty.slave_path(), Clock(), &error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find("busy"), std::string::npos) << error;
  first.reset();
  EXPECT_TRUE(TtyLine::Open(pty.slave_path(), Clock(), &error)) << error;
}

TEST(TtyLine, OpenErrorsSayWhatIsWrongAndWhatToDo) {
  std::string error;
  EXPECT_FALSE(TtyLine::Open("/dev/zovur-no-such-tty", Clock(), &error));
  EXPECT_NE(error.find("no such device"), std::string::npos) << error;
  EXPECT_FALSE(TtyLine::Open("/dev/null", Clock(), &error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos) << error;
  // Permission denied names the group that gives access (root is never
  // refused, so the message is checked as built).
  std::string denied = TtyOpenError("/dev/ttyUSB0", EACCES, 0);
  EXPECT_NE(denied.find("permission denied"), std::string::npos);
  EXPECT_NE(denied.find("'root'"), std::string::npos) << denied;
  EXPECT_NE(denied.find("usermod -aG root"), std::string::npos) << denied;
}

TEST(TtyLine, PutsBackTheSettingsItFoundAtClose) {
  e2e::PtyPair pty;
  termios before = pty.SlaveTermios();
  {
    std::string error;
    auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
    ASSERT_TRUE(line) << error;
    LineFraming f;
    f.divisor = 1;
    f.stop_bits = 2;
    line->ApplyFraming(f);
  }
  termios after = pty.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
}

// A pty has no modem lines: the host's DTR and RTS keys say so rather than
// pretend.
TEST(TtyLine, DtrAndRtsByHandOnAPtySayItHasNone) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  bool on = false;
  std::string why;
  EXPECT_FALSE(line->DriveModemLine(ModemLine::kDtr, 0, &on, &why));
  EXPECT_EQ(why, pty.slave_path() + " is a pty, which has no modem lines (DTR, RTS)");
  EXPECT_FALSE(line->DriveModemLine(ModemLine::kRts, 250, &on, &why));
  WaitSet waits;
  line->AddWaits(waits);
  EXPECT_LT(waits.deadline_ms, 0);  // no pulse to wake for
}

TEST(TtyLine, ALostDeviceGoesQuietAndComesBackWithTheUartsSettings) {
  e2e::TempDir dir;
  auto link = dir.path() / "port";
  auto first = std::make_unique<e2e::PtyPair>();
  std::filesystem::create_symlink(first->slave_path(), link);
  std::string error;
  auto line = TtyLine::Open(link.string(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  LineFraming f;
  f.divisor = 3;  // 38400
  f.stop_bits = 2;
  line->ApplyFraming(f);
  line->SetModemLines(true, true);
  // The device goes away: the far end of the pty closes.
  first.reset();
  EXPECT_EQ(ReceiveAll(*line, 1), "");
  EXPECT_NE(line->Problem().find("unplugged"), std::string::npos) << line->Problem();
  const uint8_t byte = 'x';
  EXPECT_EQ(line->Transmit(&byte, 1), 1u);  // swallowed, not stuck in the UART
  WaitSet waits;
  line->AddWaits(waits);
  EXPECT_TRUE(waits.fds.empty());            // nothing to poll: no spinning
  EXPECT_GT(waits.deadline_ms, now_ms);      // but a retry is due
  // It returns under the same name.
  e2e::PtyPair second;
  std::filesystem::remove(link);
  std::filesystem::create_symlink(second.slave_path(), link);
  now_ms += 1000;
  NextHostPass();
  uint8_t buf[4];
  line->Receive(buf, sizeof buf);
  EXPECT_EQ(line->Problem(), "");
  termios t = second.SlaveTermios();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  second.Write("ok");
  EXPECT_EQ(ReceiveAll(*line, 2), "ok");
}

TEST(TtyLine, APtyNamedByItsOwnNumberIsNotReopenedOnceLost) {
  auto first = std::make_unique<e2e::PtyPair>();
  const std::string path = first->slave_path();
  std::string error;
  auto line = TtyLine::Open(path, Clock(), &error);
  ASSERT_TRUE(line) << error;
  first.reset();  // the far end closes: this pty is gone for good
  EXPECT_EQ(ReceiveAll(*line, 1), "");
  EXPECT_NE(line->Problem().find(path + " unplugged; "), std::string::npos) << line->Problem();
  EXPECT_NE(line->Problem().find("does not come back"), std::string::npos) << line->Problem();
  WaitSet waits;
  line->AddWaits(waits);
  EXPECT_TRUE(waits.fds.empty());
  EXPECT_EQ(waits.deadline_ms, -1);  // no retries to wake for
  // The kernel gives the number to the next pty made: some other program's
  // terminal, which the line must leave alone.
  std::vector<std::unique_ptr<e2e::PtyPair>> made;
  e2e::PtyPair* reused = nullptr;
  for (int i = 0; i < 16 && !reused; ++i) {
    made.push_back(std::make_unique<e2e::PtyPair>());
    if (made.back()->slave_path() == path) reused = made.back().get();
  }
  now_ms += 5000;
  NextHostPass();
  uint8_t buf[4];
  EXPECT_EQ(line->Receive(buf, sizeof buf), 0u);
  const uint8_t byte = 'x';
  EXPECT_EQ(line->Transmit(&byte, 1), 1u);  // swallowed
  EXPECT_NE(line->Problem().find("does not come back"), std::string::npos) << line->Problem();
  EXPECT_LT(line->fd(), 0);
  if (reused) {
    reused->Write("keys typed in that terminal");
    EXPECT_EQ(ReceiveAll(*line, 1), "");
    EXPECT_EQ(reused->Received(), "");
  }
}

// The numbered stream a device sends: every byte tells its position.
std::string Stream(size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count; ++i) text += static_cast<char>('0' + i % 43);
  return text;
}

// A halted machine whose program does not read: the UART takes nothing,
// and the line is asked only what to wait for, as often as poll wakes.
void HaltWhileBehind(TtyLine& line, const std::function<bool()>& until) {
  for (int i = 0; i < 100000 && !until(); ++i) {
    WaitSet waits;
    line.AddWaits(waits);
    std::vector<pollfd> fds;
    for (const auto& f : waits.fds) fds.push_back({f.fd, f.events, 0});
    poll(fds.data(), fds.size(), 5);
    NextHostPass();
  }
}

std::string TakeAll(TtyLine& line) {
  std::string got;
  for (int idle = 0; idle < 20;) {
    NextHostPass();
    uint8_t buf[16];
    const size_t n = line.Receive(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    idle = n == 0 ? idle + 1 : 0;
  }
  return got;
}

// A serial port cannot hold its sender back: while the program is behind,
// the line reads on into its own buffer, and what finds it full is counted
// at its place in the stream, not lost unseen in the kernel.
TEST(TtyLine, ASerialPortIsReadOnWhileTheProgramIsBehindAndItsOverflowCounted) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  line->set_sender_waits(false);  // as a serial port without flow control
  const size_t kOver = 5000;
  const std::string sent = Stream(0, kHostReceiveBytes + kOver);
  std::atomic<bool> written{false};
  std::thread device([&] {
    pty.Write(sent);
    written = true;
  });
  HaltWhileBehind(*line, [&] { return written.load(); });
  device.join();
  // Until the kernel holds nothing more.
  HaltWhileBehind(*line, [&] {
    pollfd p{line->fd(), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  });
  EXPECT_EQ(line->Dropped(), 0u) << "counted only once the bytes before the gap are taken";
  const std::string got = TakeAll(*line);
  EXPECT_EQ(got.size(), kHostReceiveBytes);
  EXPECT_TRUE(got == sent.substr(0, kHostReceiveBytes)) << "the buffered bytes are whole and in order";
  EXPECT_EQ(line->Dropped(), kOver);
  EXPECT_NE(line->Notice().find("5000 received bytes lost"), std::string::npos) << line->Notice();
  pty.Write("after");
  EXPECT_EQ(ReceiveAll(*line, 5), "after");
}

// A pty's far end waits once the line's buffer is full: nothing is lost,
// and the full line is not polled (it would wake at once, for nothing).
TEST(TtyLine, APtyHoldsItsSenderBackOnceTheBufferIsFull) {
  e2e::PtyPair pty;
  std::string error;
  auto line = TtyLine::Open(pty.slave_path(), Clock(), &error);
  ASSERT_TRUE(line) << error;
  ASSERT_TRUE(line->sender_waits());
  const std::string sent = Stream(0, kHostReceiveBytes + 200000);
  std::atomic<bool> written{false};
  std::thread device([&] {
    pty.Write(sent);
    written = true;
  });
  bool polled = true;
  HaltWhileBehind(*line, [&] {
    WaitSet waits;
    line->AddWaits(waits);
    polled = !waits.fds.empty();
    return !polled;
  });
  EXPECT_FALSE(polled) << "a full line still waits for input";
  EXPECT_FALSE(written.load()) << "the sender was not held back";
  std::string got;
  for (int i = 0; i < 1000000 && got.size() < sent.size(); ++i) {
    NextHostPass();
    uint8_t buf[16];
    const size_t n = line->Receive(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    if (n == 0) usleep(100);
  }
  device.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(line->Dropped(), 0u);
}

}  // namespace
