/*
 * Runs a program on its own thread against a virtual PC whose clock moves only when the test, or a
 * pause in the program, moves it. The two threads pass one turn back and forth under a mutex:
 * RunUntilIdle gives it to the program, and the program's Wait, or its end, gives it back. A
 * program that must stop is unwound by an exception thrown at an interrupt point, from the
 * watchdog or from the destructor's request. Failures on the program thread are kept as text and
 * reported by the test thread.
 */
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/machine_state.h"

namespace {

// Thrown at the program's next interrupt point to unwind a program thread
// that must stop. Private, so no program code can catch it by name.
struct StopProgram {};

// Budget of interrupt points without activity; RunUntilIdle restarts the count, so each turn gets
// all of it.
constexpr uint64_t kWatchdogPoints = 10'000'000;

std::tm DefaultStartTime() {
  std::tm t{};
  t.tm_year = 100;  // 2000
  t.tm_mon = 3;     // April
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

// Scan codes of the US layout for the characters TypeText types.
uint8_t ScanCodeFor(char c) {
  static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  // Scan code of the first key in each row; the keys after it count up by one. 'e' and 'E' are
  // both at index 2 of the second row, so they give 0x10 + 2 = 0x12.
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  switch (c) {
    case '\r': return 0x1C;
    case '\n': return 0x1C;
    case 27: return 0x01;
    case '\b': return 0x0E;
    case '\t': return 0x0F;
    case ' ': return 0x39;
    default: break;
  }
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; kRows[r][i]; ++i) {
      if (kRows[r][i] == c || kShifted[r][i] == c) return static_cast<uint8_t>(kFirst[r] + i);
    }
  }
  // A character outside the table gets scan code 0, leaving just the character in the keystroke.
  return 0;
}

}  // namespace

struct TestMachine::Impl : public Host {
  explicit Impl(const TestMachineOptions& options)
      : start_time(options.use_start_time ? options.start_time : DefaultStartTime()),
        machine(*this, options.config) {}

  // Host
  int64_t NowMs() override { return now_ms; }
  // Adds the whole virtual seconds since start_time_ms to start_time. At 61,500 ms a start of
  // 09:05:07 reads 09:06:08. timegm and gmtime_r keep the machine's time zone and daylight saving
  // out of the result.
  std::tm LocalTime() override {
    std::tm base = start_time;
    time_t seconds = timegm(&base) + static_cast<time_t>((now_ms - start_time_ms) / 1000);
    std::tm out{};
    gmtime_r(&seconds, &out);
    return out;
  }
  void Poll(Machine& m) override {
    if (host_hook) host_hook(m, nullptr);
  }
  void Wait(Machine& m, WaitSet& waits) override {
    if (host_hook && host_hook(m, &waits)) return;
    const int64_t pause_end = m.PauseDeadline();
    if (pause_end >= 0) {
      // A pause passes at once in virtual time, stopping where a line wants
      // to deliver its next byte.
      int64_t until = pause_end;
      // With a pause ending at 500 and a deadline at 120, the clock moves to 120 only.
      if (waits.deadline_ms >= 0 && waits.deadline_ms < until) until = waits.deadline_ms;
      if (until > now_ms) now_ms = until;
      return;
    }
    // On the test thread there is no one to take the turn, so HandBack would block forever.
    if (std::this_thread::get_id() != program_id) return;  // direct mode
    if (stop_thrown) return;
    wake_deadline_ms = waits.deadline_ms;
    HandBack();
  }

  // Program thread: give the turn to the test and wait for the next one.
  void HandBack() {
    // The predicate guards against spurious wakeups. The stop check comes after the wait because
    // the destructor sets stopping before it gives the turn.
    std::unique_lock<std::mutex> lock(mutex);
    program_turn = false;
    cv.notify_all();
    cv.wait(lock, [this] { return program_turn; });
    if (stopping) ThrowStopOnce();
  }

  // Unwinds the program once; code that runs while it unwinds finds every
  // wait ending at once instead of a second exception.
  void ThrowStopOnce() {
    if (stop_thrown) return;
    stop_thrown = true;
    // The destructor set this limit to 0. Destructors that pass interrupt points during unwinding
    // must not trigger the watchdog again, since a second exception escaping one would end the
    // process.
    machine.Internals().watchdog_limit = std::numeric_limits<uint64_t>::max();
    throw StopProgram{};
  }

  void Watchdog() {
    Machine::State& s = machine.Internals();
    s.points_without_activity = 0;
    if (stopping) {
      if (std::this_thread::get_id() == program_id) ThrowStopOnce();
      return;
    }
    const std::string message =
        "the program ran " + std::to_string(kWatchdogPoints) +
        " interrupt points without idling or moving a byte or key: a loop that never calls "
        "Halt(), or a wait for input that never comes";
    // The program thread cannot throw into the test, so it stores the message for RunUntilIdle and
    // unwinds itself. In direct mode the caller is the test thread, and the exception below
    // reaches it.
    if (std::this_thread::get_id() == program_id) {
      failure = message;
      stopping = true;
      stop_thrown = true;
      throw StopProgram{};
    }
    throw std::runtime_error(message);
  }

  std::tm start_time;
  int64_t start_time_ms = 0;
  int64_t now_ms = 0;
  int64_t wake_deadline_ms = -1;  // what the program's last halt waits for
  std::function<bool(Machine&, WaitSet*)> host_hook;
  Machine machine;
  ScriptedPeer peers[2];

  std::thread program;
  std::thread::id program_id;
  std::mutex mutex;
  std::condition_variable cv;
  // The turn, guarded by mutex: true while the program may run, false while the test does.
  bool program_turn = false;
  bool started = false;
  bool finished = false;
  bool stopping = false;
  bool stop_thrown = false;
  int exit_code = -1;
  std::string failure;

  std::filesystem::path dir;
  std::filesystem::path old_dir;
  bool own_dir = false;
};

TestMachine::TestMachine(TestMachineOptions options) : impl_(std::make_unique<Impl>(options)) {
  Impl& m = *impl_;
  for (int i = 0; i < 2; ++i) {
    m.machine.AttachLine(i, &m.peers[i]);
    // The lambda may hold a reference because Impl lives on the heap and keeps its address.
    m.peers[i].SetClock([&m] { return m.now_ms; });
  }
  SetCurrentMachine(&m.machine);
  Machine::State& s = m.machine.Internals();
  s.watchdog_limit = kWatchdogPoints;
  s.watchdog = [&m] { m.Watchdog(); };
  m.old_dir = std::filesystem::current_path();
  if (options.temp_dir) {
    std::string templ = (std::filesystem::temp_directory_path() / "zovur-test-XXXXXX").string();
    if (mkdtemp(templ.data())) {
      m.dir = templ;
      m.own_dir = true;
      std::filesystem::current_path(m.dir);
    } else {
      // Without a temporary directory the test stays where it is; own_dir remains false, so the
      // destructor does not delete that folder.
      m.dir = m.old_dir;
    }
  } else {
    m.dir = m.old_dir;
  }
}

TestMachine::~TestMachine() {
  Impl& m = *impl_;
  if (m.program.joinable()) {
    {
      std::unique_lock<std::mutex> lock(m.mutex);
      if (!m.finished) {
        // Both stop settings are made before the turn is given, so the program meets them as soon
        // as it wakes. A program that never had a turn is skipped by its thread altogether.
        m.stopping = true;
        m.machine.Internals().watchdog_limit = 0;  // every interrupt point stops it
        m.program_turn = true;
        m.cv.notify_all();
        m.cv.wait(lock, [&m] { return m.finished; });
      }
    }
    m.program.join();
  }
  // Another machine may have become the current one since; that one is left in place.
  if (CurrentMachineOrNull() == &m.machine) SetCurrentMachine(nullptr);
  if (m.own_dir) {
    std::error_code ec;
    // Leaves the directory before removing it. The error code overloads keep failures from
    // throwing out of the destructor.
    std::filesystem::current_path(m.old_dir, ec);
    std::filesystem::remove_all(m.dir, ec);
  }
}

Machine& TestMachine::machine() { return impl_->machine; }
ScriptedPeer& TestMachine::Peer(int index) { return impl_->peers[index == 1 ? 1 : 0]; }
void TestMachine::AttachLine(int index, SerialLine* line) { impl_->machine.AttachLine(index, line); }

void TestMachine::Start(std::function<int()> program) {
  Impl& m = *impl_;
  if (m.started) {
    ADD_FAILURE() << "TestMachine::Start called twice";
    return;
  }
  m.started = true;
  // Repeated from the constructor, as another machine may have been made current in between.
  SetCurrentMachine(&m.machine);
  m.program = std::thread([&m, program = std::move(program)] {
    {
      // The new thread waits here until the first RunUntilIdle, so Start itself runs no program
      // code.
      std::unique_lock<std::mutex> lock(m.mutex);
      m.cv.wait(lock, [&m] { return m.program_turn; });
    }
    int code = -1;
    if (!m.stopping) {
      // An exception leaving a thread function ends the whole process, so all are caught here. The
      // code stays -1 for a program that was stopped or threw.
      try {
        code = program();
      } catch (const StopProgram&) {
      } catch (const std::exception& e) {
        m.failure = std::string("the program threw: ") + e.what();
      } catch (...) {
        m.failure = "the program threw an unknown exception";
      }
    }
    std::unique_lock<std::mutex> lock(m.mutex);
    m.exit_code = code;
    m.finished = true;
    m.program_turn = false;
    m.cv.notify_all();
  });
  m.program_id = m.program.get_id();
}

bool TestMachine::RunUntilIdle() {
  Impl& m = *impl_;
  if (!m.started) {
    ADD_FAILURE() << "RunUntilIdle before Start";
    return false;
  }
  {
    std::unique_lock<std::mutex> lock(m.mutex);
    if (m.finished) return false;
    m.machine.Internals().points_without_activity = 0;
    m.program_turn = true;
    m.cv.notify_all();
    // Wakes both when the program goes idle and when it ends, as each clears program_turn;
    // finished tells them apart.
    m.cv.wait(lock, [&m] { return !m.program_turn; });
  }
  if (!m.failure.empty()) {
    ADD_FAILURE() << m.failure;
    m.failure.clear();
  }
  return !m.finished;
}

int TestMachine::RunUntilExit() {
  if (RunUntilIdle()) {
    ADD_FAILURE() << "the program went idle waiting for input instead of ending";
    return -1;
  }
  return impl_->exit_code;
}

bool TestMachine::Finished() const { return impl_->finished; }
int TestMachine::ExitCode() const { return impl_->exit_code; }

void TestMachine::SetHostHook(std::function<bool(Machine&, WaitSet*)> hook) {
  impl_->host_hook = std::move(hook);
}

void TestMachine::Type(uint16_t keystroke) { impl_->machine.TypeKey(keystroke); }

void TestMachine::TypeText(std::string_view text) {
  for (char c : text) {
    // Enter is sent as '\r' for either line ending, giving 0x1C0D; 'a' gives 0x1E61.
    const auto ch = static_cast<uint8_t>(c == '\n' ? '\r' : c);
    Type(static_cast<uint16_t>(ScanCodeFor(c) << 8 | ch));
  }
}

void TestMachine::AdvanceMs(int64_t ms) {
  if (ms > 0) impl_->now_ms += ms;
}

void TestMachine::AdvanceTicks(uint32_t ticks) {
  Machine::State& s = impl_->machine.Internals();
  // Aims at the start of the target tick instead of adding a fixed time: one tick from the middle
  // of tick 10 lands at the start of tick 11. Zero ticks leave the clock alone.
  const uint32_t target = s.clock.Ticks(impl_->now_ms) + ticks;
  const int64_t at = s.clock.TickStartMs(target);
  if (at > impl_->now_ms) impl_->now_ms = at;
}

int64_t TestMachine::NowMs() const { return impl_->now_ms; }

int64_t TestMachine::WakeDeadlineMs() const { return impl_->wake_deadline_ms; }

uint32_t TestMachine::Ticks() const {
  return impl_->machine.Internals().clock.Ticks(impl_->now_ms);
}

void TestMachine::SetLocalTime(const std::tm& time) {
  impl_->start_time = time;
  // Time already elapsed must not count towards the new start time.
  impl_->start_time_ms = impl_->now_ms;
}

uint8_t TestMachine::CharAt(int column, int row) const {
  // A cell holds the attribute in its high byte: 0x1F41 is 'A' with attribute 0x1F.
  return static_cast<uint8_t>(impl_->machine.Internals().video.Cell(column, row) & 0xFF);
}

uint8_t TestMachine::AttrAt(int column, int row) const {
  return static_cast<uint8_t>(impl_->machine.Internals().video.Cell(column, row) >> 8);
}

std::string TestMachine::Row(int row) const {
  std::string text(kTextCols, ' ');
  for (int col = 0; col < kTextCols; ++col) text[col] = static_cast<char>(CharAt(col, row));
  return text;
}

std::string TestMachine::RowTrimmed(int row) const {
  std::string text = Row(row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string TestMachine::Screen() const {
  std::string screen;
  for (int row = 0; row < kTextRows; ++row) {
    // Rows are trimmed and separated, so a search does not find text that wraps from one row to
    // the next.
    if (row) screen += '\n';
    screen += RowTrimmed(row);
  }
  return screen;
}

int TestMachine::CursorRow() const { return impl_->machine.Internals().video.CursorRow(); }
int TestMachine::CursorColumn() const { return impl_->machine.Internals().video.CursorColumn(); }

const std::filesystem::path& TestMachine::Dir() const { return impl_->dir; }
