/*
 * Hands out, finds and retires handles over a fixed array of slots, all under one mutex. Add takes
 * the first free slot and steps its generation; Find and Take share Locate, which rebuilds the
 * handle from the slot and compares. A retired slot keeps its generation, so its next handle
 * differs from the old one.
 */
#include "handle_table.h"

#include <climits>

namespace tarkel::devlib {
namespace {

// value = generation << 12 | slot << 4 | tag. The tag makes small integers
// and aligned pointers that a confused caller passes invalid at once.
constexpr HandleValue kTag = 0x9;
constexpr HandleValue kTagMask = 0xF;
constexpr unsigned kSlotShift = 4;
constexpr unsigned kGenerationShift = 12;
// Keeps a generation small enough to survive the shift by 12 in Encode without losing high bits.
constexpr HandleValue kGenerationMask = ~HandleValue{0} >> kGenerationShift;

// Locate masks the index with kSlots - 1, which needs a power of two; the slot field has 12 - 4 =
// 8 bits, room for 256.
static_assert((HandleTable::kSlots & (HandleTable::kSlots - 1)) == 0, "slot count is a power of two");
static_assert(HandleTable::kSlots <= (HandleValue{1} << (kGenerationShift - kSlotShift)));

// Slot 2 with generation 1 gives 0x1000 | 0x20 | 0x9 = 0x1029.
HandleValue Encode(std::size_t slot, HandleValue generation) {
    return (generation << kGenerationShift) | (static_cast<HandleValue>(slot) << kSlotShift) | kTag;
}

}  // namespace

HandleTable& HandleTable::Global() {
    // Never destroyed: a call racing the process exit must not meet a dead table.
    static HandleTable* const table = new HandleTable;
    return *table;
}

HandleValue HandleTable::Add(std::shared_ptr<OpenPort> port) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (slot.port) continue;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        // Skips 0 after a wrap; otherwise slot 0 would get the small number 9 as its handle.
        if (slot.generation == 0) slot.generation = 1;
        slot.port = std::move(port);
        return Encode(i, slot.generation);
    }
    return 0;
}

// The caller must hold mutex_.
std::size_t HandleTable::Locate(HandleValue handle) const {
    if ((handle & kTagMask) != kTag) return kSlots;
    const std::size_t index = (handle >> kSlotShift) & (kSlots - 1);
    const Slot& slot = slots_[index];
    if (!slot.port || Encode(index, slot.generation) != handle) return kSlots;
    return index;
}

std::shared_ptr<OpenPort> HandleTable::Find(HandleValue handle) const {
    std::lock_guard lock(mutex_);
    const std::size_t index = Locate(handle);
    return index < kSlots ? slots_[index].port : nullptr;
}

std::shared_ptr<OpenPort> HandleTable::Take(HandleValue handle) {
    std::lock_guard lock(mutex_);
    const std::size_t index = Locate(handle);
    if (index == kSlots) return nullptr;
    // The move empties the slot, which frees it for Add.
    return std::move(slots_[index].port);
}

}  // namespace tarkel::devlib
