/*
 * Carries the program's port accesses, interrupt flag and vector table calls to the devices of the
 * current machine. Nearly every call starts with EnterService, so outside a handler an interrupt
 * point comes before the access itself, and the access sees the state that point left. ReadPort
 * and WritePort choose the UART or the PIC by address and run no point of their own, which lets
 * word and string calls make several accesses after a single one.
 */
#include "platform/serial_hw.h"

#include <cstdio>
#include <string>

#include "platform/service.h"

namespace {

// The UARTs first: they take nearly every access. The address ranges are
// apart, so the order changes nothing else.
uint8_t ReadPort(Machine::State& s, uint16_t port) {
  uint8_t offset = 0;
  if (Uart* uart = UartAtPort(s, port, &offset)) return uart->Read(offset);
  if (port == kPicCommand || port == kPicMask) return s.pic.Read(static_cast<uint8_t>(port & 1));
  return 0xFF;  // nothing answers on the bus
}

void WritePort(Machine::State& s, uint16_t port, uint8_t value) {
  uint8_t offset = 0;
  if (Uart* uart = UartAtPort(s, port, &offset)) {
    uart->Write(offset, value);
    return;
  }
  if (port == kPicCommand || port == kPicMask) s.pic.Write(static_cast<uint8_t>(port & 1), value);
}

}  // namespace

uint8_t InPort(uint16_t port) { return ReadPort(EnterService(), port); }

void OutPort(uint16_t port, uint8_t value) { WritePort(EnterService(), port, value); }

void OutPortString(uint16_t port, const uint8_t* bytes, int count) {
  Machine::State& s = EnterService();
  uint8_t offset = 0;
  if (Uart* uart = UartAtPort(s, port, &offset)) {
    uart->WriteString(offset, bytes, count);
    return;
  }
  for (int i = 0; i < count; ++i) WritePort(s, port, bytes[i]);
}

uint16_t InPortWord(uint16_t port) {
  Machine::State& s = EnterService();
  // Both halves follow the one EnterService, so no interrupt point falls between the low and the
  // high byte.
  const uint8_t low = ReadPort(s, port);
  const uint8_t high = ReadPort(s, static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(low | high << 8);
}

void OutPortWord(uint16_t port, uint16_t value) {
  Machine::State& s = EnterService();
  WritePort(s, port, static_cast<uint8_t>(value & 0xFF));
  WritePort(s, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

bool LineLost(int16_t iPort, char* why, int size) {
  EnterService();
  // Ports count from 1 and lines from 0, so COM1 is Line(0). A port without a line does not count
  // as lost.
  const SerialLine* line = CurrentMachine().Line(iPort - 1);
  if (line == nullptr) return false;
  std::string problem = line->Problem();
  if (problem.empty()) return false;
  // A bridge's problem reads "what happened; what it does about it".
  problem = problem.substr(0, problem.find("; "));
  if (why != nullptr && size > 0) std::snprintf(why, static_cast<size_t>(size), "%s", problem.c_str());
  return true;
}

void SetReceiveRoom(uint16_t base, uint16_t room) {
  Machine::State& s = EnterService();
  uint8_t offset = 0;
  if (Uart* uart = UartAtPort(s, base, &offset)) uart->SetReceiveRoom(room);
}

void DisableInterrupts() {
  Machine::State& s = EnterService();
  // Cleared after the point in EnterService, so a pending IRQ can still be taken on the way in.
  s.interrupts_enabled = false;
}

void EnableInterrupts() {
  Machine& machine = CurrentMachine();
  // Set before the point runs: EnterService here would run it with interrupts still off, and a
  // pending IRQ would go on waiting.
  machine.Internals().interrupts_enabled = true;
  machine.InterruptPoint();
}

bool InterruptsEnabled() { return EnterService().interrupts_enabled; }

FarPtr GetVector(uint8_t vector) { return EnterService().vectors.Get(vector); }

// An IRQ taken at the point in EnterService still finds the old entry.
void SetVector(uint8_t vector, FarPtr handler) { EnterService().vectors.Set(vector, handler); }

FarPtr HandlerAddress(InterruptHandler handler) { return RegisterHandler(handler); }

uint16_t BiosDataWord(uint16_t offset) { return EnterService().bios.Word(offset); }

uint8_t BiosDataByte(uint16_t offset) { return EnterService().bios.Byte(offset); }
