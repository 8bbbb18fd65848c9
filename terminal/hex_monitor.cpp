// Placeholder until this Part lands.
#include "terminal/hex_monitor.h"

void HexMonitor() {}
