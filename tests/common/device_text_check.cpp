// device_text_check [--pairs FILE]
//
// The device-text cases without GoogleTest, for the Windows build (there the
// GBK decoding goes through the system's code page 936): runs the shared table
// and the every-byte check and prints one line per failure. With --pairs it
// also writes what each of the 126 x 191 GBK lead/trail pairs decodes to, one
// line per pair, so the lists of two builds can be compared line by line.
//
// Exit status: 0 when every case holds, 1 otherwise, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "device_text.h"
#include "device_text_cases.h"

namespace {

using tarkel::DecodeDeviceText;

int RunCases() {
    int failures = 0;
    for (const auto& c : tarkel::test::kDeviceTextCases) {
        const std::string got = DecodeDeviceText(c.bytes.data(), c.bytes.size()).toStdString();
        if (got != c.expectedUtf8) {
            std::printf("FAIL %s: got \"%s\", expected \"%s\"\n", c.name, got.c_str(), c.expectedUtf8.c_str());
            ++failures;
        }
    }
    const std::string bytes = tarkel::test::EveryBytePair();
    const QString text = DecodeDeviceText(bytes.data(), bytes.size());
    if (const qsizetype at = tarkel::test::FirstUnsafeCharacter(text); at >= 0) {
        std::printf("FAIL EveryBytePair: U+%04X at %lld\n", static_cast<unsigned>(text[at].unicode()),
                    static_cast<long long>(at));
        ++failures;
    }
    return failures;
}

bool WritePairs(const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char pair[3] = {static_cast<char>(lead), static_cast<char>(trail), '\0'};
            std::fprintf(out, "%02X%02X %s\n", lead, trail, DecodeDeviceText(pair, sizeof pair).toStdString().c_str());
        }
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* pairs = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--pairs") == 0) {
        pairs = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: device_text_check [--pairs FILE]\n");
        return 2;
    }
    const int failures = RunCases();
    if (pairs != nullptr && !WritePairs(pairs)) {
        std::fprintf(stderr, "device_text_check: cannot write %s\n", pairs);
        return 1;
    }
    std::printf("device_text_check: %d of %zu cases failed\n", failures, std::size(tarkel::test::kDeviceTextCases) + 1);
    return failures == 0 ? 0 : 1;
}
