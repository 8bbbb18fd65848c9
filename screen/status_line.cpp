// Placeholder until this Part lands.
#include "screen/status_line.h"

int16_t StatusCol = 62;
int16_t StatusRow = 24;
void ResetStatusPos() {}
void SetStatusPos(int16_t column, int16_t row) { StatusCol = column; StatusRow = row; }
void DrawStatusField(int16_t, int16_t) {}
void DrawStatusLine(int16_t, int16_t) {}
