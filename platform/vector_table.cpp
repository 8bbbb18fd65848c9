/*
 * Gives a program handler a far address and turns that address back into the function. The address
 * encodes the handler's position in a shared list, so entries are only appended. A mutex guards
 * the list on both paths.
 */
#include "platform/vector_table.h"

#include <mutex>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<InterruptHandler> handlers;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

VectorTable::VectorTable() {
  for (int v = 0; v < 256; ++v) entries_[v] = BiosEntry(static_cast<uint8_t>(v));
}

FarPtr VectorTable::BiosEntry(uint8_t vector) {
  // Vector 0x21 gives offset 0xE000 + 0x84 = 0xE084; the highest, 0xFF, gives 0xE3FC, so 16 bits
  // suffice.
  return MakeFarPtr(kBiosSegment, static_cast<uint16_t>(0xE000 + vector * 4));
}

FarPtr RegisterHandler(InterruptHandler handler) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  size_t slot = 0;
  for (; slot < r.handlers.size(); ++slot) {
    if (r.handlers[slot] == handler) break;
  }
  if (slot == r.handlers.size()) r.handlers.push_back(handler);
  return MakeFarPtr(static_cast<uint16_t>(kHandlerSegmentBase + slot), 0);
}

InterruptHandler HandlerAt(FarPtr address) {
  const uint16_t segment = static_cast<uint16_t>(address >> 16);
  const uint16_t offset = static_cast<uint16_t>(address & 0xFFFF);
  // A BIOS entry fails here by its non-zero offset, though its segment lies above the base.
  if (offset != 0 || segment < kHandlerSegmentBase) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const size_t slot = segment - kHandlerSegmentBase;
  return slot < r.handlers.size() ? r.handlers[slot] : nullptr;
}
