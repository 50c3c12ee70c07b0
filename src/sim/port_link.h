// A published port name: a link named COMn in the port directory (see
// src/bus_facts/port_names.h) pointing at the simulator's pseudo-terminal. The
// device library resolves COMn through the same directory.
#pragma once

#include <filesystem>
#include <string>

namespace tarkel::sim {

// A link `name` -> `target` in a port directory, removed when this object is
// removed or destroyed (only if it still points at our target, so a link that
// someone else has put there since is left alone).
class PortLink {
public:
    PortLink() = default;
    ~PortLink() { Remove(); }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    // Creates the directory if missing. An existing link of that name is
    // replaced when it dangles or when `replace` is set; otherwise throws
    // std::runtime_error saying the port is taken. Other failures throw
    // std::filesystem::filesystem_error.
    void Publish(const std::filesystem::path& directory, const std::string& name, const std::filesystem::path& target,
                 bool replace);
    void Remove() noexcept;

    const std::filesystem::path& Path() const { return link_; }

private:
    std::filesystem::path link_;
    std::filesystem::path target_;
};

}  // namespace tarkel::sim
