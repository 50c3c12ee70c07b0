/*
 * Chooses a message's English or Chinese format by the current g_english flag.
 */
#include "message.h"

#include "globals.h"

namespace tarkel {

const char* PickFormat(const MessagePair& message) {
    return g_english.load(std::memory_order_relaxed) != 0 ? message.english : message.chinese;
}

}  // namespace tarkel
