#include "terminal/line_mode.h"

#include <cstddef>

#include "platform/clock.h"
#include "screen/text_window.h"
#include "serial/port_driver.h"
#include "terminal/terminal_loop.h"
#include "terminal/two_window.h"

int16_t ChecksumOn;
uint8_t LineBuffer[258];

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kBs = 0x0008;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr double kReplyLimitTicks = 18.2;  // about one second

int16_t FullScreenLineLength;
uint32_t FullScreenReplyTimer;
int16_t TwoWindowLineLength;
uint32_t TwoWindowReplyTimer;

void ShowSwitchedOn(int16_t* lineLength) {
  *lineLength = 0;
  WinPutString("\r\nChange To Line Mode(For send command to QuelS)\n\r");
  SetTextAttr(kPromptAttr);
  WinPutString("PC>");
  SetTextAttr(kTypingAttr);
}

void ShowSwitchedOff() {
  SetTextAttr(NormalAttr);
  WinPutString("\r\nBack To Normal Mode\n\r");
}

void SendByte(const LineContext& context, uint8_t byte) {
  if (context.sendsToCurrent) {
    SendCurrentChar(byte);
  } else {
    SendChar(context.port, byte);
  }
}

// Zero is the "nothing awaited" mark, so a line sent in the very first tick
// is stamped one tick later rather than never timing out.
uint32_t SendStamp() {
  uint32_t now = ClockTicks();
  return now == 0 ? 1 : now;
}

void FinishLine(const LineContext& context) {
  WinPutChar(kCr);
  SetTextAttr(kMarkerAttr);
  WinPutString("\nQuel>");
  SetTextAttr(kReplyAttr);

  int16_t length = *context.lineLength;
  if (length < 0) length = 0;
  uint8_t tail[4];
  size_t tailLength = 0;
  if (ChecksumOn) {
    uint8_t sum = 0;
    for (int16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + LineBuffer[i]);
    tail[tailLength++] = static_cast<uint8_t>(kHexDigits[sum >> 4]);
    tail[tailLength++] = static_cast<uint8_t>(kHexDigits[sum & 0x0F]);
  }
  tail[tailLength++] = kCr;

  // The checksum may have been switched on after a long line was typed; the
  // tail then goes out without being stored, never past the buffer's end.
  size_t room = sizeof(LineBuffer) - static_cast<size_t>(length) - 1;
  if (tailLength <= room) {
    for (size_t i = 0; i < tailLength; ++i) LineBuffer[length + i] = tail[i];
    LineBuffer[length + tailLength] = 0;
  }
  *context.lineLength = 0;

  // Byte by byte, so that a typed NUL cannot cut the line short.
  for (int16_t i = 0; i < length; ++i) SendByte(context, LineBuffer[i]);
  for (size_t i = 0; i < tailLength; ++i) SendByte(context, tail[i]);

  *context.replyTimer = SendStamp();
}

void ShowPromptAfterReply(const LineContext& context) {
  SetTextAttr(kPromptAttr);
  WinPutString("\nPC>");
  SetTextAttr(kTypingAttr);
  *context.replyTimer = 0;
}

void CheckReplyTimeOut(const LineContext& context) {
  if (*context.replyTimer == 0) return;
  int32_t elapsed = static_cast<int32_t>(ClockTicks() - *context.replyTimer);
  if (static_cast<double>(elapsed) < kReplyLimitTicks) return;
  WinPutString("TimeOut");
  SetTextAttr(kPromptAttr);
  WinPutString("\r\nPC>");
  SetTextAttr(kTypingAttr);
  *context.replyTimer = 0;
}

}  // namespace

int16_t LineCapacity() {
  // Typed bytes, then the optional two digits, the CR and the NUL.
  return static_cast<int16_t>(sizeof(LineBuffer) - 2 - (ChecksumOn ? 2 : 0));
}

LineContext FullScreenLineContext() {
  return {&FullScreenLineLength, &FullScreenReplyTimer,
          static_cast<int16_t>(ActivePort + 1), false};
}

LineContext TwoWindowLineContext() {
  return {&TwoWindowLineLength, &TwoWindowReplyTimer, CurrentPort, true};
}

void LineModeSwitchFullScreen() {
  LineMode = LineMode == 0 ? 1 : 0;
  if (LineMode) {
    ShowSwitchedOn(&FullScreenLineLength);
  } else {
    ShowSwitchedOff();
  }
}

void LineModeSwitchTwoWindow(const LineContext& context) {
  if (LineMode == CurrentPort) {
    LineMode = 0;
    ShowSwitchedOff();
  } else if (LineMode == 0) {
    LineMode = CurrentPort;
    ShowSwitchedOn(context.lineLength);
  }
  // Otherwise the other window is in line mode: only one at a time.
}

void ChecksumSwitch() {
  if (LineMode == 0) return;
  ChecksumOn = ChecksumOn == 0 ? 1 : 0;
  SetTextAttr(kPromptAttr);
  WinPrintf("[** Checksum=%d **]\r\nPC>", ChecksumOn);
  SetTextAttr(kTypingAttr);
}

void LineEditorStep(const LineContext& context, uint16_t character) {
  int16_t& length = *context.lineLength;
  if (character == kCr) {
    FinishLine(context);
  } else if (character == kBs) {
    if (length > 0) {
      --length;
      WinPutChar(static_cast<int16_t>(kBs));
    }
  } else if (length >= 0 && length < LineCapacity()) {
    LineBuffer[length++] = static_cast<uint8_t>(character);
    WinPutChar(static_cast<int16_t>(character & 0xFF));
  }
  // A full line takes no more characters and echoes none.
}

void LineReceiveStep(const LineContext& context, bool untilCr) {
  bool received = false;
  while (CharReady(context.port) != 0) {
    int16_t byte = ReceiveChar(context.port);
    if (byte < 0) break;
    received = true;
    WinPutChar(byte);
    if (byte == kCr) {
      ShowPromptAfterReply(context);
      break;
    }
    if (!untilCr) break;
  }
  if (!received) CheckReplyTimeOut(context);
}
