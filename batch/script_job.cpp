#include "batch/script_job.h"

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "batch/batch_host.h"
#include "batch/batch_signals.h"
#include "batch/port_setup.h"
#include "factory/line_factory.h"
#include "host/logs/alert_watch.h"
#include "host/share/shared_line.h"
#include "platform/machine.h"
#include "platform/text_screen.h"
#include "screen/text_window.h"
#include "script/json_text.h"
#include "script/script_engine.h"
#include "script/script_line.h"
#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"

namespace {

// Thrown out of the program once the script has ended and settled.
struct ScriptJobDone {};

class JobScriptHost : public ScriptHost {
 public:
  JobScriptHost(BatchHost& host, JobSink& sink) : host_(host), sink_(sink) {}
  void SetEngine(ScriptEngine* engine) { engine_ = engine; }

  int64_t NowMs() override { return host_.NowMs(); }
  void Print(const std::string& line) override { sink_.Output(line); }
  // Ctrl-C while the script computes: the signal handler only recorded it.
  void Busy() override {
    if (int sig = BatchStopSignal(); sig != 0 && engine_ != nullptr) engine_->Stop(StoppedBy(sig));
  }

 private:
  BatchHost& host_;
  JobSink& sink_;
  ScriptEngine* engine_ = nullptr;
};

// The terminal's start-up (ZovurMain) with the command's line settings in
// place of the settings file's.
void RunTerminal(const LineJob& job) {
  ConDirectVideo(true);
  InitScreen();
  TakeJobSettings(job);
  TerminalLoop();
}

// --check: COM1 opened at the line's settings and closed again; the script
// (compiled already) is not run, and the result says what would run.
FileReport CheckLine(const LineJob& job) {
  ConDirectVideo(true);
  InitScreen();
  TakeJobSettings(job);
  SelectPort(0);
  FileReport r;
  r.file = 0;
  if (!PortIsOpen(1)) {
    r.result = FileResult::kFailed;
    r.reason = "COM1 could not be opened at these line settings";
  } else {
    r.would_send = "at " + PortSettingsText() + ", run " + (job.files.empty() ? "the script" : job.files[0].given);
    for (size_t i = 0; i < job.script_args.size(); ++i) {
      r.would_send += (i == 0 ? " with the arguments " : " ") + job.script_args[i];
    }
    r.would_send += " (what it sends is its own)";
  }
  ClosePort(1);
  return r;
}

FileReport ReportOf(const ScriptOutcome& outcome) {
  FileReport r;
  r.file = 0;
  r.result = outcome.result == ScriptResult::kOk       ? FileResult::kOk
             : outcome.result == ScriptResult::kFailed ? FileResult::kFailed
                                                       : FileResult::kCancelled;
  r.reason = outcome.reason;
  r.seconds = outcome.seconds;
  return r;
}

std::string ValuesJson(const ScriptOutcome& outcome) {
  std::string json = "{";
  for (size_t i = 0; i < outcome.values.size(); ++i) {
    if (i > 0) json += ",";
    json += JsonString(outcome.values[i].first) + ":" + outcome.values[i].second;
  }
  return json + "}";
}

}  // namespace

void RunScriptJob(const LineJob& job, JobSink& sink) {
  BatchHost host;
  KeepNoSettingsFile();
  LineSpec spec = job.line;
  std::string error;
  std::unique_ptr<SerialLine> line = OpenLine(0, spec, [&host] { return host.NowMs(); }, &error);
  if (!line) {
    const std::string prefix = "COM1: ";
    sink.OpenFailed(error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    return;
  }
  // --alert reads what the line delivers, beneath the script's tap.
  std::unique_ptr<AlertWatch> alerts;
  std::unique_ptr<AlertLine> alert_line;
  SerialLine* wire = line.get();
  if (!job.alerts.empty()) {
    alerts = std::make_unique<AlertWatch>(job.alerts);
    alert_line = std::make_unique<AlertLine>(*line, *alerts, 0);
    wire = alert_line.get();
  }
  auto counted = [&alerts](FileReport r) {
    if (alerts) r.alerts = static_cast<int64_t>(alerts->Total());
    return r;
  };
  ScriptLine tap(wire, [&host] { return host.NowMs(); });
  MachineConfig config;
  config.com_present[1] = false;
  Machine machine(host, config);
  SetCurrentMachine(&machine);
  machine.AttachLine(0, &tap);
  // --share: others see the line as the script does; one that cannot
  // listen fails the line as a line that cannot be opened does.
  std::unique_ptr<SharedLine> share;
  if (job.share) {
    share = SharedLine::Open(machine, 0, *job.share, [&host] { return host.NowMs(); }, &error);
    if (!share) {
      sink.OpenFailed(error);
      SetCurrentMachine(nullptr);
      return;
    }
  }
  if (!sink.Opened(spec.kind == LineSpec::Kind::kUsb ? line->Notice() : std::string())) {
    SetCurrentMachine(nullptr);
    return;
  }
  if (job.check) {
    try {
      sink.Result(CheckLine(job));
    } catch (const BatchStopped& stop) {
      FileReport r;
      r.result = FileResult::kCancelled;
      r.reason = StoppedBy(stop.signal);
      sink.Result(r);
    }
    SetCurrentMachine(nullptr);
    return;
  }

  JobScriptHost script_host(host, sink);
  ScriptOptions options;
  options.name = job.files.empty() ? "script" : job.files[0].given;
  options.args = job.script_args;
  options.line_name = job.line.text;
  options.timeout_ms = job.timeout_ms;
  options.char_delay_ms = job.pace.char_delay_ms;
  options.line_delay_ms = job.pace.line_delay_ms;
  ScriptEngine engine(script_host, machine, tap, options);
  script_host.SetEngine(&engine);
  if (!engine.Load(job.script_source, &error)) {
    FileReport r;
    r.result = FileResult::kFailed;
    r.reason = error;
    sink.Result(counted(r));
    SetCurrentMachine(nullptr);
    return;
  }
  // Once the script ended, what it typed goes out; a line that is lost or
  // does not take it within the time-out does not hold the job.
  int64_t ended_ms = -1;
  auto pass = [&] {
    engine.Pass();
    if (engine.Ended()) {
      const int64_t now = host.NowMs();
      if (ended_ms < 0) ended_ms = now;
      if (engine.Settled() || !tap.Problem().empty() || now - ended_ms >= job.timeout_ms) throw ScriptJobDone{};
    }
    host.SetWakeAt(engine.Ended() ? host.NowMs() + 1 : engine.WakeAtMs());
  };
  host.SetPassHook([&](Machine&, int64_t) { pass(); });
  host.SetWaitHook([&](Machine&) { pass(); });
  try {
    RunTerminal(job);
    // The loop ended by itself: the script pressed ALT_X.
    if (!engine.Ended()) engine.Stop("the terminal was quit (ALT_X)");
    engine.Pass();
  } catch (const ScriptJobDone&) {
  } catch (const BatchStopped& stop) {
    engine.Stop(StoppedBy(stop.signal));
    engine.Pass();
  }
  host.SetPassHook(nullptr);
  host.SetWaitHook(nullptr);
  const ScriptOutcome& outcome = engine.Outcome();
  if (!outcome.values.empty()) sink.Values(ValuesJson(outcome));
  sink.Result(counted(ReportOf(outcome)));
  try {
    ClosePort(1);
  } catch (const BatchStopped&) {
    // A second stop: the line is put back as the process ends.
  }
  SetCurrentMachine(nullptr);
}
