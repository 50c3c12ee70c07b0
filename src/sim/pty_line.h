// The simulator's side of the line: a pseudo-terminal master, with the slave
// in raw mode (a terminal's default line discipline would translate and echo
// binary frames). The simulator keeps its own descriptor of the slave open for
// its whole life, so the line never hangs up when the host closes and reopens
// the port.
#pragma once

#include <string>

namespace tarkel::sim {

class PtyLine {
public:
    // Throws std::system_error when no pseudo-terminal can be had.
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    int MasterFd() const { return master_; }  // non-blocking, close-on-exec
    const std::string& SlavePath() const { return slavePath_; }

    // The baud rate the host has set on the line, 0 when it is not a known rate.
    int LineBaud() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace tarkel::sim
