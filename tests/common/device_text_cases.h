// The cases of device-text decoding, shared by the GoogleTest suite on Linux
// (GBK through ICU) and by device_text_check.exe under Wine (GBK through
// Windows' code page 936): both decoders have to give exactly these results.
#pragma once

#include <QChar>
#include <QString>
#include <string>

namespace tarkel::test {

struct TextCase {
    const char* name;
    std::string bytes;         // the buffer's content; the buffer is exactly this long
    std::string expectedUtf8;  // what the log shows
};

inline const TextCase kDeviceTextCases[] = {
    {"Empty", std::string("\0", 1), ""},
    {"PlainAscii", std::string("V1.23\0", 6), "V1.23"},
    {"StopsAtFirstZero", std::string("AB\0CD\0", 6), "AB"},
    {"GbkChinese", std::string("\xB9\xCC\xBC\xFE V2\0", 8), "固件 V2"},
    {"FullWidthPunctuation", std::string("\xA3\xBA\xA3\xAC\0", 5), "：，"},
    {"IdeographicSpaceAndDots", std::string("\xA1\xA1\xA1\xA4\xA1\xAA\0", 7), "\u3000·—"},
    {"GbkBeyondGb2312", std::string("\x81\x40\x81\x80\xFD\x9B\0", 7), "丂亐龥"},
    {"CarriageReturnLineFeed", std::string("123\r\n456\0", 9), "123\\r\\n456"},
    {"TabAndOtherControls",
     std::string("a\tb\x01\x1B\x1F\x7F"
                 "c\0",
                 9),
     "a\\tb\\x01\\x1B\\x1F\\x7Fc"},
    {"ForgedLogLine",
     std::string("X\n12:00:00:000\xA3\xBA"
                 "FAKE\0",
                 21),
     "X\\n12:00:00:000：FAKE"},
    {"BackslashKept", std::string("a\\b\0", 4), "a\\b"},
    {"InvalidLeadByte",
     std::string("\xFF"
                 "A\0",
                 3),
     "\\xFFA"},
    {"LoneHighBytes", std::string("\x80\xFF\0", 3), "\\x80\\xFF"},
    {"LeadByteWithAsciiAfter",
     std::string("\x81"
                 "0\0",
                 3),
     "\\x810"},
    {"LeadByteAtTheEnd", std::string("OK\xB9\0", 4), "OK\\xB9"},
    {"LeadByteBeforeControl", std::string("\xB9\n\0", 3), "\\xB9\\n"},
    {"UnassignedPairLeavesItsTrailByte",
     std::string("\xA2\xAB"
                 "A\xA2\xAB\0",
                 6),
     "\\xA2獳\\xA2\\xAB"},
    {"UserDefinedArea", std::string("\xAA\xA1 \xFE\xFE\0", 6), "\\xAA\\xA1 \\xFE\\xFE"},
    {"FullBufferCutBeforeLastByte", std::string("ABCDE", 5), "ABCD"},
    {"FullBufferCutInsideCharacter", std::string("A\xB9\xCC", 3), "A\\xB9"},
};

// Every byte value next to every other, zero-terminated: whatever the decoder
// makes of it must hold nothing that ends or hides a log line.
inline std::string EveryBytePair() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
        bytes += static_cast<char>(256 - b);
    }
    bytes += '\0';
    return bytes;
}

// The first character of `text` that must not reach a log line, or -1.
inline qsizetype FirstUnsafeCharacter(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph || c == QChar::ReplacementCharacter)
            return i;
    }
    return -1;
}

}  // namespace tarkel::test
