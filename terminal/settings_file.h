// The settings file "Zovur.ini" and the prompts that edit its text values.
//
// The file is read once at start-up and written once at ALT_X: the start
// port, four lines of index pairs (COM1 first), the auto-run file, four
// parameters, then up to ten file names, one item per line with CR LF (LF
// alone is read too). A hand-edited value is checked before it is used: an
// index outside its table, a non-number, a word too long for its field or
// holding control characters keeps the value it had, so a damaged file loads
// what is valid and nothing else. A save writes a new file beside the old one
// and renames it into place; when that fails the old file stays and the
// reason is kept for SettingsSaveError.
//
// A prompt answer too long for its field is refused with a message, never
// stored cut: F2 keeps the old name, F6 and ALT_F2 ask the same prompt again.
#pragma once

#include <cstdint>
#include <string>

#include "session/session_state.h"

void LoadSettings();
void SaveSettings();
// A run without a screen (`zovur run`) neither reads nor writes the file:
// its terminal starts from the line's own settings and leaves the user's
// file alone.
void KeepNoSettingsFile();
void PromptAutoFile();
void PromptAutoParams();
void PromptMultiFiles();

// Why the last SaveSettings failed; empty when it succeeded.
const std::string& SettingsSaveError();

// The program was stopped from outside (its window closed, SIGTERM): what
// was typed at the prompts is saved the same safe way as at ALT_X. Nothing
// is written before LoadSettings has run, so a stop during start-up never
// replaces a file it has not read with the start values.
void SaveSettingsAfterStop();
