#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <iconv.h>

using namespace store;

TEST(FieldFit, CutsAtTheByteLimitWithoutSplittingACharacter) {
    struct Case {
        QString text;
        int width;
        QByteArray bytes;
    } cases[] = {
        {u"abc"_qs, 5, "abc  "},
        {u"あいう"_qs, 5, QByteArray("\x82\xa0\x82\xa2 ")},  // the third character would straddle the limit
        {u"ｺﾋﾟｰ"_qs, 3, QByteArray("\xba\xcb\xdf")},         // half-width katakana is one byte each
        {u"　a"_qs, 4,
         QByteArray("\x81\x40"
                    "a ")},  // ideographic space is double-byte
        {u"a b"_qs, 3, "a b"},
        {u"abcdef"_qs, 3, "abc"},
        {QString(), 4, "    "},
        {QString::fromUtf16(u"a\0b", 3), 4, QByteArray("a\0b ", 4)},  // a NUL inside is kept as a byte
    };
    for (const auto& c : cases) {
        const QByteArray got = Cp932::fitField(c.text, c.width);
        EXPECT_EQ(got, c.bytes) << c.text.toStdString();
        EXPECT_EQ(got.size(), c.width);
    }
}

TEST(FieldFit, HundredDoubleByteCharactersKeepTheFirstFifty) {
    const QString subject = QString(100, QChar(0x3042));  // あ × 100
    const QByteArray b = Cp932::fitField(subject, 100);
    ASSERT_EQ(b.size(), 100);
    EXPECT_EQ(Cp932::decode(b), QString(50, QChar(0x3042)));
}

TEST(Cp932Codec, RoundTripsTheCharactersJapaneseMailUses) {
    const QString texts[] = {
        u"かなカナ漢字"_qs, u"ｱｲｳｴｵﾞﾟ"_qs, u"～"_qs,     u"①②⑳"_qs, u"㈱㈲"_qs,
        u"髙﨑"_qs,         u"♪★■"_qs,     u"\u3000"_qs, u"－"_qs,  u"Ⅰ Ⅱ ⅰ"_qs,
    };
    for (const QString& t : texts) {
        EXPECT_TRUE(Cp932::canEncode(t)) << t.toStdString();
        EXPECT_EQ(Cp932::decode(Cp932::encode(t)), t) << t.toStdString();
    }
}

TEST(Cp932Codec, LookAlikesAreStoredAsTheFormsThatReadBack) {
    struct Case {
        char16_t in, out;
    } cases[] = {{0x301C, 0xFF5E}, {0x2212, 0xFF0D}, {0x2016, 0x2225}, {0x2014, 0x2015},
                 {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}};
    for (const auto& c : cases) {
        const QByteArray bytes = Cp932::encode(QString(QChar(c.in)));
        EXPECT_EQ(bytes, Cp932::encode(QString(QChar(c.out))));
        EXPECT_EQ(Cp932::decode(bytes), QString(QChar(c.out)));
    }
}

TEST(Cp932Codec, UnencodableCharactersBecomeNakaguro) {
    const QString texts[] = {u"a😀b"_qs, u"a\u00e9b"_qs, u"a\u4e02b"_qs};  // emoji, é, an ideograph CP932 lacks
    for (const QString& t : texts) {
        EXPECT_FALSE(Cp932::canEncode(t));
        EXPECT_EQ(Cp932::decode(Cp932::encode(t)), u"a・b"_qs) << t.toStdString();
    }
    // A lone surrogate is not a character: it too becomes "・", never a stray byte.
    EXPECT_EQ(Cp932::decode(Cp932::encode(QString(QChar(0xD800)))), u"・"_qs);
}

TEST(Cp932Codec, InvalidBytesDecodeToReplacementCharacters) {
    EXPECT_EQ(Cp932::decode(QByteArray("a\x82")), u"a\uFFFD"_qs);  // a lead byte cut off at the end
    EXPECT_EQ(Cp932::decode(QByteArray("\xff"
                                       "b")),
              u"\uFFFDb"_qs);
    EXPECT_EQ(Cp932::decode(QByteArray("\x82\xa0"
                                       "c")),
              u"あc"_qs);
}

TEST(Cp932Codec, RandomInputNeverBreaksTheFieldWidth) {
    QRandomGenerator rng(20261213);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(int(rng.bounded(200)), Qt::Uninitialized);
        for (char& c : bytes) c = char(rng.bounded(256));
        const QString decoded = Cp932::decode(bytes);  // must not crash
        QString text;
        const int chars = int(rng.bounded(120));
        for (int i = 0; i < chars; ++i) text.append(QChar(char16_t(rng.bounded(0x10000))));
        const int width = 1 + int(rng.bounded(100));
        const QByteArray field = Cp932::fitField(text + decoded, width);
        ASSERT_EQ(field.size(), width);
        // Never half a double-byte character: walking the field by lead bytes ends exactly at its end.
        int i = 0;
        while (i < field.size()) i += Cp932::isLeadByte(uchar(field[i])) ? 2 : 1;
        ASSERT_EQ(i, width);
    }
}

TEST(CutAtNul, KeepsTheTextBeforeTheFirstNul) {
    EXPECT_EQ(CutAtNul(QString::fromUtf16(u"ab\0cd\0", 6)), u"ab"_qs);
    EXPECT_EQ(CutAtNul(u"abc"_qs), u"abc"_qs);
    EXPECT_EQ(CutAtNul(QString::fromUtf16(u"\0x", 2)), QString());
}

// The codec answers from tables filled from iconv; these references ask iconv for every character, the
// slow way, and the codec must agree with them byte for byte.
namespace {

QByteArray iconvEncodeOne(char16_t u) {
    iconv_t cd = iconv_open("CP932", "UTF-16LE");
    char16_t in = qToLittleEndian(u);
    char* inp = reinterpret_cast<char*>(&in);
    size_t inLeft = 2;
    char out[8];
    char* outp = out;
    size_t outLeft = sizeof out;
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    return ok ? QByteArray(out, outp - out) : QByteArray();
}

QByteArray referenceEncode(const QString& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = Cp932::mapLookAlike(text.at(i)).unicode();
        if (QChar::isSurrogate(u)) {
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
            out += "\x81\x45";
            continue;
        }
        const QByteArray b = iconvEncodeOne(u);
        out += b.isEmpty() ? QByteArray("\x81\x45") : b;
    }
    return out;
}

QByteArray referenceFit(const QString& text, int width) {
    QByteArray out = referenceEncode(text.left(width));
    qsizetype cut = 0;
    while (cut < out.size()) {
        const int len = Cp932::isLeadByte(uchar(out[cut])) ? 2 : 1;
        if (cut + len > width) break;
        cut += len;
    }
    out.truncate(cut);
    return out + QByteArray(width - cut, ' ');
}

// One character from iconv, or U+FFFD when the bytes are not exactly one character.
QChar iconvDecodeOne(const char* in, size_t len) {
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    char* inp = const_cast<char*>(in);
    size_t inLeft = len;
    char16_t buf[4];
    char* outp = reinterpret_cast<char*>(buf);
    size_t outLeft = sizeof buf;
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && inLeft == 0 &&
                    outp - reinterpret_cast<char*>(buf) == 2;
    iconv_close(cd);
    return ok ? QChar(qFromLittleEndian(buf[0])) : QChar(0xFFFD);
}

QString referenceDecode(const QByteArray& bytes) {
    QString out;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar b = p[i];
        const bool trail =
            i + 1 < bytes.size() && ((p[i + 1] >= 0x40 && p[i + 1] <= 0x7E) || (p[i + 1] >= 0x80 && p[i + 1] <= 0xFC));
        if (Cp932::isLeadByte(b) && trail) {
            out += iconvDecodeOne(bytes.constData() + i, 2);
            i += 2;
        } else {
            out += Cp932::isLeadByte(b) ? QChar(0xFFFD) : iconvDecodeOne(bytes.constData() + i, 1);
            ++i;
        }
    }
    return out;
}

}  // namespace

TEST(Cp932Codec, AgreesWithTheConverterOnTrickyText) {
    const QString texts[] = {
        u"ｱｲｳｴｵﾞﾟ｡｢｣､･ｦ"_qs,    // half-width katakana: one byte each
        u"①⑳ⅠⅩ㈱㈲㍉㌔∮∟⊿"_qs,  // NEC row 13
        u"髙﨑纊褜鍈銈蓜"_qs,   // IBM extensions (and their NEC-selected twins)
        u"ⅰⅱⅲ￢￤＇＂"_qs,      // IBM non-kanji
        u"\u301C\uFF5E\u2212\uFF0D\u2016\u2225\u2014\u2015\u00A2\u00A3\u00AC"_qs,  // look-alikes and targets
        u"a\U0001F600b\U00020B9Fc"_qs,                                     // surrogate pairs: outside code page 932
        QString(QChar(0xD800)) + u"x"_qs + QChar(0xDC00) + QChar(0xD83D),  // lone surrogates, one at the end
        u"\uFFFD\uFFFE\uFFFF\u0080\u00A0\u00E9\u20AC\uF8F0"_qs,
        QString::fromUtf16(u"a\0b", 3) + u"漢字かな　ＡＢ"_qs,
    };
    for (const QString& t : texts) {
        ASSERT_EQ(Cp932::encode(t), referenceEncode(t)) << t.toStdString();
        for (int width = 1; width <= t.size() * 2 + 2; ++width)
            ASSERT_EQ(Cp932::fitField(t, width), referenceFit(t, width)) << t.toStdString() << " width " << width;
        const QByteArray bytes = referenceEncode(t);
        EXPECT_EQ(Cp932::decode(bytes), referenceDecode(bytes)) << t.toStdString();
    }
}

// Every BMP unit alone, and every one- and two-byte sequence.
TEST(Cp932Codec, AgreesWithTheConverterOnEveryCharacterAndByte) {
    for (int u = 0; u < 0x10000; ++u) {
        const QString one = QString(QChar(char16_t(u)));
        const QByteArray expected = referenceEncode(one);
        ASSERT_EQ(Cp932::encode(one), expected) << "U+" << std::hex << u;
        // Two bytes of room: the character fits whole, or (never) half of it would.
        ASSERT_EQ(Cp932::fitField(one + u'a', 2), referenceFit(one + u'a', 2)) << "U+" << std::hex << u;
        ASSERT_EQ(Cp932::fitField(u"a"_qs + one, 2), referenceFit(u"a"_qs + one, 2)) << "U+" << std::hex << u;
    }
    for (int b = 0; b < 0x10000; ++b) {
        const char pair[2] = {char(b >> 8), char(b & 0xFF)};
        const QByteArray bytes(pair, 2);
        ASSERT_EQ(Cp932::decode(bytes), referenceDecode(bytes)) << std::hex << b;
    }
    for (int b = 0; b < 0x100; ++b) {
        const QByteArray bytes(1, char(b));
        ASSERT_EQ(Cp932::decode(bytes), referenceDecode(bytes)) << std::hex << b;
    }
}
