// A script beside the real terminal program on the test machine: COM1's
// line (a scripted peer or a simulator) goes through the script's tap, and
// the engine is passed between the program's runs as a host would at its
// passes. Time moves only when the program and the script both wait, to the
// earlier of their wake-ups.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine_state.h"
#include "script/script_engine.h"
#include "script/script_line.h"
#include "sim/sim_line.h"
#include "terminal/terminal_loop.h"
#include "tests/support/test_machine.h"

class RecordingHost : public ScriptHost {
 public:
  explicit RecordingHost(TestMachine& tm) : tm_(tm) {}
  int64_t NowMs() override { return tm_.NowMs(); }
  void Print(const std::string& line) override { printed.push_back(line); }
  void Busy() override {
    ++busy_calls;
    if (on_busy) on_busy();
  }

  std::vector<std::string> printed;
  int busy_calls = 0;
  std::function<void()> on_busy;

 private:
  TestMachine& tm_;
};

class ScriptTest : public ::testing::Test {
 protected:
  // COM1 behind the tap: the scripted peer, or `line` when given.
  void StartTerminal(SerialLine* line = nullptr) {
    tap_ = std::make_unique<ScriptLine>(line ? line : &tm.Peer(0), [this] { return tm.NowMs(); });
    tm.AttachLine(0, tap_.get());
    tm.Start([] { return ZovurMain(); });
    ASSERT_TRUE(tm.RunUntilIdle());
  }
  // The simulated controller (paced at the line's rate) with its disk in
  // the test's folder.
  void StartWithController() {
    SimOptions options;
    options.disk = tm.Dir() / "disk";
    options.paced = true;
    std::filesystem::create_directories(options.disk);
    sim_ = MakeSimLine(SimDevice::kController, options, [this] { return tm.NowMs(); });
    StartTerminal(sim_.get());
  }
  void StartWithQuel(bool checksum_mode = false) {
    SimOptions options;
    options.quel_checksum = checksum_mode;
    sim_ = MakeSimLine(SimDevice::kQuel, options, [this] { return tm.NowMs(); });
    StartTerminal(sim_.get());
  }

  // Compiles `source` as "t.lua"; the test fails when it does not compile.
  bool Load(const std::string& source, ScriptOptions options = {}) {
    if (options.name.empty()) options.name = "t.lua";
    if (options.line_name.empty()) options.line_name = "sim";
    engine = std::make_unique<ScriptEngine>(host, tm.machine(), *tap_, options);
    std::string error;
    if (!engine->Load(source, &error)) {
      load_error = error;
      return false;
    }
    return true;
  }

  // The engine's pass and the program's run, until neither has anything
  // to do without time passing: no keys left to type, no bytes unseen.
  void Pump() {
    engine->Pass();
    for (int i = 0; i < 10'000; ++i) {
      if (!tm.RunUntilIdle()) return;
      engine->Pass();
      if (tm.machine().Internals().typed_keys.empty() && engine->WakeAtMs() != 0) return;
    }
    ADD_FAILURE() << "the script never stopped typing";
  }

  // Runs until the script ends; fails when both wait for nothing.
  void RunScript(int64_t limit_ms = 3'600'000) {
    const int64_t until = tm.NowMs() + limit_ms;
    for (int turns = 0; turns < 1'000'000 && !engine->Ended(); ++turns) {
      Pump();
      if (engine->Ended() || tm.Finished()) break;
      const int64_t now = tm.NowMs();
      int64_t next = -1;
      for (int64_t at : {engine->WakeAtMs(), tm.WakeDeadlineMs()}) {
        if (at >= 0 && (next < 0 || at < next)) next = at;
      }
      if (next < 0) {
        ADD_FAILURE() << "the script and the program both wait for nothing\n" << tm.Screen();
        return;
      }
      if (next >= until) {
        ADD_FAILURE() << "the script did not end in " << limit_ms << " ms\n" << tm.Screen();
        return;
      }
      if (next > now) tm.AdvanceMs(next - now);
    }
  }

  // Loads, runs to the end and returns the outcome.
  const ScriptOutcome& Run(const std::string& source, ScriptOptions options = {}) {
    EXPECT_TRUE(Load(source, std::move(options))) << load_error;
    if (engine) RunScript();
    return engine->Outcome();
  }

  std::string Value(const std::string& name) const {
    for (const auto& [n, v] : engine->Outcome().values) {
      if (n == name) return v;
    }
    return "(none)";
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(tm.Dir() / name, std::ios::binary);
    out << bytes;
  }

  // In this order: the engine goes first, the program is unwound before
  // its lines go.
  std::unique_ptr<SerialLine> sim_;
  std::unique_ptr<ScriptLine> tap_;
  TestMachine tm;
  RecordingHost host{tm};
  std::unique_ptr<ScriptEngine> engine;
  std::string load_error;
};
