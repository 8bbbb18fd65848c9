// Placeholder until this Part lands.
#include "serial/line_settings.h"

int32_t ReadUartBaud(int16_t) { return 0; }
int16_t WriteUartBaud(int16_t, int32_t) { return -1; }
int16_t ApplyLineSettings(int16_t, int32_t, int16_t, int16_t, int16_t) { return -1; }
int16_t ReadUartLine(int16_t, int32_t*, int16_t*, int16_t*, int16_t*) { return -1; }
void CapturePortSettings(int16_t) {}
void CaptureAllPortSettings() {}
