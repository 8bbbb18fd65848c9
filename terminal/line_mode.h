// Line command mode for Quel modules: local line editing, an optional
// two-digit checksum, and the reply with its one-second time-out.
//
// A line is edited on screen and in LineBuffer; nothing reaches the port
// before CR. CR sends the typed bytes, with the checksum on two upper-case hex
// digits of their 8-bit sum, then CR. A reply is shown until the module's CR;
// without one "TimeOut" follows from the 19th tick after the line was sent.
// Each loop (full screen, two windows) has its own typed count, reply timer
// and port, passed in as a LineContext; LineBuffer and ChecksumOn are shared.
// Characters typed beyond what LineBuffer holds with the checksum and the CR
// are not stored and not echoed, so the screen always shows the line that
// will be sent.
#pragma once

#include <cstdint>

extern int16_t ChecksumOn;
extern uint8_t LineBuffer[258];

// One loop's line-mode context: its own count, reply timer and port.
struct LineContext {
  int16_t* lineLength;
  uint32_t* replyTimer;       // tick count of the last line sent; 0 none awaited
  int16_t port;               // iPort to send to and receive from
  bool sendsToCurrent;        // two-window mode sends with SendCurrentString
};

// Text attributes of line command mode.
inline constexpr int16_t kPromptAttr = 0x70;   // "PC>" and the checksum notice
inline constexpr int16_t kTypingAttr = 0x1F;   // what the user types
inline constexpr int16_t kMarkerAttr = 0x3F;   // "\nQuel>" when a line is sent
inline constexpr int16_t kReplyAttr = 0x5E;    // the reply and "TimeOut"

// Typed characters that LineBuffer holds: room for two checksum digits, the
// CR and the NUL is kept when the checksum is on, for the CR and NUL always.
int16_t LineCapacity();

// The full-screen loop's own context (port = ActivePort + 1).
LineContext FullScreenLineContext();
// Two-window mode's context (port = CurrentPort, sending to the current
// window), with a count and timer that survive between its visits.
LineContext TwoWindowLineContext();

void LineModeSwitchFullScreen();
// ALT_L in the current window of two-window mode; clears the given context's
// count when line mode goes on.
void LineModeSwitchTwoWindow(const LineContext& context = TwoWindowLineContext());
void ChecksumSwitch();
void LineEditorStep(const LineContext& context, uint16_t character);
// Full-screen: at most one byte; two-window: bytes until the first CR.
void LineReceiveStep(const LineContext& context, bool untilCr);
