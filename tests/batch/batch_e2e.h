// End-to-end helpers for the batch commands: the real zovur binary as a
// child process with its output on pipes, zarn-sim on a pty, and a
// scripted loader on the master side of a pty pair that records every block
// and answers each from a script. Waits are bounded polls.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bitwise_crc.h"
#include "tests/support/tmux_session.h"

namespace batchtest {

using namespace std::chrono_literals;
using Bytes = std::string;

inline std::string BuildDir() {
  const char* build = std::getenv("ZOVUR_BUILD_DIR");
  return build ? build : ".";
}

// A child process with standard output and error each on a pipe.
class Child {
 public:
  // `in_child` runs in the new process before the program starts (limits).
  Child(const std::string& program, std::vector<std::string> args, const std::string& cwd = {},
        void (*in_child)() = nullptr) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // its own group, so a test's signals reach only it
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      if (in_child) in_child();
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads what is there; returns whether the process still runs.
  bool Poll() {
    Drain(out_, &out);
    Drain(err_, &err);
    if (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        Drain(out_, &out);
        Drain(err_, &err);
      }
    }
    return !status_;
  }
  // The exit status, waiting at most `timeout` while `step` runs between
  // looks (scripted peers answer there); nullopt on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = 60s,
                          const std::function<void()>& step = {}) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Poll() && std::chrono::steady_clock::now() < end) {
      if (step) step();
      pollfd p{out_, POLLIN, 0};
      poll(&p, 1, 2);
    }
    return status_;
  }
  // Reads until `needle` is in the standard output (at most five seconds).
  bool WaitForOutput(const std::string& needle) {
    return e2e::PollUntil([&] { Poll(); return out.find(needle) != std::string::npos; }, 5s);
  }

  std::string out, err;

 private:
  static void Drain(int fd, std::string* to) {
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) to->append(buffer, n);
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::optional<int> status_;
};

inline std::unique_ptr<Child> Zovur(std::vector<std::string> args, const std::string& cwd) {
  return std::make_unique<Child>(BuildDir() + "/zovur", std::move(args), cwd);
}

// zarn-sim on a pty of its own.
class SimPty {
 public:
  explicit SimPty(const std::string& disk, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--pty", "--disk", disk};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(BuildDir() + "/zarn-sim", args);
    child_->WaitForOutput("\n");
    const size_t at = child_->out.find("pty: ");
    if (at != std::string::npos) path_ = child_->out.substr(at + 5, child_->out.find('\n', at) - at - 5);
  }
  const std::string& path() const { return path_; }
  void Kill() { kill(child_->pid(), SIGKILL); child_->Wait(5s); }

 private:
  std::unique_ptr<Child> child_;
  std::string path_;
};

// The controller's loader played by the test on a pty's master side.
class PtyLoader {
 public:
  static constexpr int kAck = 6;
  static constexpr int kNak = 21;
  static constexpr int kSilent = -1;

  e2e::PtyPair pty;
  bool answer_load = true;   // '!' after "load\r"
  std::deque<std::string> before_bang;  // said before the '!' of each load, in turn
  std::deque<int> replies;   // one per block received; empty: ACK
  std::string console;       // what came outside a load
  std::vector<Bytes> blocks;  // every block, repeats included
  int loads = 0;
  std::chrono::milliseconds reply_delay{0};  // before each block's reply

  // Takes what arrived and answers it.
  void Step() {
    const std::string& got = pty.Received();
    for (; seen_ < got.size(); ++seen_) Take(static_cast<uint8_t>(got[seen_]));
    while (!due_.empty() && due_.front().first <= std::chrono::steady_clock::now()) {
      pty.Write(std::string(1, due_.front().second));
      due_.pop_front();
    }
  }
  // The loader starts on its own (as after a reset) and says so with '!'.
  void StartLoading() {
    loading_ = true;
    info_ = true;
    pty.Write("!");
  }
  size_t BytesReceived() { return pty.Received().size(); }

  static uint16_t Count(const Bytes& b) { return static_cast<uint16_t>(uint8_t(b[0]) | uint8_t(b[1]) << 8); }
  static std::string InfoName(const Bytes& b) { return std::string(b.c_str() + 2); }
  static uint32_t InfoLength(const Bytes& b) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[15 + i]);
    return v;
  }

 private:
  void Take(uint8_t byte) {
    if (!loading_) {
      console += static_cast<char>(byte);
      if (console.size() >= 5 && console.compare(console.size() - 5, 5, "load\r") == 0) {
        ++loads;
        if (answer_load) {
          loading_ = true;
          info_ = true;
          if (!before_bang.empty()) {
            pty.Write(before_bang.front());
            before_bang.pop_front();
          }
          pty.Write("!");
        }
      }
      return;
    }
    current_ += static_cast<char>(byte);
    if (current_.size() < 260) return;
    Bytes block = current_;
    current_.clear();
    blocks.push_back(block);
    const bool good = BitwiseCrc(reinterpret_cast<const uint8_t*>(block.data()), 258) ==
                      (uint8_t(block[258]) << 8 | uint8_t(block[259]));
    int reply = good ? kAck : kNak;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    if (reply == kSilent) return;
    due_.emplace_back(std::chrono::steady_clock::now() + reply_delay, static_cast<char>(reply));
    if (reply != kAck) return;
    if (info_) {
      info_ = false;
      left_ = (InfoLength(block) + 255) / 256;
      if (Count(block) == 0) left_ = 0;
    } else {
      --left_;
    }
    if (left_ == 0) loading_ = false;
  }

  std::deque<std::pair<std::chrono::steady_clock::time_point, char>> due_;
  size_t seen_ = 0;
  bool loading_ = false;
  bool info_ = false;
  uint32_t left_ = 0;
  Bytes current_;
};

// The JSON objects of an output, one per line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The object of `line` and `file` among them; empty when none.
inline std::string ObjectFor(const std::string& out, const std::string& line, const std::string& file) {
  for (const std::string& object : Lines(out)) {
    if (object.find("\"line\":\"" + line + "\"") != std::string::npos &&
        object.find("\"file\":\"" + file + "\"") != std::string::npos) {
      return object;
    }
  }
  return {};
}

}  // namespace batchtest
