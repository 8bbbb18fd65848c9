/*
 * Holds the session's shared variables with their starting values; those without an initializer
 * start as zero or empty text, as static storage does.
 */
#include "session/session_state.h"

int16_t ActivePort = 0;
int16_t StartPort = 0;
int16_t LineMode = 0;
int16_t AutoLoadArmed = 0;
int16_t RunAfterLoad = 0;

int16_t CurrentPort = 1;
int16_t SplitRow = 12;
uint16_t Com1Cursor;
uint16_t Com2Cursor;
bool TwoWindowRunning = false;

bool TwoWindowModeRunning() { return TwoWindowRunning; }

char AutoFile[kAutoFileSize];
char AutoParams[4][kAutoParamSize];
char MultiFileList[kMultiFileMax][kMultiFileSize];
int16_t MultiFileCount;
