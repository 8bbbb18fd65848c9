/*
 * Runs a line's job and sends each sink call to the parent as one encoded message. A failed write
 * is recorded as a stop signal, so the job ends the way a cancelled one does.
 */
#include "batch/line_channel.h"

#include <csignal>

#include "batch/batch_signals.h"
#include "batch/job_messages.h"
#include "batch/script_job.h"

namespace {

class ChannelSink : public JobSink {
 public:
  explicit ChannelSink(LineChannel& channel) : channel_(channel) {}

  // The report has to go out before the wait: the parent gives its word only after every line has
  // reported, so waiting first would block both sides. The result tells the job whether to go on.
  bool Opened(const std::string& shown) override {
    JobMessage opened;
    opened.kind = JobMessage::Kind::kOpened;
    opened.text = shown;
    Send(opened);
    return channel_.WaitForGo();
  }
  void OpenFailed(const std::string& message) override {
    Send({JobMessage::Kind::kOpenFailed, message, {}});
  }
  void Progress(const FileReport& report) override { Send({JobMessage::Kind::kProgress, {}, report}); }
  void Result(const FileReport& report) override { Send({JobMessage::Kind::kResult, {}, report}); }
  void Run(const RunReport& report) override {
    JobMessage message;
    message.kind = JobMessage::Kind::kRun;
    message.run = report;
    Send(message);
  }
  void Output(const std::string& line) override { Send({JobMessage::Kind::kOutput, line, {}}); }
  void Values(const std::string& json) override { Send({JobMessage::Kind::kValues, json, {}}); }

 private:
  void Send(const JobMessage& message) {
    if (!channel_.Write(EncodeJobMessage(message))) StopSelf(SIGTERM);
  }

  LineChannel& channel_;
};

}  // namespace

void RunJobOverChannel(const LineJob& job, LineChannel& channel) {
  ChannelSink sink(channel);
  if (job.kind == BatchKind::kRun) {
    RunScriptJob(job, sink);
  } else {
    RunLineJob(job, sink);
  }
}
