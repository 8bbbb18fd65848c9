// The automation keys: F9 and F8 type "load\r", F5 types the run command,
// ALT_E downloads and chains F5 after an F8.
#include "terminal/auto_load.h"

#include <cstring>

#include "screen/text_window.h"
#include "session/keyboard.h"
#include "session/keys.h"
#include "terminal/settings_file.h"
#include "terminal/terminal_loop.h"
#include "transfer/block_download.h"

namespace {

// 119 characters of name, four blanks and parameters of 19, CR and NUL.
constexpr size_t kRunCommandSize = kAutoFileSize + 4 * kAutoParamSize + 2;

void Append(char* line, size_t size, size_t* length, const char* text) {
  const size_t add = std::strlen(text);
  if (*length + add >= size) return;  // cannot happen with kRunCommandSize
  std::memcpy(line + *length, text, add + 1);
  *length += add;
}

}  // namespace

void StartAutoLoad() {
  if (!QueueText("load\r")) {
    // QueueText told the user; a download armed without its "load" would
    // start on some later '!' the user did not ask for.
    RunAfterLoad = 0;
    MultiFilesLeft = 0;
    return;
  }
  AutoLoadArmed = 1;
}

size_t BuildRunCommand(char* line, size_t size) {
  size_t length = 0;
  if (size == 0) return 0;
  line[0] = '\0';
  if (AutoFile[0] == '\0') return 0;
  Append(line, size, &length, AutoFile);
  for (const auto& param : AutoParams) {
    if (param[0] == '\0') break;
    Append(line, size, &length, " ");
    Append(line, size, &length, param);
  }
  Append(line, size, &length, "\r");
  return length;
}

void AutoRun() {
  char line[kRunCommandSize];
  const size_t length = BuildRunCommand(line, sizeof line);
  if (length == 0) return;
  // Longer than the queue can ever hold: say so rather than type part of it.
  if (length > static_cast<size_t>(kTypeAheadSize - 1)) {
    WinPrintf("\n\rRun command too long to type (%d characters, at most %d)\n\r",
              static_cast<int>(length), kTypeAheadSize - 1);
    return;
  }
  QueueText(line);
}

void AltEDownload(bool fullScreen) {
  DownloadFile();
  if (fullScreen) WinPutString("\n\rBack to Terminal mode\n\r");
  if (RunAfterLoad) {
    RunAfterLoad = 0;
    PushKey(key::kF5);
  }
}
