// Placeholder until this Part lands.
#include "screen/setup_dialog.h"

void RunSetup() {}
