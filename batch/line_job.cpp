#include "batch/line_job.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "batch/batch_host.h"
#include "batch/batch_signals.h"
#include "batch/port_setup.h"
#include "batch/wire_watch.h"
#include "factory/line_factory.h"
#include "host/logs/alert_watch.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "screen/text_window.h"
#include "serial/line_settings.h"
#include "serial/port_driver.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/auto_load.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"
#include "transfer/block_download.h"
#include "transfer/download_outcome.h"
#include "transfer/image_download.h"

namespace {

constexpr int16_t kPort = 1;  // COM1: the line's port on its own PC
constexpr uint8_t kLoaderReady = '!';
constexpr size_t kConsoleTail = 60;
constexpr size_t kShownBytes = 24;
constexpr int64_t kTextQuietMs = 100;
constexpr int64_t kTextWaitMs = 1000;

std::string Seconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
  return text;
}

// "/dev/pts/3 unplugged; waiting for it to return" -> "/dev/pts/3 unplugged".
std::string LostReason(const std::string& problem) {
  return "line lost: " + problem.substr(0, problem.find("; "));
}

// Bytes as a C string would write them: printable ones as they are,
// the rest escaped, at most kShownBytes of them.
std::string Escaped(const std::string& bytes) {
  std::string shown;
  for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (bytes.size() > kShownBytes) shown += "...";
  return shown;
}

// Typed text as --type takes it: "load\r", not a line break.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == 0x1B) out += "\\e";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The data blocks of the block download, and the chunks of the image
// download (a last full chunk is followed by an empty one).
int32_t LoadBlocks(uint64_t size) { return static_cast<int32_t>((size + kBlockDataSize - 1) / kBlockDataSize); }
int32_t ImageChunks(uint64_t size) { return static_cast<int32_t>(size / kBlockDataSize + 1); }

// Why a file ended as it did, in the driver's own terms.
enum class Abort { kNone, kTimedOut, kLost, kRefused };

// The image protocol sends a chunk again for as long as the controller asks
// (0x55); the terminal's user ends that with Esc. Unattended, a chunk asked
// for again as often as the block download tries a block fails the file.
constexpr int32_t kImageRefusals = kSendsPerBlock;

class JobDriver {
 public:
  JobDriver(const LineJob& job, JobSink& sink, BatchHost& host, WireWatch& watch)
      : job_(job), sink_(sink), host_(host), watch_(watch) {
    host_.SetPassHook([this](Machine& machine, int64_t now) { Pass(machine, now); });
  }

  void Run();
  // --check: the port set up and closed, every file reported with what a
  // run would send.
  void Check();
  // A stop signal ended the program: the file under way and the rest are
  // cancelled. The PC is not touched any more.
  void Cancelled(int signal);

 private:
  void Pass(Machine& machine, int64_t now);
  void SetUpPort();
  bool LoadFile(int index);
  bool UpdateImage(int index);
  bool TypeAndSend(const char* text);
  void SendTypedKeys();
  // Whether typed keys may go now (their pace, the echo awaited); when not,
  // *wake_ms says when they may (-1: once the echo comes).
  bool TypingDue(int64_t* wake_ms) const;
  bool TypedKeysWaiting() const { return KeyReady() != 0 || TypeAheadPending() != 0; }
  // Halts unless a byte or a typed key is ready, waking at `deadline` or
  // for the next paced key.
  void HaltForInput(int64_t deadline);
  void NoteEcho(const uint8_t* bytes, int count);
  bool WaitForLoader(int index);
  bool Settle(int index);
  void RunProgram();
  // The first file's name as the controller stores it and --run's words.
  void SetRunCommand();
  std::string WouldSend(int index) const;
  void FailRest(int from);
  void Transfer(int index, bool image);
  void Fail(int index, std::string reason);
  std::string ImageErrorReason(const std::string& at);
  // `live`: the download under way, from its record.
  FileReport Report(int index, bool live) const;
  void EnterFolderOf(const BatchFile& file);
  void NoteConsole(const uint8_t* bytes, int count);

  const LineJob& job_;
  JobSink& sink_;
  BatchHost& host_;
  WireWatch& watch_;
  int current_ = -1;           // file under way (or being prepared)
  bool transferring_ = false;  // the download code runs: watch the replies
  bool escaped_ = false;
  bool image_ = false;            // the transfer is an image download
  int32_t chunk_seen_ = -1;       // accepted chunks when last looked
  int32_t naks_before_chunk_ = 0;  // resend requests before the current chunk
  Abort abort_ = Abort::kNone;
  std::string lost_;
  int64_t started_ms_ = 0;          // the transfer under way began
  int64_t attempt_started_ms_ = 0;  // the file under way was taken up
  int64_t last_progress_ms_ = 0;
  std::string console_;
  int64_t next_key_ms_ = 0;        // a paced key may go from then
  bool awaiting_echo_ = false;     // an Enter went out and its echo is awaited
  int64_t echo_deadline_ms_ = 0;
};

void JobDriver::Pass(Machine& machine, int64_t now) {
  if (!transferring_) return;
  const std::string problem = watch_.Problem();
  const int64_t overdue_at = watch_.QuietSinceMs() + job_.timeout_ms;
  if (LastDownload.blocks != chunk_seen_) {
    chunk_seen_ = LastDownload.blocks;
    naks_before_chunk_ = LastDownload.naks;
  }
  const bool refused = image_ && LastDownload.naks - naks_before_chunk_ >= kImageRefusals;
  if (!escaped_ && (!problem.empty() || now >= overdue_at || refused)) {
    // The user's way out of a controller that does not answer, or asks for
    // the same chunk again and again.
    escaped_ = true;
    abort_ = !problem.empty() ? Abort::kLost : refused ? Abort::kRefused : Abort::kTimedOut;
    lost_ = problem;
    machine.TypeKey(key::kEsc);
  }
  host_.SetWakeAt(escaped_ ? -1 : overdue_at);
  if (now - last_progress_ms_ >= job_.progress_ms) {
    last_progress_ms_ = now;
    sink_.Progress(Report(current_, true));
  }
}

FileReport JobDriver::Report(int index, bool live) const {
  FileReport r;
  r.file = index;
  r.total = job_.files[index].size;
  if (live) {
    r.bytes = LastDownload.bytes;
    r.blocks = LastDownload.blocks;
    r.naks = LastDownload.naks;
    r.seconds = static_cast<double>(host_.NowMs() - started_ms_) / 1000.0;
  }
  return r;
}

void JobDriver::SetUpPort() {
  InitScreen();
  TakeJobSettings(job_);
  SelectPort(0);
}

void JobDriver::EnterFolderOf(const BatchFile& file) {
  // The download code takes a name in a 50-byte field; in the file's own
  // folder its base name is enough, however deep the folder is.
  const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) Fail(current_, "cannot enter the folder " + folder.string());
}

void JobDriver::NoteConsole(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (!console_.empty() && console_.back() != ' ') console_ += ' ';
    } else if (c >= 0x20 && c < 0x7F) {
      console_ += static_cast<char>(c);
    }
  }
  if (console_.size() > kConsoleTail) console_.erase(0, console_.size() - kConsoleTail);
}

// Keys that the type-ahead queue fed into the keyboard go to the line, as
// the terminal loop sends typed characters: at their pace, when one is set.
void JobDriver::SendTypedKeys() {
  FeedTypeAhead();
  int64_t wake = 0;
  while (KeyReady() != 0 && TypingDue(&wake)) {
    const uint16_t key = ReadKey();
    if (key <= 0xFF) SendChar(kPort, static_cast<uint8_t>(key));
    FeedTypeAhead();
    if (!job_.pace.Paced()) continue;
    const bool enter = (key & 0xFF) == '\r';
    const int64_t now = host_.NowMs();
    next_key_ms_ = now + (enter ? std::max(job_.pace.line_delay_ms, job_.pace.char_delay_ms) : job_.pace.char_delay_ms);
    if (enter && job_.pace.wait_echo) {
      awaiting_echo_ = true;
      echo_deadline_ms_ = now + job_.pace.echo_timeout_ms;
    }
  }
}

bool JobDriver::TypingDue(int64_t* wake_ms) const {
  const int64_t now = host_.NowMs();
  if (awaiting_echo_ && now < echo_deadline_ms_) {
    *wake_ms = echo_deadline_ms_;
    return false;
  }
  if (now < next_key_ms_) {
    *wake_ms = next_key_ms_;
    return false;
  }
  return true;
}

void JobDriver::HaltForInput(int64_t deadline) {
  int64_t wake = -1;
  const bool keys_now = TypedKeysWaiting() && TypingDue(&wake);
  if (!keys_now && TypedKeysWaiting() && wake >= 0) deadline = std::min(deadline, wake);
  host_.SetWakeAt(deadline);
  if (CharReady(kPort) == 0 && !keys_now) Halt();
  host_.SetWakeAt(-1);
}

void JobDriver::NoteEcho(const uint8_t* bytes, int count) {
  if (!awaiting_echo_) return;
  if (std::memchr(bytes, '\r', static_cast<size_t>(count)) || std::memchr(bytes, '\n', static_cast<size_t>(count))) {
    awaiting_echo_ = false;
  }
}

bool JobDriver::WaitForLoader(int index) {
  const int64_t deadline = host_.NowMs() + job_.timeout_ms;
  console_.clear();
  uint8_t burst[256];
  for (;;) {
    SendTypedKeys();
    const int16_t count = ReceiveWaiting(kPort, burst, static_cast<int16_t>(sizeof burst));
    if (count > 0) {
      const void* bang = AutoLoadArmed ? std::memchr(burst, kLoaderReady, static_cast<size_t>(count)) : nullptr;
      if (bang != nullptr) {
        // The terminal shows the rest of what waits and starts the download
        // behind it; so nothing that came with the '!' is taken as a reply.
        while (ReceiveWaiting(kPort, burst, static_cast<int16_t>(sizeof burst)) > 0) {
        }
        return true;
      }
      NoteConsole(burst, count);
      NoteEcho(burst, count);
      continue;
    }
    if (!watch_.Problem().empty()) {
      Fail(index, LostReason(watch_.Problem()));
      return false;
    }
    if (host_.NowMs() >= deadline) {
      std::string reason = "no '!' from the loader within " + Seconds(job_.timeout_ms);
      if (!console_.empty()) reason += " (the controller said: \"" + console_ + "\")";
      Fail(index, reason);
      return false;
    }
    HaltForInput(deadline);
  }
}

// After --type: the controller echoes and announces its receiving state;
// the image goes once it has been quiet for kSettleMs, and what it said is
// not taken for a reply.
bool JobDriver::Settle(int index) {
  const int64_t deadline = host_.NowMs() + job_.timeout_ms;
  uint8_t burst[256];
  for (;;) {
    SendTypedKeys();
    for (int16_t n; (n = ReceiveWaiting(kPort, burst, static_cast<int16_t>(sizeof burst))) > 0;) {
      NoteEcho(burst, n);
    }
    const int64_t now = host_.NowMs();
    const int64_t quiet_at = watch_.QuietSinceMs() + kSettleMs;
    if (TypeAheadPending() == 0 && KeyReady() == 0 && now >= quiet_at) return true;
    if (!watch_.Problem().empty()) {
      Fail(index, LostReason(watch_.Problem()));
      return false;
    }
    if (now >= deadline) {
      Fail(index, "the controller did not go quiet within " + Seconds(job_.timeout_ms) +
                      " after the typed text");
      return false;
    }
    HaltForInput(std::min(deadline, quiet_at));
  }
}

void JobDriver::Transfer(int index, bool image) {
  escaped_ = false;
  abort_ = Abort::kNone;
  image_ = image;
  chunk_seen_ = -1;
  started_ms_ = host_.NowMs();
  last_progress_ms_ = started_ms_;
  transferring_ = true;
  // The first halt may come before the next pass sets the wake (a pass runs
  // at most once a millisecond), and a controller that never answers would
  // wake nothing.
  host_.SetWakeAt(watch_.QuietSinceMs() + job_.timeout_ms);
  if (image) {
    DownloadImageFile(job_.files[index].base.c_str());
  } else {
    DownloadFile();
  }
  transferring_ = false;
  FileReport r = Report(index, true);
  r.seconds = static_cast<double>(host_.NowMs() - started_ms_) / 1000.0;
  current_ = -1;
  if (LastDownload.result == DownloadResult::kOk) {
    r.result = FileResult::kOk;
  } else {
    r.result = FileResult::kFailed;
    const std::string at = image ? " at chunk " + std::to_string(LastDownload.block)
                                 : " at block " + std::to_string(LastDownload.block);
    if (abort_ == Abort::kTimedOut) {
      r.reason = "no reply for " + Seconds(job_.timeout_ms) + at;
    } else if (abort_ == Abort::kRefused) {
      r.reason = "refused " + std::to_string(kImageRefusals) + " times (0x55)" + at;
    } else if (abort_ == Abort::kLost) {
      r.reason = LostReason(lost_) + at;
    } else if (LastDownload.cause == DownloadCause::kLineLost && !watch_.Problem().empty()) {
      // The download saw the loss before this driver did.
      r.reason = LostReason(watch_.Problem()) + at;
    } else if (LastDownload.cause == DownloadCause::kImageError) {
      r.reason = ImageErrorReason(at);
    } else {
      r.reason = std::string(LastDownload.reason) + at;
    }
  }
  sink_.Result(r);
}

// The reply that was neither 0xAA nor 0x55. A receiver's own error is one
// byte; text (a console at its prompt echoing the chunk, or its banner) is
// shown with what came behind it, and without --type the way to start the
// receiver is named.
std::string JobDriver::ImageErrorReason(const std::string& at) {
  const int reply = LastDownload.reply;
  const bool text = (reply >= 0x20 && reply < 0x7F) || reply == '\r' || reply == '\n';
  if (!text) return std::string(LastDownload.reason) + at;
  std::string got(1, static_cast<char>(reply));
  // Text on a paced line is still coming: it is taken until the line has
  // been quiet a moment, or enough is there to show.
  const int64_t give_up = host_.NowMs() + kTextWaitMs;
  uint8_t burst[64];
  while (got.size() <= kShownBytes) {
    const int16_t n = ReceiveWaiting(kPort, burst, static_cast<int16_t>(sizeof burst));
    if (n > 0) {
      got.append(reinterpret_cast<const char*>(burst), static_cast<size_t>(n));
      continue;
    }
    const int64_t wake = std::min(give_up, watch_.QuietSinceMs() + kTextQuietMs);
    if (host_.NowMs() >= wake || !watch_.Problem().empty()) break;
    host_.SetWakeAt(wake);
    if (CharReady(kPort) == 0) Halt();
    host_.SetWakeAt(-1);
  }
  char head[32];
  std::snprintf(head, sizeof head, "reply 0x%02X", static_cast<unsigned>(reply));
  std::string reason = head + at + ": the controller sent \"" + Escaped(got) + "\"";
  if (!job_.type_text) {
    reason += ", as a console does, not an image receiver; --type 'osupdate\\r' starts the receiver first";
  }
  return reason;
}

void JobDriver::Fail(int index, std::string reason) {
  FileReport r;
  r.file = index;
  r.total = job_.files[index].size;
  r.result = FileResult::kFailed;
  r.reason = std::move(reason);
  // Before its transfer a file's time is the time its attempt took (the
  // wait for the loader, the settling after --type).
  r.seconds = static_cast<double>(host_.NowMs() - attempt_started_ms_) / 1000.0;
  current_ = -1;
  sink_.Result(r);
}

bool JobDriver::LoadFile(int index) {
  current_ = index;
  attempt_started_ms_ = host_.NowMs();
  const BatchFile& file = job_.files[index];
  EnterFolderOf(file);
  if (current_ < 0) return false;
  std::snprintf(AutoFile, sizeof AutoFile, "%s", file.base.c_str());
  MultiFilesLeft = 0;
  if (job_.no_type) {
    AutoLoadArmed = 1;
  } else {
    StartAutoLoad();
  }
  if (!WaitForLoader(index)) return false;
  Transfer(index, false);
  return LastDownload.result == DownloadResult::kOk;
}

bool JobDriver::UpdateImage(int index) {
  current_ = index;
  attempt_started_ms_ = host_.NowMs();
  EnterFolderOf(job_.files[index]);
  if (current_ < 0) return false;
  if (job_.type_text) {
    if (!QueueText(job_.type_text->c_str())) {
      Fail(index, "the text to type does not fit the type-ahead queue");
      return false;
    }
    if (!Settle(index)) return false;
  }
  Transfer(index, true);
  return LastDownload.result == DownloadResult::kOk;
}

// F5: the name the controller stored the first file under, the arguments
// and CR; the job ends once they are on the wire.
void JobDriver::RunProgram() {
  SetRunCommand();
  char line[kAutoFileSize + 4 * kAutoParamSize + 2];
  const size_t length = BuildRunCommand(line, sizeof line);
  const uint64_t expected = watch_.Sent() + length;
  AutoRun();
  const int64_t deadline = host_.NowMs() + job_.timeout_ms;
  while (watch_.Sent() < expected && host_.NowMs() < deadline && watch_.Problem().empty()) {
    SendTypedKeys();
    int64_t wake = -1;
    host_.SetWakeAt(TypedKeysWaiting() && !TypingDue(&wake) && wake >= 0 ? std::min(deadline, wake) : deadline);
    Halt();
    host_.SetWakeAt(-1);
  }
  RunReport report;
  report.command.assign(line, length > 0 && line[length - 1] == '\r' ? length - 1 : length);
  if (watch_.Sent() < expected) {
    report.result = FileResult::kFailed;
    report.reason = !watch_.Problem().empty()
                        ? LostReason(watch_.Problem())
                        : "the command line did not go out within " + Seconds(job_.timeout_ms);
  }
  sink_.Run(report);
}

void JobDriver::Run() {
  SetUpPort();
  const int count = static_cast<int>(job_.files.size());
  int index = 0;
  if (!PortIsOpen(kPort)) {
    Fail(index++, "COM1 could not be opened at these line settings");
  } else {
    for (; index < count; ++index) {
      const bool ok = job_.kind == BatchKind::kLoad ? LoadFile(index) : UpdateImage(index);
      if (!ok) {
        ++index;
        break;
      }
    }
  }
  const bool all_ok = index == count && current_ < 0 && LastDownload.result == DownloadResult::kOk;
  FailRest(index);
  if (all_ok && job_.run) RunProgram();
  ClosePort(kPort);
}

// A controller that failed one file is not given the next one.
void JobDriver::FailRest(int from) {
  for (int rest = from; rest < static_cast<int>(job_.files.size()); ++rest) {
    FileReport r;
    r.file = rest;
    r.total = job_.files[rest].size;
    r.result = FileResult::kFailed;
    r.reason = "not sent: an earlier file failed on this line";
    sink_.Result(r);
  }
}

void JobDriver::SetRunCommand() {
  std::snprintf(AutoFile, sizeof AutoFile, "%s", job_.files[0].base.c_str());
  for (int i = 0; i < 4; ++i) {
    const std::string arg = i < static_cast<int>(job_.run_args.size()) ? job_.run_args[i] : "";
    std::snprintf(AutoParams[i], sizeof AutoParams[i], "%s", arg.c_str());
  }
}

std::string JobDriver::WouldSend(int index) const {
  const BatchFile& file = job_.files[index];
  std::string text = "at " + PortSettingsText() + ", ";
  if (job_.kind == BatchKind::kLoad) {
    if (!job_.no_type) text += "type \"load\\r\", ";
    text += "wait for the loader's '!', send " + file.base + ": the file info block and " +
            std::to_string(LoadBlocks(file.size)) + " data blocks (" + std::to_string(file.size) + " bytes)";
    if (job_.run && index + 1 == static_cast<int>(job_.files.size())) {
      char line[kAutoFileSize + 4 * kAutoParamSize + 2];
      BuildRunCommand(line, sizeof line);
      text += ", then type \"" + Visible(line) + "\"";
    }
  } else {
    if (job_.type_text) text += "type \"" + Visible(*job_.type_text) + "\", wait until the controller is quiet, ";
    text += "send " + file.base + " in " + std::to_string(ImageChunks(file.size)) + " chunks (" +
            std::to_string(file.size) + " bytes)";
  }
  return text;
}

void JobDriver::Check() {
  SetUpPort();
  if (!PortIsOpen(kPort)) {
    Fail(0, "COM1 could not be opened at these line settings");
    FailRest(1);
    return;
  }
  SetRunCommand();
  for (int index = 0; index < static_cast<int>(job_.files.size()); ++index) {
    const BatchFile& file = job_.files[index];
    FileReport r;
    r.file = index;
    r.total = file.size;
    r.bytes = file.size;
    r.blocks = job_.kind == BatchKind::kLoad ? LoadBlocks(file.size) : ImageChunks(file.size);
    r.would_send = WouldSend(index);
    sink_.Result(r);
  }
  ClosePort(kPort);
}

void JobDriver::Cancelled(int signal) {
  const int count = static_cast<int>(job_.files.size());
  for (int index = current_ < 0 ? 0 : current_; index < count; ++index) {
    FileReport r = Report(index, transferring_ && index == current_);
    r.result = FileResult::kCancelled;
    r.reason = index == current_ ? StoppedBy(signal) : "stopped before it was sent";
    sink_.Result(r);
  }
}

// Each file's result with the alerts seen on the line since the one before.
class AlertCountingSink : public JobSink {
 public:
  AlertCountingSink(JobSink& sink, const AlertWatch* alerts) : sink_(sink), alerts_(alerts) {}
  bool Opened(const std::string& shown) override { return sink_.Opened(shown); }
  void OpenFailed(const std::string& message) override { sink_.OpenFailed(message); }
  void Progress(const FileReport& report) override { sink_.Progress(Counted(report, false)); }
  void Result(const FileReport& report) override { sink_.Result(Counted(report, true)); }
  void Run(const RunReport& report) override { sink_.Run(report); }

 private:
  FileReport Counted(FileReport report, bool done) {
    if (alerts_ == nullptr) return report;
    const uint64_t total = alerts_->Total();
    report.alerts = static_cast<int64_t>(total - counted_);
    if (done) counted_ = total;
    return report;
  }

  JobSink& sink_;
  const AlertWatch* alerts_;
  uint64_t counted_ = 0;
};

}  // namespace

void RunLineJob(const LineJob& job, JobSink& sink) {
  BatchHost host;
  LineSpec spec = job.line;
  // The line's process enters each file's folder; the simulator's disk stays
  // where it was named.
  if (spec.kind == LineSpec::Kind::kSim) spec.path = std::filesystem::absolute(spec.path).string();
  std::string error;
  std::unique_ptr<SerialLine> line = OpenLine(0, spec, [&host] { return host.NowMs(); }, &error);
  if (!line) {
    // The factory names the port ("COM1: ..."); here the LINE names itself.
    const std::string prefix = "COM1: ";
    sink.OpenFailed(error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    return;
  }
  // A usb: line names the device it found, for the rows and the JSON.
  if (!sink.Opened(spec.kind == LineSpec::Kind::kUsb ? line->Notice() : std::string())) return;
  // --alert reads what the line delivers, beneath the driver's own watch.
  std::unique_ptr<AlertWatch> alerts;
  std::unique_ptr<AlertLine> alert_line;
  SerialLine* wire = line.get();
  if (!job.alerts.empty()) {
    alerts = std::make_unique<AlertWatch>(job.alerts);
    alert_line = std::make_unique<AlertLine>(*line, *alerts, 0);
    wire = alert_line.get();
  }
  AlertCountingSink counting(sink, alerts.get());
  WireWatch watch(*wire, [&host] { return host.NowMs(); });
  MachineConfig config;
  config.com_present[1] = false;
  Machine machine(host, config);
  SetCurrentMachine(&machine);
  machine.AttachLine(0, &watch);
  JobDriver driver(job, counting, host, watch);
  try {
    if (job.check) {
      driver.Check();
    } else {
      driver.Run();
    }
  } catch (const BatchStopped& stop) {
    driver.Cancelled(stop.signal);
  }
  SetCurrentMachine(nullptr);
}
