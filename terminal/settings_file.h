// The settings file "Zovur.ini" and the prompts that edit its text values.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kAutoFileSize = 120;
inline constexpr int kAutoParamSize = 20;
inline constexpr int kMultiFileSize = 40;
inline constexpr int kMultiFileMax = 10;

extern char AutoFile[kAutoFileSize];
extern char AutoParams[4][kAutoParamSize];
extern char MultiFileList[kMultiFileMax][kMultiFileSize];
extern int16_t MultiFileCount;

void LoadSettings();
void SaveSettings();
void PromptAutoFile();
void PromptAutoParams();
void PromptMultiFiles();

// Why the last SaveSettings failed; empty when it succeeded.
const std::string& SettingsSaveError();
