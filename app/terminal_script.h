// Scripts in the terminal: Ctrl-A $ asks for a Lua script file on the last
// row and runs it on the active port while the screen shows everything as
// usual; Ctrl-A $ again, or Esc, stops it. The last row marks a running
// script; its printed lines and its end (ok, or the error with file and
// line) show on the host row (below the screen, or in the title). --script
// FILE runs one as soon as the start port is open.
//
// Every port's line goes through a tap from start-up on (a pass-through
// while no script runs), so a script sees the bytes as the line delivered
// them. The engine is passed at the host's passes and before it sleeps;
// while a script computes, its hook looks at the keys about every
// millisecond, so Esc stops even an endless loop. A stop signal from outside
// stops the script first and then ends the program as usual: nothing is
// thrown through the script's frames.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "host/keys/host_command.h"
#include "host/screen/prompt_overlay.h"
#include "platform/machine.h"
#include "script/script_engine.h"
#include "script/script_line.h"
#include "serial/port_driver.h"
#include "session/session_state.h"

inline constexpr int64_t kScriptStatusMs = 30'000;
inline constexpr uint16_t kScriptStopKey = 0x011B;  // Esc

// What the host row says of a script's end.
std::string ScriptEndText(const std::string& name, const ScriptOutcome& outcome);

template <class HostT>
class TerminalScript : public ScriptHost {
 public:
  // After the lines are attached to the machine, before the logs open.
  TerminalScript(const CommandLine& command, HostT& host, Machine& machine)
      : command_(command), host_(host), machine_(machine) {
    for (int i = 0; i < 2; ++i) {
      if (machine.Line(i) == nullptr) continue;
      taps_[i] = std::make_unique<ScriptLine>(machine.Line(i), [&host] { return host.NowMs(); });
      machine.AttachLine(i, taps_[i].get());
    }
    prompt_.Ask("Script file (Enter runs it, Esc cancels): ",
                [this](const std::string& file) { Start(file, {}); });
    host.AddOverlay(&prompt_);
    host.Commands().Register(HostCommand::kScript, [this] { Command(); });
    host.AddPassHook([this] { Pass(); });
    host.AddWakeSource([this] { return WakeAt(); });
    host.SetKeyFilter([this](uint16_t key) { return TakeKey(key); });
    host.AddMarkerSource([this] { return engine_ ? std::string("script runs") : std::string(); });
    host.AddStatusSource([this] { return Status(); });
    if (!command.script.empty()) start_ = std::make_pair(command.script, command.script_args);
  }
  TerminalScript(const TerminalScript&) = delete;
  TerminalScript& operator=(const TerminalScript&) = delete;
  ~TerminalScript() override {
    engine_.reset();
    for (int i = 0; i < 2; ++i) {
      if (taps_[i] && machine_.Line(i) == taps_[i].get()) machine_.AttachLine(i, taps_[i]->Inner());
    }
  }

  int64_t NowMs() override { return host_.NowMs(); }
  void Print(const std::string& line) override { last_print_ = line; }
  void Busy() override {
    // About once a millisecond: the keys (Esc, Ctrl-A $) and a stop from outside.
    const int64_t now = host_.NowMs();
    if (now == busy_ms_) return;
    busy_ms_ = now;
    host_.ServeWhileBusy(machine_);
    if (host_.StopPending() && engine_) engine_->Stop("stopped: the terminal is closing");
  }

 private:
  void Command() {
    if (engine_) {
      engine_->Stop("stopped by Ctrl-A $");
    } else {
      host_.OpenOverlay(prompt_);
    }
  }

  bool TakeKey(uint16_t key) {
    if (!engine_ || (key != kScriptStopKey && key != 0x001B)) return false;
    engine_->Stop("stopped by Esc");
    return true;
  }

  void Start(const std::string& file, std::vector<std::string> args) {
    if (file.empty() || engine_) return;
    const int port = ActivePort;
    if (!taps_[port]) {
      Tell("script", file + ": COM" + std::to_string(port + 1) + " has no line to run it on");
      return;
    }
    std::string error;
    auto source = ReadScriptFile(file, &error);
    ScriptOptions options;
    options.name = file;
    options.args = std::move(args);
    options.line_name = command_.com[port].text;
    options.port = port;
    options.char_delay_ms = command_.pace.char_delay_ms;
    options.line_delay_ms = command_.pace.line_delay_ms;
    auto engine = std::make_unique<ScriptEngine>(*this, machine_, *taps_[port], options);
    if (!source || !engine->Load(*source, &error)) {
      Tell("script error", error);
      return;
    }
    name_ = file;
    last_print_.clear();
    status_.clear();
    engine_ = std::move(engine);
  }

  void Pass() {
    if (start_ && PortIsOpen(static_cast<int16_t>(ActivePort + 1))) {
      auto [file, args] = std::move(*start_);
      start_.reset();
      Start(file, std::move(args));
    }
    if (!engine_) return;
    engine_->Pass();
    if (!engine_->Ended()) return;
    const ScriptOutcome outcome = engine_->Outcome();
    engine_.reset();
    const char* marker = outcome.result == ScriptResult::kOk       ? "script ok"
                         : outcome.result == ScriptResult::kFailed ? "script failed"
                                                                   : "script stopped";
    Tell(marker, ScriptEndText(name_, outcome));
  }

  void Tell(const char* marker, std::string status) {
    status_ = std::move(status);
    status_until_ms_ = host_.NowMs() + kScriptStatusMs;
    host_.Notify(marker, "");
  }

  int64_t WakeAt() {
    if (engine_) return engine_->WakeAtMs();
    if (!status_.empty()) {
      if (host_.NowMs() >= status_until_ms_) {
        status_.clear();
        return -1;
      }
      return status_until_ms_;
    }
    return -1;
  }

  std::string Status() const {
    if (engine_) return "script " + name_ + (last_print_.empty() ? " runs" : ": " + last_print_);
    return status_;
  }

  CommandLine command_;
  HostT& host_;
  Machine& machine_;
  std::unique_ptr<ScriptLine> taps_[2];
  std::unique_ptr<ScriptEngine> engine_;
  PromptOverlay prompt_;
  std::optional<std::pair<std::string, std::vector<std::string>>> start_;
  std::string name_, last_print_, status_;
  int64_t status_until_ms_ = 0;
  int64_t busy_ms_ = -1;
};
