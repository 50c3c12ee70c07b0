// The table behind the opaque handles of the C interface. A handle value
// encodes a slot index and that slot's generation; it is only ever compared,
// never dereferenced, so null, stale and forged values are simply not found.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "open_port.h"

namespace tarkel::devlib {

using HandleValue = std::uintptr_t;

class HandleTable {
public:
    static constexpr std::size_t kSlots = 256;

    // The process-wide table of the C interface.
    static HandleTable& Global();

    // A new non-zero handle for `port`, or 0 when every slot is taken.
    HandleValue Add(std::shared_ptr<OpenPort> port);
    // A reference to the port of a live handle (keeps it alive while used), or null.
    std::shared_ptr<OpenPort> Find(HandleValue handle) const;
    // Retires a live handle and returns its port; null for anything else,
    // so only the first close of a handle succeeds.
    std::shared_ptr<OpenPort> Take(HandleValue handle);

private:
    struct Slot {
        std::shared_ptr<OpenPort> port;
        HandleValue generation = 0;
    };

    // Index of the live slot `handle` names, or kSlots.
    std::size_t Locate(HandleValue handle) const;

    mutable std::mutex mutex_;
    std::array<Slot, kSlots> slots_{};
};

}  // namespace tarkel::devlib
