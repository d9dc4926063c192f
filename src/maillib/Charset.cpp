#include "maillib/Charset.h"

#include "store/Cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>

namespace maillib::charset {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isCp932Trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// glibc unloads a charset module when its last converter closes, and decoding opens and closes a converter
// for every text it hands to iconv: one converter per Japanese charset, opened with the first such text and
// held until the program ends, keeps their modules loaded. (Not opened before: loading them costs a
// program start a few milliseconds that most runs, whose mails never reach iconv, do not need.)
class HeldConverters {
public:
    HeldConverters() {
        const char* const charsets[] = {"CP932", "ISO-2022-JP", "EUC-JP"};
        for (size_t i = 0; i < std::size(cds_); ++i) cds_[i] = iconv_open("UTF-8", charsets[i]);
    }
    ~HeldConverters() {
        for (iconv_t cd : cds_)
            if (cd != iconv_t(-1)) iconv_close(cd);
    }
    HeldConverters(const HeldConverters&) = delete;
    HeldConverters& operator=(const HeldConverters&) = delete;

private:
    iconv_t cds_[3] = {};
};

// Runs iconv over the whole input. An undecodable byte becomes U+FFFD; for CP932 a lead byte
// with a plausible trail byte is skipped as one character, so the trail is not misread as ASCII.
std::optional<QString> viaIconv(const QByteArray& in, const char* from, bool cp932Pairs) {
    static const HeldConverters held;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    QByteArray out;
    out.reserve(in.size() * 3 / 2 + 16);
    char buf[4096];
    char* inp = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size());
    while (true) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        size_t rc = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft) : iconv(cd, nullptr, nullptr, &outp, &outLeft);
        int err = errno;
        out.append(buf, outp - buf);
        if (rc != size_t(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (err == E2BIG) continue;
        out.append("\xEF\xBF\xBD");  // U+FFFD
        if (err == EILSEQ && inLeft > 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(inp);
            size_t skip = (cp932Pairs && inLeft > 1 && isCp932Lead(p[0]) && isCp932Trail(p[1])) ? 2 : 1;
            inp += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;  // EINVAL: the input ends inside a character
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

bool isAscii(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Collects Shift_JIS bytes for one CP932 pass, with pieces that CP932 cannot express appended directly.
// Every decoder feeding it writes at most one byte per input byte, so `expected` (the input's length) is
// room enough; the buffer still grows should that ever not hold.
class SjisBuilder {
public:
    explicit SjisBuilder(qsizetype expected = 0) : pending_(std::max<qsizetype>(expected, 16), Qt::Uninitialized) {}
    SjisBuilder(const SjisBuilder&) = delete;
    SjisBuilder& operator=(const SjisBuilder&) = delete;
    void byte(unsigned char c) {
        room(1);
        buf_[used_++] = char(c);
    }
    void jisPair(unsigned char j1, unsigned char j2) {
        // JIS X 0208 row/cell to Shift_JIS; the NEC and IBM rows land where CP932 expects them.
        unsigned char s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
        unsigned char s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
        room(2);
        char* at = buf_ + used_;
        at[0] = char(s1);
        at[1] = char(s2);
        used_ += 2;
    }
    void jis0212(unsigned char j1, unsigned char j2) {
        const char euc[3] = {char(0x8F), char(j1 | 0x80), char(j2 | 0x80)};
        flush();
        text_ += viaIconv(QByteArray(euc, 3), "EUC-JP", false).value_or(QString(QChar(kReplacement)));
    }
    void invalid() {
        flush();
        text_ += QChar(kReplacement);
    }
    QString finish() {
        flush();
        return text_;
    }

private:
    void room(qsizetype n) {
        if (used_ + n <= pending_.size()) return;
        pending_.resize(pending_.size() * 2 + n);
        buf_ = pending_.data();
    }
    void flush() {
        if (used_ > 0) text_ += store::Cp932::decode(pending_.constData(), used_);
        used_ = 0;
    }
    QByteArray pending_;
    char* buf_ = pending_.data();
    qsizetype used_ = 0;
    QString text_;
};

bool isJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

QByteArray normalizedLabel(const QByteArray& label) {
    QByteArray l = label.trimmed().toLower();
    if (l.size() >= 2 && l.startsWith('"') && l.endsWith('"')) l = l.mid(1, l.size() - 2).trimmed();
    return l;
}

bool isSafeIconvName(const QByteArray& l) {
    if (l.isEmpty() || l.size() > 40) return false;
    for (char c : l)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'))
            return false;
    return true;
}

}  // namespace

bool isValidUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else
            return false;
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

QString fromCp932(const QByteArray& bytes) {
    // The files' own codec: the same characters as iconv "CP932", at table speed.
    return store::Cp932::decode(bytes);
}

namespace {

// The characters of the 94 × 94 JIS X 0208 codes (NEC and IBM rows included) as code page 932 decodes their
// Shift_JIS spellings, looked up once per code and thread.
class JisTable {
public:
    char16_t at(unsigned char j1, unsigned char j2) {
        char16_t& u = chars_[(j1 - 0x21) * 94 + (j2 - 0x21)];
        if (u == 0) {
            unsigned char s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
            unsigned char s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
            const char pair[2] = {char(s1), char(s2)};
            const QString one = store::Cp932::decode(pair, 2);
            u = one.size() == 1 ? one[0].unicode() : char16_t(kReplacement);
        }
        return u;
    }

private:
    char16_t chars_[94 * 94] = {};  // 0: not looked up yet (no code decodes to NUL)
};

JisTable& jisTable() {
    thread_local JisTable table;
    return table;
}

// The character sets an ISO-2022-JP stream switches between.
enum class Set { Ascii, Kanji, Kana, Jis0212, Unknown };

// The escape sequence at p[i] (an ESC): its length, with `set` switched where it names one; 0 for an escape we do
// not know.
qsizetype readEscape(const unsigned char* p, qsizetype n, qsizetype i, Set& set) {
    auto at = [&](qsizetype k) { return i + k < n ? p[i + k] : 0; };
    if (at(1) == '(' && (at(2) == 'B' || at(2) == 'J' || at(2) == 'H')) {
        set = Set::Ascii;
        return 3;
    }
    if (at(1) == '(' && at(2) == 'I') {
        set = Set::Kana;
        return 3;
    }
    if (at(1) == '$' && (at(2) == '@' || at(2) == 'B')) {
        set = Set::Kanji;
        return 3;
    }
    if (at(1) == '$' && at(2) == '(' && (at(3) == 'B' || at(3) == 'Q' || at(3) == 'O')) {
        set = Set::Kanji;
        return 4;
    }
    if (at(1) == '$' && at(2) == '(' && at(3) == 'D') {
        set = Set::Jis0212;
        return 4;
    }
    if (at(1) == '&' && at(2) == '@') return 3;  // announces a JIS revision; no change of set
    if (at(1) == '$' && (at(2) == 'A' || (at(2) == '(' && at(3) >= 0x40 && at(3) <= 0x7E))) {
        set = Set::Unknown;  // Chinese or Korean sets of ISO-2022-JP-2
        return at(2) == 'A' ? 3 : 4;
    }
    return 0;
}

// What a byte that switches state rather than carries text did, for the caller to write what is left.
enum class Switch {
    None,           // not such a byte: text
    Done,           // an escape sequence (now passed over) or SO/SI: nothing to write
    UnknownEscape,  // an escape we do not know: the caller shows it and goes on with the next byte
    LineEnd,        // CR or LF, to be written; lines must end in ASCII, so mailers that forget to switch back
                    // are tolerated
};

// The byte at p[i]: an escape sequence switches `set` (and `i` moves to its last byte), SO/SI switch `shiftOut`
// (half-width katakana, as some Windows mailers write it), a line end switches both back.
Switch readSwitch(const unsigned char* p, qsizetype n, qsizetype& i, Set& set, bool& shiftOut) {
    const unsigned char c = p[i];
    if (c == 0x1B) {
        const qsizetype len = readEscape(p, n, i, set);
        if (len == 0) return Switch::UnknownEscape;
        i += len - 1;
        return Switch::Done;
    }
    if (c == 0x0E || c == 0x0F) {
        shiftOut = c == 0x0E;
        return Switch::Done;
    }
    if (c == '\r' || c == '\n') {
        set = Set::Ascii;
        shiftOut = false;
        return Switch::LineEnd;
    }
    return Switch::None;
}

// Half-width katakana 0x21–0x5F as ESC ( I or SO/SI carry them: code page 932's 0xA1–0xDF.
inline char16_t halfWidthKana(unsigned char c) { return char16_t(0xFF61 + (c - 0x21)); }

// ISO-2022-JP that is what it should be, 7-bit: decoded straight to text, each JIS code through one table.
// Empty optional at the first byte of 0x80 or more, whose meaning depends on the bytes around it (the caller
// then goes through Shift_JIS bytes, as those are read).
std::optional<QString> sevenBitIso2022Jp(const QByteArray& bytes) {
    Set set = Set::Ascii;
    bool shiftOut = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString text(n, Qt::Uninitialized);  // one unit per byte at most, as a rule (room is made where not)
    char16_t* o = reinterpret_cast<char16_t*>(text.data());
    JisTable& table = jisTable();
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c >= 0x80) return std::nullopt;
        switch (readSwitch(p, n, i, set, shiftOut)) {
        case Switch::None:
            break;
        case Switch::Done:
            continue;
        case Switch::UnknownEscape:
            *o++ = kReplacement;
            continue;
        case Switch::LineEnd:
            *o++ = c;
            continue;
        }
        if (shiftOut || set == Set::Kana) {
            if (c >= 0x21 && c <= 0x5F)
                *o++ = halfWidthKana(c);
            else if (isJisByte(c))
                *o++ = kReplacement;
            else
                *o++ = c;
            continue;
        }
        if (set == Set::Ascii || !isJisByte(c)) {
            *o++ = c;
            continue;
        }
        if (i + 1 >= n || !isJisByte(p[i + 1])) {
            *o++ = kReplacement;
            continue;
        }
        const unsigned char c2 = p[++i];
        if (set == Set::Kanji) {
            *o++ = table.at(c, c2);
        } else if (set == Set::Jis0212) {
            const char euc[3] = {char(0x8F), char(c | 0x80), char(c2 | 0x80)};
            const QString one = viaIconv(QByteArray(euc, 3), "EUC-JP", false).value_or(QString(QChar(kReplacement)));
            // Room for it and one unit for each byte still to come.
            const qsizetype at = o - reinterpret_cast<const char16_t*>(text.constData());
            if (at + one.size() + (n - i - 1) > text.size()) text.resize(at + one.size() + (n - i - 1));
            o = reinterpret_cast<char16_t*>(text.data()) + at;
            for (QChar u : one) *o++ = u.unicode();
        } else {
            *o++ = kReplacement;
        }
    }
    text.truncate(o - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

}  // namespace

QString fromIso2022Jp(const QByteArray& bytes) {
    if (auto text = sevenBitIso2022Jp(bytes)) return *std::move(text);
    Set set = Set::Ascii;
    bool shiftOut = false;  // SO/SI half-width katakana, as some Windows mailers write it
    SjisBuilder out(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char c = p[i];
        switch (readSwitch(p, n, i, set, shiftOut)) {
        case Switch::None:
            break;
        case Switch::Done:
            continue;
        case Switch::UnknownEscape:
            out.invalid();  // an escape we do not know: show it, go on with the next byte
            continue;
        case Switch::LineEnd:
            out.byte(c);
            continue;
        }
        if (shiftOut || set == Set::Kana) {
            if (c >= 0x21 && c <= 0x5F)
                out.byte(c + 0x80);
            else if (isJisByte(c))
                out.invalid();
            else
                out.byte(c);
            continue;
        }
        if (set == Set::Ascii || !isJisByte(c)) {
            out.byte(c);
            continue;
        }
        if (i + 1 >= n || !isJisByte(p[i + 1])) {
            out.invalid();  // half a double-byte character
            continue;
        }
        unsigned char c2 = p[++i];
        if (set == Set::Kanji)
            out.jisPair(c, c2);
        else if (set == Set::Jis0212)
            out.jis0212(c, c2);
        else
            out.invalid();
    }
    return out.finish();
}

QString fromEucJp(const QByteArray& bytes) {
    SjisBuilder out(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    auto isEuc = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    for (qsizetype i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.byte(c);
        } else if (c == 0x8E && i + 1 < n && p[i + 1] >= 0xA1 && p[i + 1] <= 0xDF) {
            out.byte(p[++i]);
        } else if (c == 0x8F && i + 2 < n && isEuc(p[i + 1]) && isEuc(p[i + 2])) {
            out.jis0212(p[i + 1] & 0x7F, p[i + 2] & 0x7F);
            i += 2;
        } else if (isEuc(c) && i + 1 < n && isEuc(p[i + 1])) {
            out.jisPair(c & 0x7F, p[++i] & 0x7F);
        } else {
            out.invalid();
        }
    }
    return out.finish();
}

QString guess(const QByteArray& bytes) {
    if (bytes.contains('\x1B')) return fromIso2022Jp(bytes);
    if (isAscii(bytes)) return QString::fromLatin1(bytes);
    if (isValidUtf8(bytes)) return QString::fromUtf8(bytes);
    return fromCp932(bytes);
}

QString guessByLine(const QByteArray& bytes) {
    if (isAscii(bytes) && !bytes.contains('\x1B')) return QString::fromLatin1(bytes);
    QString text;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        text += guess(bytes.mid(start, end - start));
        start = end;
    }
    return text;
}

QString decode(const QByteArray& bytes, const QByteArray& label) {
    const QByteArray l = normalizedLabel(label);
    if (l.isEmpty() || l == "us-ascii" || l == "ascii" || l == "us_ascii" || l == "ansi_x3.4-1968" ||
        l == "unknown-8bit" || l == "x-unknown" || l == "unknown" || l == "default")
        return guess(bytes);
    if (l == "utf-8" || l == "utf8") {
        QString text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        return text;
    }
    if (l.startsWith("iso-2022-jp") || l == "csiso2022jp" || l == "iso2022jp" || l == "jis")
        return fromIso2022Jp(bytes);
    if (l == "shift_jis" || l == "shift-jis" || l == "sjis" || l == "x-sjis" || l == "windows-31j" || l == "cp932" ||
        l == "ms932" || l == "ms_kanji" || l == "csshiftjis" || l == "x-ms-cp932" || l == "cswindows31j" ||
        l == "shift_jisx0213" || l == "x-shift_jis")
        return fromCp932(bytes);
    if (l == "euc-jp" || l == "eucjp" || l == "x-euc-jp" || l == "euc-jp-ms" || l == "cseucpkdfmtjapanese" ||
        l == "x-euc")
        return fromEucJp(bytes);
    if (l == "iso-8859-1" || l == "latin1" || l == "iso_8859-1" || l == "l1") return QString::fromLatin1(bytes);
    if (isSafeIconvName(l))
        if (auto text = viaIconv(bytes, l.constData(), false)) return *text;
    return guess(bytes);
}

QString withoutNul(QString text) {
    if (text.contains(QChar(0)))  // no copy of a large text that has none
        text.replace(QChar(0), QChar(kReplacement));
    return text;
}

}  // namespace maillib::charset
