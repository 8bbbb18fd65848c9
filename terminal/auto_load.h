// Auto-download and auto-run: typing "load\r" and the run command into the
// controller as if the user typed them, and the ALT_E command with the F5
// chain behind it.
//
// Text goes through TypeAhead, so it takes the path of typed keys (the line
// editor in line command mode). QueueText takes a text whole or not at all,
// so a command never reaches the controller cut: when it is refused nothing
// is armed. The '!' trigger itself lives in the receive paths of the loops.
#pragma once

#include <cstddef>

// Queues "load\r" and arms the download for the loader's '!'. When the text
// cannot be queued, nothing is armed and the F8 run and ALT_F9 run that asked
// for it are dropped.
void StartAutoLoad();
// Queues AutoFile, each parameter before the first empty one after a blank,
// and CR, as one text; nothing when AutoFile is empty.
void AutoRun();
// Writes the run command of AutoRun into `line` (NUL-terminated); returns
// its length, 0 when AutoFile is empty.
size_t BuildRunCommand(char* line, size_t size);
// The ALT_E command of both loops, with the F5 chain behind it; the
// full-screen loop also writes "Back to Terminal mode".
void AltEDownload(bool fullScreen);
