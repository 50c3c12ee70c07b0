#include "device_text.h"

#include <QStringDecoder>
#include <cstring>
#include <optional>

#include "windows_api.h"

namespace tarkel {
namespace {

constexpr unsigned char kDelete = 0x7F;

bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsGbkTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != kDelete; }

QString HexEscape(unsigned char byte) { return QString::asprintf("\\x%02X", byte); }

QString EscapeAscii(unsigned char byte) {
    switch (byte) {
        case '\r': return QStringLiteral("\\r");
        case '\n': return QStringLiteral("\\n");
        case '\t': return QStringLiteral("\\t");
        default: break;
    }
    if (byte < 0x20 || byte == kDelete) return HexEscape(byte);
    return QString(QChar(byte));
}

// Characters a decoder may produce that must not reach a log line as they are:
// replacement marks and anything that breaks or hides a line. Private-use
// characters too: GBK codes without a character of their own map there (in
// some tables and not in others), and no font shows them as a text.
bool IsShowable(QChar c) {
    switch (c.category()) {
        case QChar::Other_PrivateUse:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned: return false;
        default: return c != QChar::ReplacementCharacter;
    }
}

#if defined(_WIN32)
// Windows' own GBK table, code page 936. A pair it has no character for fails
// (MB_ERR_INVALID_CHARS) rather than turning into a default character.
QString DecodeWithCodePage936(const char* bytes) {
    wchar_t wide[2] = {};
    const int count = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
    if (count <= 0) return {};
    return QString::fromWCharArray(wide, count);
}
#endif

// Decodes a lead and trail byte pair as one GBK character, or nothing when
// the pair does not map to one showable character. Qt decodes GBK through ICU;
// a Qt built without ICU (as for Windows) has no GBK decoder, and there the
// system's code page 936 conversion takes its place.
class GbkDecoder {
public:
    GbkDecoder() : decoder_("GBK", QStringDecoder::Flag::Stateless) {}

    std::optional<QChar> DecodePair(const char* bytes) {
        const QString decoded = Decode(bytes);
        if (decoded.size() != 1 || !IsShowable(decoded.front())) return std::nullopt;
        return decoded.front();
    }

private:
    QString Decode(const char* bytes) {
        if (decoder_.isValid()) {
            decoder_.resetState();
            const QString decoded = decoder_.decode(QByteArrayView(bytes, 2));
            return decoder_.hasError() ? QString() : decoded;
        }
#if defined(_WIN32)
        return DecodeWithCodePage936(bytes);
#else
        return {};
#endif
    }

    QStringDecoder decoder_;
};

}  // namespace

QString DecodeDeviceText(const char* bytes, std::size_t capacity) {
    if (bytes == nullptr || capacity == 0) return {};
    const void* zero = std::memchr(bytes, 0, capacity);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : capacity - 1;

    GbkDecoder gbk;
    QString text;
    std::size_t at = 0;
    while (at < length) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            text += EscapeAscii(byte);
            ++at;
            continue;
        }
        const bool pair =
            IsGbkLeadByte(byte) && at + 1 < length && IsGbkTrailByte(static_cast<unsigned char>(bytes[at + 1]));
        if (pair) {
            if (auto c = gbk.DecodePair(bytes + at)) {
                text += *c;
                at += 2;
                continue;
            }
        }
        // Outside a valid pair a byte of 0x80 or above is not GBK; an invalid
        // lead byte leaves its trail byte to be judged on its own.
        text += HexEscape(byte);
        ++at;
    }
    return text;
}

}  // namespace tarkel
