#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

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
