// Line command mode for Quel modules: local line editing, an optional
// two-digit checksum, and the reply with its one-second time-out.
#pragma once

#include <cstdint>

extern int16_t ChecksumOn;
extern uint8_t LineBuffer[258];

// One loop's line-mode context: its own count, reply timer and port.
struct LineContext {
  int16_t* lineLength;
  uint32_t* replyTimer;
  int16_t port;               // iPort to send to and receive from
  bool sendsToCurrent;        // two-window mode sends with SendCurrentString
};

void LineModeSwitchFullScreen();
void LineModeSwitchTwoWindow();
void ChecksumSwitch();
void LineEditorStep(const LineContext& context, uint16_t character);
// Full-screen: at most one byte; two-window: bytes until the first CR.
void LineReceiveStep(const LineContext& context, bool untilCr);

// The full-screen loop's own context.
LineContext FullScreenLineContext();
