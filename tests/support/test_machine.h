// The test machine: the real program loops on the virtual PC with a scripted
// peer on each line, scripted keys, a controlled clock and reads of video
// memory. Fully deterministic: no sleeps, no real terminal.
//
// The program runs on a program thread in lock-step with the test: exactly
// one of them runs at a time. RunUntilIdle lets the program run until it
// halts with nothing to do (no key, no byte, no interrupt pending) or ends;
// the test then looks at the screen and the lines, types, answers, advances
// the clock and lets it run again. Platform services may also be called
// straight from the test thread (no program thread) for unit tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/serial_line.h"

// A line whose far end is the test: it records every byte the UART sent, in
// order, and hands the UART the bytes the test gives it.
class ScriptedPeer : public SerialLine {
 public:
  // Bytes for the PC, delivered as the UART takes them.
  void Send(std::string_view bytes);
  void Send(const std::vector<uint8_t>& bytes);
  // Called for every byte the UART sends, in order; it may Send() answers.
  void OnByte(std::function<void(uint8_t byte, ScriptedPeer& peer)> responder);

  const std::vector<uint8_t>& Sent() const { return sent_; }
  // The host clock's time of each byte of Sent(), once SetClock gave one.
  const std::vector<int64_t>& SentTimes() const { return sent_ms_; }
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  std::string SentText() const { return std::string(sent_.begin(), sent_.end()); }
  void ClearSent() {
    sent_.clear();
    sent_ms_.clear();
  }
  size_t PendingForPc() const { return to_pc_.size(); }

  const LineFraming& Framing() const { return framing_; }
  int FramingChanges() const { return framing_changes_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  // Framing reported to the UART at power-on (default: none, so 57600 8N1).
  void SetInitialFraming(std::optional<LineFraming> framing) { initial_ = framing; }
  // The line is lost as a host bridge says it ("/dev/ttyUSB0 unplugged;
  // waiting for it to return"); an empty text gives it back.
  void Lose(std::string problem) { problem_ = std::move(problem); }

  size_t Transmit(const uint8_t* data, size_t count) override;
  size_t Receive(uint8_t* buffer, size_t room) override;
  void ApplyFraming(const LineFraming& framing) override;
  void SetModemLines(bool dtr, bool rts) override;
  std::optional<LineFraming> InitialFraming() override { return initial_; }
  std::string Problem() const override { return problem_; }

 private:
  std::vector<uint8_t> sent_;
  std::vector<int64_t> sent_ms_;
  std::function<int64_t()> clock_;
  std::deque<uint8_t> to_pc_;
  std::function<void(uint8_t, ScriptedPeer&)> responder_;
  LineFraming framing_;
  int framing_changes_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  std::optional<LineFraming> initial_;
  std::string problem_;
};

struct TestMachineOptions {
  MachineConfig config;
  // Local time the calendar starts at (default 14 April 2000, 09:05:07).
  std::tm start_time = {};
  bool use_start_time = false;
  // Run in a fresh temporary directory (removed afterwards), so that
  // "Zovur.ini" and downloaded files never touch the source tree.
  bool temp_dir = true;
};

class TestMachine {
 public:
  explicit TestMachine(TestMachineOptions options = {});
  ~TestMachine();  // stops a program that is still running and unwinds it
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  Machine& machine();
  ScriptedPeer& Peer(int index);  // 0 = COM1, 1 = COM2
  // Replaces the scripted peer of a COM port with another line (a simulator).
  void AttachLine(int index, SerialLine* line);

  // The program thread.
  void Start(std::function<int()> program);
  // Runs the program until it halts with nothing to do; false once it ended.
  bool RunUntilIdle();
  // Runs until the program ends; fails the test if it idles with nothing to
  // do instead. Returns the program's result.
  int RunUntilExit();
  bool Finished() const;
  int ExitCode() const;

  // A host part that the test machine's host runs at every interrupt point
  // it polls (waits null) and before each wait, as a real host runs its
  // key feed: it may add to the waits, and returns true when it gave the
  // PC something to do now (the wait then ends at once).
  void SetHostHook(std::function<bool(Machine&, WaitSet* waits)> hook);

  // Keys typed on the host (scan code << 8 | character); they enter the BIOS
  // buffer as the keyboard interrupt would.
  void Type(uint16_t keystroke);
  void TypeText(std::string_view text);  // plain characters, '\r' as Enter

  // The clock. Advancing it runs no program code until RunUntilIdle.
  void AdvanceMs(int64_t ms);
  void AdvanceTicks(uint32_t ticks);  // whole BIOS ticks
  uint32_t Ticks() const;
  int64_t NowMs() const;  // the host clock the lines see
  // When the program, idle at its last halt, asked to be woken (a line's
  // next byte, the next tick it looks at); -1 for nothing timed.
  int64_t WakeDeadlineMs() const;
  void SetLocalTime(const std::tm& time);

  // Video memory of the displayed segment.
  uint8_t CharAt(int column, int row) const;
  uint8_t AttrAt(int column, int row) const;
  std::string Row(int row) const;                     // 80 characters
  std::string RowTrimmed(int row) const;              // without trailing blanks
  std::string Screen() const;                         // 25 trimmed rows joined by '\n'
  int CursorRow() const;
  int CursorColumn() const;

  const std::filesystem::path& Dir() const;  // the temporary working directory

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
