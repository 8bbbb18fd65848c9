// Auto-download and auto-run: typing "load\r" and the run command into the
// controller, and the '!' trigger that starts an armed download.
#pragma once

void StartAutoLoad();
void AutoRun();
// The ALT_E command of both loops, with the F5 chain behind it; the
// full-screen loop also writes "Back to Terminal mode".
void AltEDownload(bool fullScreen);
