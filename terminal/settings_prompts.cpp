// The prompts of F2, F6 and ALT_F2. Each answer is one word of line input;
// what follows it on the typed line answers the next prompt. An answer too
// long for its field is refused with a message, never stored cut: a cut file
// name would download or run the wrong file.
#include <cstring>

#include "platform/files.h"
#include "screen/text_window.h"
#include "terminal/settings_file.h"

namespace {

constexpr int kParamCount = 4;

// One word into `field` (of `size` bytes). False when it did not fit: the
// field is then unchanged and the user has been told.
bool ReadAnswer(char* field, size_t size, const char* what) {
  char word[kAutoFileSize];
  if (!ReadWord(word, size)) {
    WinPrintf("\n\r%s too long: at most %d characters.", what, static_cast<int>(size - 1));
    return false;
  }
  std::memcpy(field, word, std::strlen(word) + 1);
  return true;
}

bool EndsParams(const char* word) { return word[0] == '*' || word[0] == ','; }

}  // namespace

void PromptAutoFile() {
  WinPutString("\n\rInput filename:");
  if (!ReadAnswer(AutoFile, kAutoFileSize, "File name")) {
    WinPutString(" The old name is kept.");
  }
  WinPutString("\n\rWhen Press F8/F9 will auto download the file:");
  WinPutString(AutoFile);
  WinPutString("\n\r");
}

void PromptAutoParams() {
  for (int k = 1; k <= kParamCount; ++k) {
    char* field = AutoParams[k - 1];
    WinPrintf("Input parameters %d('*'or ',' to quit):", k);
    const bool taken = ReadAnswer(field, kAutoParamSize, "Parameter");
    WinPutString("\n\r");
    if (!taken) {
      // Asked again, so the parameters in use stay the ones the user typed.
      WinPutString("Type it again.\n\r");
      --k;
      continue;
    }
    if (EndsParams(field)) {
      field[0] = '\0';
      break;
    }
  }
  WinPutString("\n\rWhen Press F5 to run file, the command is:");
  WinPutString(AutoFile);
  for (const auto& param : AutoParams) {
    if (param[0] == '\0') break;
    WinPutString(" ");
    WinPutString(param);
  }
  WinPutString("\n\r");
}

void PromptMultiFiles() {
  int16_t count = 0;
  for (int k = 1; k <= kMultiFileMax; ++k) {
    char* field = MultiFileList[k - 1];
    WinPrintf("\n\rInput filename %d('*' to end):", k);
    if (!ReadAnswer(field, kMultiFileSize, "File name")) {
      WinPutString(" Type it again.");
      --k;
      continue;
    }
    if (field[0] == '*') {
      field[0] = '\0';
      break;
    }
    ++count;
  }
  MultiFileCount = count;
  WinPutString("\n\rPress AL_F9 will auto download these files:");
  for (int i = 0; i < MultiFileCount; ++i) {
    WinPrintf("\n\r[%d]", i + 1);
    WinPutString(MultiFileList[i]);
  }
  WinPutString("\n\r");
}
