// The keyboard layer: the program's only access to keys, and the type-ahead
// queue through which text is typed into the controller as if by the user.
#pragma once

#include <cstdint>

uint16_t ReadKey();
uint16_t KeyReady();
int16_t PushKey(uint16_t code);

// Queues the whole text, or nothing when it does not fit in the free places
// of TypeAhead; returns whether it was queued.
bool QueueText(const char* text);
// Where QueueText tells the user that it refused a text: the screen's text
// window, which sits above the keyboard layer and names itself at InitScreen.
using KeyboardNotice = void (*)(const char* text);
void SetKeyboardNotice(KeyboardNotice notice);
void FeedTypeAhead();
// Pending entries of TypeAhead.
int TypeAheadPending();

inline constexpr int kTypeAheadSize = 128;
