/*
 * Holds the language flag and picks a message's format by it.
 */
#include "message.h"

std::atomic<int> g_english{0};

namespace tarkel {

const char* PickFormat(const MessagePair& message) {
    return g_english.load(std::memory_order_relaxed) != 0 ? message.english : message.chinese;
}

}  // namespace tarkel
