// The Windows API for the Windows build's own code, the one preamble of every
// part: the lean header, without the min/max macros that would break std::min
// and std::max, with Winsock (which must come before windows.h) for the
// library's network ports.
#pragma once

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <winsock2.h>
#  include <ws2tcpip.h>
#  include <windows.h>
#endif
