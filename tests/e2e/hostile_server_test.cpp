// The real zovur binary on an rfc2217: line against servers that misbehave,
// played by the test: a burst of commands before the text, a subnegotiation
// without end, a flood of commands, notifications between every piece of
// data, a server that never reads. The data always shows without a key
// pressed, memory stays bounded, and a server that breaks a bound is
// disconnected with the reason below the screen and connected again.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/host/tcp_listener.h"
#include "tests/support/pane_process.h"
#include "tests/support/read_file.h"
#include "tests/support/telnet_bytes.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// The server agrees to everything the line asks for.
const std::string kAgree = S({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44});
// NOTIFY-MODEMSTATE (107): DCD, DSR and CTS on.
const std::string kNotify = Cmd({107, 0xB0});

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::SessionOptions options;
    options.args = {"--com1", "rfc2217:127.0.0.1:" + std::to_string(server_.port), "--com2", "none",
                    "--log-com1", (dir_.path() / "com1.log").string()};
    options.rows = 26;  // the row below the screen tells of lost lines
    options.cols = 200;  // whole
    session_ = std::make_unique<e2e::TmuxSession>(options);
    ASSERT_TRUE(session_->Started()) << session_->Error();
    peer_ = server_.Accept(15000);
    ASSERT_GE(peer_, 0) << session_->Capture();
    ASSERT_TRUE(session_->WaitForScreen("Zovur Ver.")) << session_->Capture();
    ASSERT_TRUE(session_->WaitForScreen("COM1:")) << session_->Capture();
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }
  // The whole of `bytes`, or as much as the program reads before `until`.
  bool Send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  std::string Notice() { return "rfc2217:127.0.0.1:" + std::to_string(server_.port) + " "; }

  e2e::TempDir dir_;
  Listener server_;
  std::unique_ptr<e2e::TmuxSession> session_;
  int peer_ = -1;
};

std::string Repeat(const std::string& piece, size_t bytes) {
  std::string all;
  while (all.size() < bytes) all += piece;
  return all;
}

// Commands that bring no data must not leave the text behind them waiting
// for a key: all of it in one send, the text shown within a second.
TEST_F(HostileServer, TextAfter60KilobytesOfCommandsShowsWithoutAKey) {
  ASSERT_TRUE(Send(kAgree + Repeat(kNotify, 60 * 1024) + "text after the commands"));
  EXPECT_TRUE(session_->WaitForScreen("text after the commands", 1s)) << session_->Capture();
}

TEST_F(HostileServer, AFloodOfCommandsStillLetsTheDataThrough) {
  // NOP and the options the line refuses (it answers each DO with a WONT),
  // 300 kB of them, read by the server meanwhile so that it is no answer
  // queue that ends it.
  std::thread reader([&] { ReadSome(peer_, 1 << 30, 2000); });
  ASSERT_TRUE(Send(kAgree + Repeat(S({255, 241, 255, 253, 99}), 300 * 1024) + "after the flood"));
  EXPECT_TRUE(session_->WaitForScreen("after the flood")) << session_->Capture();
  shutdown(peer_, SHUT_RDWR);
  reader.join();
}

TEST_F(HostileServer, DataBetweenNotificationsIsAllShown) {
  std::string script = kAgree;
  for (int i = 0; i < 3000; ++i) {
    script += Repeat(kNotify, 70) + "row " + std::to_string(i) + "\r\n";
  }
  ASSERT_TRUE(Send(script));
  ASSERT_TRUE(session_->WaitForScreen("row 2999")) << session_->Capture();
  const std::string screen = session_->Capture();
  for (int i = 2990; i < 3000; ++i) {
    EXPECT_NE(screen.find("row " + std::to_string(i) + "\n"), std::string::npos) << i << "\n" << screen;
  }
}

TEST_F(HostileServer, AnEndlessSubnegotiationIsCutOffAndTheServerTriedAgain) {
  Send(kAgree + S({255, 250, 44}) + std::string(100000, 'x'));
  EXPECT_TRUE(session_->WaitForScreen(Notice() + "disconnected: the server sent a subnegotiation of more than "
                                                 "4096 bytes; reconnecting"))
      << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("COM1 lost")) << session_->Capture();
  close(peer_);
  peer_ = server_.Accept(15000);
  ASSERT_GE(peer_, 0) << session_->Capture();
  Send(kAgree + "served again");
  EXPECT_TRUE(session_->WaitForScreen("served again")) << session_->Capture();
}

// A server that sends requests and never reads their answers: they queue
// up to a bound, memory with them, then the server is disconnected.
TEST_F(HostileServer, AServerThatNeverReadsIsDisconnectedWithMemoryBounded) {
  const pid_t zovur = ChildOf(session_->PanePid());
  ASSERT_GT(zovur, 0);
  const long start_kb = RssKb(zovur);
  ASSERT_GT(start_kb, 0);
  int one = 1;
  setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);  // as little room as there can be
  const std::string requests = Repeat(S({255, 253, 99}), 64 * 1024);
  long most_kb = start_kb;
  const std::string notice = Notice() + "disconnected: the server does not read what is sent";
  const bool cut = e2e::PollUntil([&] {
    send(peer_, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    most_kb = std::max(most_kb, RssKb(zovur));
    return session_->Capture().find(notice) != std::string::npos;
  }, 60s);
  EXPECT_TRUE(cut) << session_->Capture();
  EXPECT_LT(most_kb - start_kb, 1024) << "RSS grew from " << start_kb << " to " << most_kb << " kB";
  RecordProperty("rss_growth_kb", std::to_string(most_kb - start_kb));
  close(peer_);
  peer_ = server_.Accept(15000);
  EXPECT_GE(peer_, 0) << "not tried again\n" << session_->Capture();
}

// What came before the server answered and then closed may be the
// device's greeting: it names the loss and is shown and logged as well.
TEST_F(HostileServer, WhatAConnectionSaysBeforeItClosesIsShownAndLogged) {
  ASSERT_TRUE(Send("hello from the device\r\n"));
  shutdown(peer_, SHUT_WR);
  EXPECT_TRUE(session_->WaitForScreen(Notice() + "says \"hello from the device\"; reconnecting"))
      << session_->Capture();
  EXPECT_TRUE(session_->WaitForScreen("\nhello from the device\n")) << session_->Capture();
  session_->SendKeys({"C-a", "x"});
  ASSERT_TRUE(session_->WaitForExit()) << session_->Capture();
  EXPECT_EQ(ReadFile(dir_.path() / "com1.log"), "hello from the device\r\n");
}

}  // namespace
