/*
 * Publishes a symbolic link and later takes it down again. Publish first drops the link this
 * object already holds, clears the name if it may, and records link and target, which Remove
 * compares with the disk before deleting.
 */
#include "port_link.h"

#include <stdexcept>
#include <system_error>

namespace tarkel::sim {
namespace fs = std::filesystem;

void PortLink::Publish(const fs::path& directory, const std::string& name, const fs::path& target, bool replace) {
    Remove();
    fs::create_directories(directory);
    const fs::path link = directory / name;
    const fs::file_status status = fs::symlink_status(link);
    if (fs::exists(status)) {
        const bool dangling = fs::is_symlink(status) && !fs::exists(link);
        if (!dangling && !replace) {
            throw std::runtime_error("port " + name + " is taken: " + link.string() +
                                     " exists (remove it or use --replace)");
        }
        fs::remove(link);
    }
    fs::create_symlink(target, link);
    // Recorded only once the link exists, so after a throw Remove has nothing to delete.
    link_ = link;
    target_ = target;
}

void PortLink::Remove() noexcept {
    if (link_.empty()) return;
    std::error_code error;
    if (fs::read_symlink(link_, error) == target_ && !error) fs::remove(link_, error);
    link_.clear();
    target_.clear();
}

}  // namespace tarkel::sim
