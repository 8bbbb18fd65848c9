// Placeholder until this Part lands.
#include "terminal/auto_load.h"

void StartAutoLoad() {}
void AutoRun() {}
void AltEDownload(bool) {}
