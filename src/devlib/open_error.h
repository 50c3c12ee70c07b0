// The reason of the calling thread's last open, as Tarkel_GetOpenError hands
// it out: kept per thread, as errno is, so that threads opening ports at the
// same time each read their own.
#pragma once

#include <string>

#include "serial_line.h"

namespace tarkel::devlib {

struct OpenError {
    int code = 0;  // TARKEL_OPEN_...
    std::string text;
    int osError = 0;
};

// The C interface's code of a line's open status.
int OpenErrorCode(OpenStatus status);

void RememberOpenFailure(int code, std::string text, int osError = 0);
void RememberOpenSuccess();
const OpenError& LastOpenError();

// Copies `text` into a caller's buffer of `size` bytes: as many whole UTF-8
// characters as fit before the terminating 0. Nothing when buffer is null or
// size is not positive.
void CopyReason(const std::string& text, char* buffer, int size);

}  // namespace tarkel::devlib
