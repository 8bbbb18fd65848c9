#include "terminal/settings_file.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/files.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "terminal/settings_words.h"
#include "terminal/terminal_loop.h"


namespace {

constexpr const char* kSettingsName = "Zovur.ini";
// Longer than any line the program writes; a longer hand-edited line is
// read cut and its cut word is not trusted.
constexpr size_t kLineSize = 256;

std::string saveError;
// Set once LoadSettings has taken what the file holds (or found none).
bool settingsLoaded = false;
bool settingsFileUsed = true;

struct Line {
  char text[kLineSize];
  size_t length = 0;  // NUL bytes of the file count: text may hold them
  bool cut = false;
  std::string_view View() const { return {text, length}; }
};

// Reads the file line by line; once the file has ended, every further read
// reports the end, so the items after it keep their values.
class LineReader {
 public:
  explicit LineReader(TextFile* file) : file_(file) {}
  bool Next(Line* line) {
    line->cut = false;
    line->length = 0;
    ended_ = ended_ ||
             !TextReadLine(file_, line->text, sizeof line->text, &line->cut, &line->length);
    return !ended_;
  }
  bool Ended() const { return ended_; }

 private:
  TextFile* file_;
  bool ended_ = false;
};

// Line 1: the start port. Any 16-bit number is taken (it only chooses
// between COM1 and the rest); anything else keeps the start value.
void LoadStartPort(const Line& line) {
  const WordList words = SplitWords(line.View(), line.cut);
  long value = 0;
  if (words.count > 0 &&
      ParseNumber(words.word[0], std::numeric_limits<int16_t>::min(),
                  std::numeric_limits<int16_t>::max(), &value)) {
    StartPort = static_cast<int16_t>(value);
  }
}

// Lines 2 to 5: a pair of indices, COM1's first. Each value is taken only
// when it lies in its table, so nothing out of range ever indexes one.
void LoadIndexPair(const Line& line, int16_t (&pair)[2], long last) {
  const WordList words = SplitWords(line.View(), line.cut);
  for (int port = 0; port < 2 && port < words.count; ++port) {
    long value = 0;
    if (ParseNumber(words.word[port], 0, last, &value)) pair[port] = static_cast<int16_t>(value);
  }
}

// Lines 6 to 10: one word or nothing. An empty line empties the field; a
// word that does not fit or holds control characters keeps the old text.
void LoadTextField(const Line& line, char* field, size_t size) {
  const WordList words = SplitWords(line.View(), line.cut);
  if (words.count == 0) {
    field[0] = '\0';
    return;
  }
  StoreWord(words.word[0], field, size);
}

// Line 11 onward: every remaining word, blank lines skipped, up to ten
// names. A name that does not fit its field is dropped, not cut.
void LoadMultiFiles(TextFile* file) {
  int16_t taken = 0;
  char word[kMultiFileSize];
  bool cut = false;
  size_t length = 0;
  while (taken < kMultiFileMax && TextReadWord(file, word, sizeof word, &cut, &length)) {
    if (cut) {
      cut = false;
      continue;
    }
    if (StoreWord(std::string_view(word, length), MultiFileList[taken], kMultiFileSize)) {
      WinPutString(MultiFileList[taken]);
      WinPutString(" ");
      ++taken;
    }
  }
  MultiFileCount = taken;
}

bool WriteAll(TextFile* file) {
  bool ok = TextPrintf(file, "%d\n", ActivePort) >= 0;
  const int16_t* pairs[] = {PortSettings.BaudIndex, PortSettings.ParityIndex,
                            PortSettings.DataBitsIndex, PortSettings.StopBitsIndex};
  for (const int16_t* pair : pairs) ok = ok && TextPrintf(file, "%d %d\n", pair[0], pair[1]) >= 0;
  ok = ok && TextPrintf(file, "%s\n", AutoFile) >= 0;
  for (const auto& param : AutoParams) ok = ok && TextPrintf(file, "%s\n", param) >= 0;
  const int16_t count = MultiFileCount < 0 ? 0
                        : MultiFileCount > kMultiFileMax ? kMultiFileMax
                                                         : MultiFileCount;
  for (int16_t i = 0; i < count; ++i) ok = ok && TextPrintf(file, "%s\n", MultiFileList[i]) >= 0;
  return ok;
}

}  // namespace

void KeepNoSettingsFile() { settingsFileUsed = false; }

void LoadSettings() {
  TextFile* file = settingsFileUsed ? TextOpen(kSettingsName) : nullptr;
  if (!file) {
    settingsLoaded = true;
    return;  // a first run: the start values stay, nothing is shown
  }

  LineReader reader(file);
  Line line;
  if (reader.Next(&line)) LoadStartPort(line);
  WinPrintf("Current setting:\n\rCOM%d ", StartPort + 1);

  int16_t(*const pairs[])[2] = {&PortSettings.BaudIndex, &PortSettings.ParityIndex,
                                &PortSettings.DataBitsIndex, &PortSettings.StopBitsIndex};
  const long lasts[] = {BaudLastIndex, 4, 3, 1};
  for (int i = 0; i < 4; ++i) {
    if (reader.Next(&line)) LoadIndexPair(line, *pairs[i], lasts[i]);
  }

  // A file that ends early leaves the rest as it was; each step still echoes.
  if (reader.Next(&line)) LoadTextField(line, AutoFile, kAutoFileSize);
  WinPutString("\n\rAutoRun:");
  WinPutString(AutoFile);
  WinPutString(" ");
  for (auto& param : AutoParams) {
    if (reader.Next(&line)) LoadTextField(line, param, kAutoParamSize);
    WinPutString(param);
    WinPutString(" ");
  }

  WinPutString("\n\rALT_F9 will auto download : ");
  if (!reader.Ended()) LoadMultiFiles(file);
  TextClose(file);
  WinPutString("\n\r");
  settingsLoaded = true;
}

void SaveSettings() {
  saveError.clear();
  if (!settingsFileUsed) return;
  errno = 0;
  TextFile* file = TextCreate(kSettingsName);
  if (!file) {
    saveError = std::string("cannot create ") + kSettingsName + " in the current directory";
    if (errno != 0) saveError += std::string(" (") + std::strerror(errno) + ")";
    return;
  }
  if (!WriteAll(file)) {
    TextAbandon(file);
    saveError = std::string("writing ") + kSettingsName + " failed; the previous file is unchanged";
    return;
  }
  std::string reason;
  if (!TextCommit(file, &reason)) {
    // The platform's reason names the file and what became of the old one.
    saveError = reason.empty() ? std::string(kSettingsName) +
                                     " could not be written; the previous file is unchanged"
                               : reason;
  }
}

const std::string& SettingsSaveError() { return saveError; }

void SaveSettingsAfterStop() {
  if (settingsLoaded) SaveSettings();
}
