#include "store/Cp932.h"

#include "store/Result.h"

#include <QtEndian>

#include <iconv.h>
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

const QByteArray kNakaguro("\x81\x45");  // "・"

// Encodes one character (one or two UTF-16 units); empty when code page 932 has no spelling for it.
QByteArray encodeUnits(const char16_t* units, int count) {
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

// Code page 932 spellings of BMP characters, asked of iconv once per character and then remembered:
// the converter's answer, at table speed.
class EncodeTable {
public:
    EncodeTable() : codes_(0x10000, kUnknown) {}
    quint16 code(char16_t u) {
        quint32& c = codes_[u];
        if (c == kUnknown) {
            const QByteArray b = encodeUnits(&u, 1);
            c = b.size() == 1 ? quint8(b[0]) : b.size() == 2 ? (quint16(quint8(b[0])) << 8 | quint8(b[1])) : kNoCode;
        }
        return quint16(c);
    }

private:
    static constexpr quint32 kUnknown = 0xFFFFFFFF;
    std::vector<quint32> codes_;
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

}  // namespace

namespace Cp932 {

QChar mapLookAlike(QChar c) {
    switch (c.unicode()) {
    case 0x301C: return QChar(0xFF5E);  // wave dash → fullwidth tilde
    case 0x2212: return QChar(0xFF0D);  // minus sign → fullwidth hyphen-minus
    case 0x2016: return QChar(0x2225);  // double vertical line → parallel to
    case 0x2014: return QChar(0x2015);  // em dash → horizontal bar
    case 0x00A2: return QChar(0xFFE0);
    case 0x00A3: return QChar(0xFFE1);
    case 0x00AC: return QChar(0xFFE2);
    default: return c;
    }
}

QByteArray encode(const QString& text) {
    QByteArray out;
    out.resize(text.size() * 2);
    char* o = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = mapLookAlike(text.at(i)).unicode();
        if (u < 0x80) {  // ASCII, NUL included, is itself
            *o++ = char(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) ++i;
        const quint16 code = QChar::isSurrogate(u) ? kNoCode : encodeTable().code(u);
        if (code == kNoCode) {  // outside the BMP, a lone surrogate, or no spelling in code page 932
            *o++ = kNakaguro[0];
            *o++ = kNakaguro[1];
        } else if (code > 0xFF) {
            *o++ = char(code >> 8);
            *o++ = char(code & 0xFF);
        } else {
            *o++ = char(code);
        }
    }
    out.truncate(o - out.data());
    return out;
}

bool canEncode(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = mapLookAlike(text.at(i)).unicode();
        if (u < 0x80) continue;
        if (QChar::isSurrogate(u) || encodeTable().code(u) == kNoCode) return false;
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

QByteArray fitField(const QString& text, int width) {
    // Fitting to `width` characters pads with spaces, which encode to space bytes: only the text itself
    // goes through the converter, and the padding is added as bytes.
    QByteArray out = encode(text.left(width));
    qsizetype cut = 0;
    while (cut < out.size()) {
        const int len = isLeadByte(static_cast<unsigned char>(out[cut])) ? 2 : 1;
        if (cut + len > width) break;  // a double-byte character straddling the limit is dropped whole
        cut += len;
    }
    out.truncate(cut);
    if (out.size() < width) out.append(QByteArray(width - out.size(), ' '));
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
