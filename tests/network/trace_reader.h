// The library's trace log switched on into a temporary folder for one test,
// and its OPEN lines read back: the library tells why a port did not open
// only there.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarkel_dll.h"
#include "test_support.h"

namespace tarkel::network_test {

class TraceFolder {
public:
    TraceFolder() { Tarkel_setlog(1, dir_.Path().c_str()); }
    ~TraceFolder() { Tarkel_setlog(0, nullptr); }
    TraceFolder(const TraceFolder&) = delete;
    TraceFolder& operator=(const TraceFolder&) = delete;

    std::vector<std::string> Lines(const std::string& containing) const {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (line.find(containing) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    // The latest OPEN line, or empty.
    std::string LastOpen() const {
        const std::vector<std::string> lines = Lines("cmd=OPEN");
        return lines.empty() ? std::string() : lines.back();
    }

private:
    test::TempDir dir_;
};

}  // namespace tarkel::network_test
