// Where the trace log goes for the folder a caller hands to Tarkel_setlog.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarkel::devlib {

// POSIX: a Windows drive path "X:\a\b\" (either slash) maps to
// <state>/tarkel/log/x/a/b, where <state> is $XDG_STATE_HOME, else
// $HOME/.local/state; an absolute POSIX path is used as it is.
// Windows: a drive path or a \\server\share path is used as it is.
// nullopt for an empty or relative folder, a ".." component, a drive path
// without a root ("C:a"), control characters, or (POSIX) no state folder.
std::optional<std::filesystem::path> MapLogFolder(std::string_view folder);

}  // namespace tarkel::devlib
