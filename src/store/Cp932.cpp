#include "store/Cp932.h"

#include "store/Result.h"

#include <QtEndian>

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace store {

QString systemReason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

namespace {

// iconv descriptors are not thread-safe; one pair per thread, opened once.
struct Converters {
    iconv_t toCp932 = iconv_open("CP932", "UTF-16LE");
    iconv_t fromCp932 = iconv_open("UTF-16LE", "CP932");
    ~Converters() {
        if (toCp932 != iconv_t(-1)) iconv_close(toCp932);
        if (fromCp932 != iconv_t(-1)) iconv_close(fromCp932);
    }
};

Converters& converters() {
    thread_local Converters c;
    return c;
}

// Encodes one character (one or two UTF-16 units); empty when code page 932 has no spelling for it.
QByteArray askConverter(const char16_t* units, int count) {
    iconv_t cd = converters().toCp932;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t in[2];
    for (int i = 0; i < count; ++i) in[i] = qToLittleEndian(units[i]);
    char* inp = reinterpret_cast<char*>(in);
    size_t inLeft = size_t(count) * 2;
    char out[8];
    char* outp = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) return {};
    return QByteArray(out, outp - out);
}

constexpr quint16 kNoCode = 0xFFFF;
constexpr char16_t kNoChar = 0xFFFF;  // U+FFFF is a noncharacter: never a real result

bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

char16_t lookAlike(char16_t u) {
    switch (u) {
    case 0x301C: return 0xFF5E;  // wave dash → fullwidth tilde
    case 0x2212: return 0xFF0D;  // minus sign → fullwidth hyphen-minus
    case 0x2016: return 0x2225;  // double vertical line → parallel to
    case 0x2014: return 0x2015;  // em dash → horizontal bar
    case 0x00A2: return 0xFFE0;
    case 0x00A3: return 0xFFE1;
    case 0x00AC: return 0xFFE2;
    default: return u;
    }
}

// Code page 932 spellings of BMP characters, look-alike mapping included, asked of iconv once per
// character and then remembered: the converter's answer, at table speed. A spelling is one byte
// (0x00–0xFF) or a lead byte of at most 0xFC with its trail, so 0xFFFE is free to mean "not asked yet".
class EncodeTable {
public:
    EncodeTable() : codes_(0x10000, kUnknown) {}
    quint16 code(char16_t u) {
        const quint16 c = codes_[u];
        return c != kUnknown ? c : fill(u);
    }

private:
    static constexpr quint16 kUnknown = 0xFFFE;
    quint16 fill(char16_t u) {
        const char16_t mapped = lookAlike(u);
        const QByteArray b = askConverter(&mapped, 1);
        const quint16 c = b.size() == 1   ? quint8(b[0])
                          : b.size() == 2 ? quint16(quint16(quint8(b[0])) << 8 | quint8(b[1]))
                                          : kNoCode;
        codes_[u] = c;
        return c;
    }
    std::vector<quint16> codes_;
};

class DecodeTable {
public:
    DecodeTable() : pairs_(0x10000, kUnknown), singles_(0x100, kUnknown) {}
    char16_t pair(unsigned char lead, unsigned char trail) {
        quint32& c = pairs_[quint16(lead) << 8 | trail];
        if (c == kUnknown) {
            const char in[2] = {char(lead), char(trail)};
            c = decodeOne(in, 2);
        }
        return char16_t(c);
    }
    char16_t single(unsigned char b) {
        quint32& c = singles_[b];
        if (c == kUnknown) {
            const char in[1] = {char(b)};
            c = decodeOne(in, 1);
        }
        return char16_t(c);
    }

private:
    static constexpr quint32 kUnknown = 0xFFFFFFFF;
    static char16_t decodeOne(const char* in, size_t len) {
        iconv_t cd = converters().fromCp932;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inp = const_cast<char*>(in);
        size_t inLeft = len;
        char16_t buf[4];
        char* outp = reinterpret_cast<char*>(buf);
        size_t outLeft = sizeof buf;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0 ||
            outp - reinterpret_cast<char*>(buf) != 2) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return kNoChar;
        }
        return qFromLittleEndian(buf[0]);
    }
    std::vector<quint32> pairs_;
    std::vector<quint32> singles_;
};

// Per thread, like the converters behind them.
EncodeTable& encodeTable() {
    thread_local EncodeTable t;
    return t;
}
DecodeTable& decodeTable() {
    thread_local DecodeTable t;
    return t;
}

// Encodes the units [0, n) into [o, end): each character whole or not at all, stopping at the first one
// that does not fit. Returns where the output ends. A character outside the BMP, a lone surrogate or one
// without a spelling is "・". A spelling's first byte is a lead byte exactly when it has two bytes, so the
// output can be walked character by character with isLeadByte.
char* encodeUnits(const char16_t* s, qsizetype n, char* o, char* end, EncodeTable& table) {
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {  // ASCII, NUL included, is itself
            if (o == end) break;
            *o++ = char(u);
            continue;
        }
        quint16 code;
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) ++i;
            code = kNoCode;
        } else {
            code = table.code(u);
        }
        if (code == kNoCode) code = 0x8145;  // "・"
        if (code > 0xFF) {
            if (end - o < 2) break;
            *o++ = char(code >> 8);
            *o++ = char(code & 0xFF);
        } else {
            if (o == end) break;
            *o++ = char(code);
        }
    }
    return o;
}

}  // namespace

namespace Cp932 {

QChar mapLookAlike(QChar c) { return QChar(lookAlike(c.unicode())); }

QByteArray encode(const QString& text) {
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char* o = out.data();
    o = encodeUnits(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), o, o + out.size(), encodeTable());
    out.truncate(o - out.constData());
    return out;
}

bool canEncode(const QString& text) {
    EncodeTable& table = encodeTable();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) continue;
        if (QChar::isSurrogate(u) || table.code(u) == kNoCode) return false;
    }
    return true;
}

QString decode(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);  // one unit per byte at most
    QChar* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    DecodeTable& table = decodeTable();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = QChar(b);
            ++i;
            continue;
        }
        if (isLeadByte(b) && i + 1 < size && isTrailByte(p[i + 1])) {
            const char16_t u = table.pair(b, p[i + 1]);
            // A well-formed pair without a character is one unknown character, not two.
            *o++ = QChar(u == kNoChar ? char16_t(0xFFFD) : u);
            i += 2;
            continue;
        }
        const char16_t u = isLeadByte(b) ? kNoChar : table.single(b);
        *o++ = QChar(u == kNoChar ? char16_t(0xFFFD) : u);  // a lead byte cut off, or a byte of no meaning
        ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

QString decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }

void fitFieldInto(QStringView text, int width, char* out) {
    // The first `width` characters are encoded straight into the field, each double-byte character whole
    // or not at all; the rest is padded with spaces.
    const qsizetype units = std::min<qsizetype>(text.size(), width);
    char* o = encodeUnits(text.utf16(), units, out, out + width, encodeTable());
    std::memset(o, ' ', size_t(out + width - o));
}

void fitEncodedInto(QByteArrayView bytes, int width, char* out) {
    // Every character takes at least as many bytes as it has units, so the byte limit is the one that binds;
    // a character is two bytes exactly when its first byte is a lead byte.
    if (bytes.size() <= width) {  // all of it fits: no character can be cut
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
        std::memset(out + bytes.size(), ' ', size_t(width - bytes.size()));
        return;
    }
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype next = i + (isLeadByte(uchar(bytes[i])) ? 2 : 1);
        if (next > width || next > bytes.size()) break;
        i = next;
    }
    std::memcpy(out, bytes.data(), size_t(i));
    std::memset(out + i, ' ', size_t(width - i));
}

QByteArray fitField(const QString& text, int width) {
    QByteArray out(width, Qt::Uninitialized);
    fitFieldInto(text, width, out.data());
    return out;
}

}  // namespace Cp932

QString trimSpaces(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

QString CutAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

}  // namespace store
