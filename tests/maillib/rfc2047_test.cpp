#include "maillib/MimeDecoder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using maillib::MimeDecoder;

namespace {
std::string showWord(const QString& s) { return s.toStdString(); }

struct Case {
    QByteArray in;
    QString out;
};

void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(showWord(MimeDecoder::decodeHeaderText(c.in)), showWord(c.out)) << c.in.toStdString();
}
}  // namespace

TEST(Rfc2047, AdjacentWordsOfOneCharsetAreJoinedBeforeDecoding) {
    check({
        // "分" (E5 88 86) cut after two bytes, and "①株" cut inside the JIS pair of "株".
        {"=?UTF-8?B?5Yg=?= =?UTF-8?B?hg==?=", u"分"_s},
        {"=?ISO-2022-JP?B?GyRCLSEz?=\r\n =?ISO-2022-JP?B?dBsoQg==?=", u"①株"_s},
        // Whitespace between adjacent words vanishes, also across a fold with a tab.
        {"=?UTF-8?B?5YiG?=   =?UTF-8?B?5Ymy?=", u"分割"_s},
        {"=?iso-2022-jp?B?GyRCLSEbKEI=?=\r\n\t=?ISO-2022-JP?B?GyRCLWp8YhsoQg==?=", u"①㈱髙"_s},
        // Different charsets next to each other are decoded apart, still without the space.
        {"=?UTF-8?B?5YiG?= =?ISO-8859-1?Q?caf=E9?=", u"分café"_s},
        // Whitespace next to ordinary text is kept.
        {"Re: =?UTF-8?B?5YiG?= and =?UTF-8?B?5Ymy?= end", u"Re: 分 and 割 end"_s},
        {"=?UTF-8?Q?=E5=88=86?=", u"分"_s},
        {"=?iso-8859-1?q?a_b=3Dc?=", u"a b=c"_s},
        {"=?UTF-8*ja?B?5YiG?=", u"分"_s},
        {"=?EUC-JP?B?xvzL3Ljs?=", u"日本語"_s},
        {"=?ISO-2022-JP?B?GyhJNkA2RRsoQg==?=", u"ｶﾀｶﾅ"_s},
    });
}

TEST(Rfc2047, ShiftJisLabelsDecodeAsCp932) {
    for (const char* label : {"Shift_JIS", "shift_jis", "sjis", "x-sjis", "windows-31j", "cp932", "SHIFT-JIS"}) {
        const QByteArray word = "=?" + QByteArray(label) + "?B?h0CHiu7g?=";
        EXPECT_EQ(showWord(MimeDecoder::decodeHeaderText(word)), showWord(u"①㈱髙"_s)) << label;
    }
}

TEST(Rfc2047, RawEightBitAndJisHeadersAreDecoded) {
    check({
        {"\x1b$B-!\x1b(B test", u"① test"_s},
        {"\x1b$B-j|b\x1b(B", u"㈱髙"_s},
        {"\xe7\x94\x9f\xe3\x81\xae UTF-8", u"生の UTF-8"_s},
        {"\x87\x40\x87\x8a\x81\x60", u"①㈱～"_s},
        // "=?" inside a raw JIS double-byte run is a kanji, not an encoded word.
        {"\x1b$B=?\x1b(B", u"戎"_s},
        // Raw JIS and an encoded word in one value.
        {"\x1b$B-!\x1b(B =?UTF-8?B?5YiG?=", u"① 分"_s},
    });
}

TEST(Rfc2047, NothingIsDroppedSilently) {
    check({
        {"=?UTF-8?B?/w==?=", u"\uFFFD"_s},
        {"=?Shift_JIS?B?gQ==?=", u"\uFFFD"_s},      // a lead byte without its trail
        {"=?UTF-8?B?5YiG", u"=?UTF-8?B?5YiG"_s},    // unterminated word stays as text
        {"=?UTF-8?X?abc?=", u"=?UTF-8?X?abc?="_s},  // unknown encoding stays as text
        {"=?UTF-8?Q?a=ZZb?=", u"a=ZZb"_s},
        {"=?x-no-such-charset?B?5YiG?=", u"分"_s},  // unknown charset: guessed
        {"a\xff"
         "b",
         u"a\uFFFDb"_s},                 // a byte that is neither UTF-8 nor CP932
        {"\x1b$B-\x1b(B", u"\uFFFD"_s},  // half a JIS character
        {"  a  b  ", u"a  b"_s},
        {"", QString()},
    });
}
