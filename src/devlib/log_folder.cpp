/*
 * Turns the folder a caller names into an absolute path for the log, or refuses it with nullopt.
 * MapLogFolder has SafeParts split and check the name, then picks a root by its form: drive,
 * network share or leading slash. Outside Windows, a drive path is placed below the user's state
 * folder instead.
 */
#include "log_folder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace tarkel::devlib {
namespace {

bool IsSlash(char c) { return c == '/' || c == '\\'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The parts between slashes, without empty and "." parts; nullopt when a
// part is ".." or holds a control character.
std::optional<std::vector<std::string_view>> SafeParts(std::string_view path) {
    // The parts are views into `path`, so its text must outlive them.
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    // With <= the loop also takes the part after the last slash, even an empty one: "/a//b" splits
    // into "", "a", "", "b" and keeps a and b.
    while (begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !IsSlash(path[end])) ++end;
        const std::string_view part = path.substr(begin, end - begin);
        if (part == "..") return std::nullopt;
        for (char c : part) {
            // Without the cast, a signed char would make UTF-8 bytes negative and refuse them as
            // control characters.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = end + 1;
    }
    return parts;
}

bool IsDrivePath(std::string_view folder) { return folder.size() >= 2 && IsLetter(folder[0]) && folder[1] == ':'; }

std::filesystem::path Join(std::filesystem::path base, const std::vector<std::string_view>& parts) {
    for (std::string_view part : parts) base /= std::string(part);
    return base;
}

#if !defined(_WIN32)
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Relative or empty variables are passed over, since the result must not depend on the current
// folder.
std::optional<std::filesystem::path> StateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        return std::filesystem::path(state);
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state";
    }
    return std::nullopt;
}
#endif

}  // namespace

std::optional<std::filesystem::path> MapLogFolder(std::string_view folder) {
    if (folder.empty()) return std::nullopt;
    const auto parts = SafeParts(IsDrivePath(folder) ? folder.substr(2) : folder);
    if (!parts) return std::nullopt;

    if (IsDrivePath(folder)) {
        if (folder.size() < 3 || !IsSlash(folder[2])) return std::nullopt;  // "C:a" depends on a current folder
#if defined(_WIN32)
        return Join(std::filesystem::path(std::string(folder.substr(0, 2)) + "\\"), *parts);
#else
        const auto state = StateFolder();
        if (!state) return std::nullopt;
        // Lower case lets "C:\Logs" and "c:\Logs" share one place, tarkel/log/c/Logs under the
        // state folder.
        const std::string drive(1, Lower(folder[0]));
        return Join(*state / "tarkel" / "log" / drive, *parts);
#endif
    }
#if defined(_WIN32)
    // A share needs two leading slashes and a server name, which becomes the root; the other parts
    // are joined below it.
    if (folder.size() > 2 && IsSlash(folder[0]) && IsSlash(folder[1]) && !parts->empty()) {
        return Join(std::filesystem::path("\\\\" + std::string((*parts)[0])), {parts->begin() + 1, parts->end()});
    }
#else
    if (folder.front() == '/') return Join("/", *parts);
#endif
    // Relative names end here, as does a single leading slash on Windows, which names no drive.
    return std::nullopt;
}

}  // namespace tarkel::devlib
