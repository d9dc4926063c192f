#include "store/Cp932.h"

#include "store/Result.h"

#include <QtEndian>

#include <cerrno>
#include <string>
#include <cstring>
#include <iconv.h>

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
    // Whole runs go through iconv at once; a character it refuses becomes "・" and the run resumes after it.
    QString mapped = text;
    for (QChar& c : mapped) c = mapLookAlike(c);
    std::u16string in;
    in.reserve(mapped.size());
    for (QChar c : mapped) in.push_back(qToLittleEndian(c.unicode()));

    QByteArray out;
    out.resize(mapped.size() * 2 + 16);
    iconv_t cd = converters().toCp932;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = reinterpret_cast<char*>(in.data());
    size_t inLeft = in.size() * 2;
    char* outp = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) {
            const qsizetype used = outp - out.data();
            out.resize(out.size() * 2);
            outp = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ (no spelling) or EINVAL (a lone surrogate at the end): one "・" for the character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const char16_t u = qFromLittleEndian(*reinterpret_cast<const char16_t*>(inp));
        size_t skip = 2;
        if (QChar::isHighSurrogate(u) && inLeft >= 4 &&
            QChar::isLowSurrogate(qFromLittleEndian(*reinterpret_cast<const char16_t*>(inp + 2))))
            skip = 4;
        inp += skip;
        inLeft -= skip;
        if (outLeft < 2) {
            const qsizetype used = outp - out.data();
            out.resize(out.size() * 2 + 2);
            outp = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        *outp++ = kNakaguro[0];
        *outp++ = kNakaguro[1];
        outLeft -= 2;
    }
    out.resize(outp - out.data());
    return out;
}

bool canEncode(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = mapLookAlike(text.at(i)).unicode();
        if (u < 0x80) continue;
        if (QChar::isSurrogate(u) || encodeUnits(&u, 1).isEmpty()) return false;
    }
    return true;
}

QString decode(const char* data, qsizetype size) {
    qsizetype ascii = 0;
    while (ascii < size && static_cast<unsigned char>(data[ascii]) < 0x80) ++ascii;
    if (ascii == size) return QString::fromLatin1(data, size);  // plain ASCII needs no converter
    QString out;
    out.resize(size + 1);
    iconv_t cd = converters().fromCp932;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(data);
    size_t inLeft = size_t(size);
    char* outBase = reinterpret_cast<char*>(out.data());
    char* outp = outBase;
    size_t outLeft = size_t(out.size()) * 2;
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) {  // cannot happen (one unit per byte at most), but never write past the end
            const qsizetype used = outp - outBase;
            out.resize(out.size() * 2);
            outBase = reinterpret_cast<char*>(out.data());
            outp = outBase + used;
            outLeft = size_t(out.size()) * 2 - size_t(used);
            continue;
        }
        // Not code page 932 (or a lead byte cut off at the end): U+FFFD, resynchronise on the next byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const char16_t r = qToLittleEndian(char16_t(0xFFFD));
        std::memcpy(outp, &r, 2);
        outp += 2;
        outLeft -= 2;
        ++inp;
        --inLeft;
    }
    out.resize((outp - outBase) / 2);
    for (QChar& c : out) c = QChar(qFromLittleEndian(c.unicode()));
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

QString CutAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

}  // namespace store
