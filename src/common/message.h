// Every message of the tool exists as an English and a Chinese format.
// The language is chosen when the message is formatted, never afterwards.
#pragma once

#include <QString>
#include <atomic>

// Language of captions and messages: 0 Chinese, any other value English.
// Written only when the operator picks a language; read whole by any thread.
extern std::atomic<int> g_english;

namespace tarkel {

struct MessagePair {
    const char* english;  // printf-style format, UTF-8
    const char* chinese;  // printf-style format, UTF-8
};

// The format of the language that g_english selects at this moment.
const char* PickFormat(const MessagePair& message);

// Formats the message in the current language (printf-style; %s takes UTF-8).
template <class... Args>
QString FormatMessage(const MessagePair& message, Args... args) {
    const char* format = PickFormat(message);
    if constexpr (sizeof...(Args) == 0) {
        return QString::fromUtf8(format);
    } else {
        return QString::asprintf(format, args...);
    }
}

}  // namespace tarkel
