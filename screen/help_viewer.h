// The help viewer: a scrollable page of the key list over every row but the
// last, restored exactly on ESC.
//
// The rows it covers are copied out through the console services before the
// first page is drawn and copied back on ESC; scrolling redraws the page from
// HelpLines and never reads the screen. Only the grey UP and DOWN keys
// scroll. Without memory for the copy F1 does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

extern const char* const HelpLines[35];
extern const int16_t HelpLineCount;

void DrawHelpPage(int16_t first);
void ShowHelp();

// Where the screen copy's memory comes from; it is given back with free().
// nullptr restores malloc. Lets a test make the allocation fail.
using HelpBufferAllocator = void* (*)(std::size_t bytes);
void SetHelpBufferAllocator(HelpBufferAllocator allocator);
