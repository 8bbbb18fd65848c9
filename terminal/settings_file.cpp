// Placeholder until this Part lands.
#include "terminal/settings_file.h"

char AutoFile[kAutoFileSize];
char AutoParams[4][kAutoParamSize];
char MultiFileList[kMultiFileMax][kMultiFileSize];
int16_t MultiFileCount;
void LoadSettings() {}
void SaveSettings() {}
void PromptAutoFile() {}
void PromptAutoParams() {}
void PromptMultiFiles() {}
const std::string& SettingsSaveError() { static const std::string none; return none; }
