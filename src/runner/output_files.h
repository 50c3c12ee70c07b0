// Files the runner writes (reports, log): checked before the run starts, so
// that a path that cannot be written is a usage error before any device is
// touched, and reports written whole or not at all.
#pragma once

#include <string>

namespace tarkel::runner {

// Empty when `path` can be written: its folder exists and is writable, and
// the path is not a folder or another file that cannot be written. Otherwise
// a short reason ("no such folder '/x'", ...). Creates nothing.
std::string WhyNotWritable(const std::string& path);

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so a reader never sees half a report. Empty on success, else the
// reason.
std::string WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace tarkel::runner
