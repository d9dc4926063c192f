#include "maillib/MimeDecoder.h"

#include <QHash>

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>

using namespace Qt::StringLiterals;
using maillib::MimeDecoder;

namespace {

std::string showJa(const QString& s) { return s.toStdString(); }

// glibc's strict JIS decoding of one character, or an empty text when it refuses.
QString glibcDecode(const QByteArray& in, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    char out[64];
    char* inp = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size()), outLeft = sizeof out;
    char* outp = out;
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && inLeft == 0;
    iconv_close(cd);
    return ok ? QString::fromUtf8(out, outp - out) : QString();
}

// Where JIS tables and CP932 name the same code differently, mail must read as CP932 does.
const QHash<QChar, QChar> kCp932Forms = {
    {QChar(0x301C), QChar(0xFF5E)}, {QChar(0x2016), QChar(0x2225)}, {QChar(0x2212), QChar(0xFF0D)},
    {QChar(0x00A2), QChar(0xFFE0)}, {QChar(0x00A3), QChar(0xFFE1)}, {QChar(0x00AC), QChar(0xFFE2)},
};

}  // namespace

TEST(JapaneseText, Iso2022JpAsWindowsMailersWriteIt) {
    struct Case {
        QByteArray in;
        QString out;
    } cases[] = {
        {"\x1b$B-!\x1b(B \x1b$B3t<02q<R$O-j$HN,\x1b(B", u"① 株式会社は㈱と略"_s},
        {"\x1b$B-5|b!A!]\x1b(B", u"Ⅰ髙～－"_s},
        {"\x1b(I6@6E\x1b(B!", u"ｶﾀｶﾅ!"_s},  // half-width katakana by escape
        {"a\x0e"
         "6@6E\x0f"
         "b",
         u"aｶﾀｶﾅb"_s},                         // ... by SO/SI
        {"\xb6\xc0", u"ｶﾀ"_s},                 // ... as 8-bit bytes
        {"\x1b$@$\"\x1b(J~\x1b(B", u"あ~"_s},  // old JIS and JIS Roman
        {"\x1b$B$\"\r\nabc", u"あ\r\nabc"_s},  // no switch back before the line end
        {"\x1b$(D0!\x1b(B", u"丂"_s},          // JIS X 0212
        {"\x1b$B$\"$\x1b(B", u"あ\uFFFD"_s},   // half a character
        {"x\x1b%Gy", u"x\uFFFD%Gy"_s},         // unknown escape: shown, not eaten
    };
    for (const Case& c : cases)
        EXPECT_EQ(showJa(MimeDecoder::decodeText(c.in, "ISO-2022-JP")), showJa(c.out)) << c.in.toStdString();
}

// A long body whose kanji runs are cut again and again by characters decoded on their own (JIS X 0212)
// and by undecodable bytes: every piece comes out, in order.
TEST(JapaneseText, LongIso2022JpBodyWithInterruptionsDecodesWhole) {
    QByteArray in;
    QString want;
    for (int i = 0; i < 3000; ++i) {
        in += "\x1b$B3t<02q<R\x1b(B abc \x1b$(D0!\x1b(B\x1b$B$\"\x1b(B\x1b%G\r\n";
        want += u"株式会社 abc 丂あ\uFFFD%G\r\n"_s;
    }
    EXPECT_EQ(MimeDecoder::decodeText(in, "ISO-2022-JP"), want);
}

// Every JIS X 0208 character must read as glibc reads it, except the few CP932 forms.
TEST(JapaneseText, EveryJisCharacterMatchesTheStandardTableInItsCp932Form) {
    int compared = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const QByteArray jis = QByteArray("\x1b$B") + char(j1) + char(j2) + "\x1b(B";
            const QByteArray euc = QByteArray() + char(j1 | 0x80) + char(j2 | 0x80);
            const QString expected = glibcDecode(jis, "ISO-2022-JP");
            if (expected.size() != 1) continue;  // not in JIS X 0208: CP932 may fill it (NEC rows), checked elsewhere
            const QString want(kCp932Forms.value(expected[0], expected[0]));
            ASSERT_EQ(showJa(MimeDecoder::decodeText(jis, "iso-2022-jp")), showJa(want)) << std::hex << j1 << ' ' << j2;
            ASSERT_EQ(showJa(MimeDecoder::decodeText(euc, "euc-jp")), showJa(want)) << std::hex << j1 << ' ' << j2;
            ++compared;
        }
    }
    EXPECT_GT(compared, 6800);  // JIS X 0208 has 6879 characters
}

TEST(JapaneseText, EucJpAndShiftJis) {
    struct Case {
        QByteArray in;
        const char* charset;
        QString out;
    } cases[] = {
        {"\xa1\xc1\xa1\xdd", "EUC-JP", u"～－"_s},
        {"\x8e\xb6\x8e\xc0", "euc-jp", u"ｶﾀ"_s},
        {"\x8f\xb0\xa1", "x-euc-jp", u"丂"_s},
        {"a\xa4\xa2\xff"
         "b\xa4",
         "EUC-JP", u"aあ\uFFFDb\uFFFD"_s},
        {"\x87\x40\x87\x8a\xee\xe0\xfb\xfc\x81\x60\x81\x7c", "Shift_JIS", u"①㈱髙髙～－"_s},
        {"\x5c\x7e", "windows-31j", u"\\~"_s},
        {"\x95\x5c\x8e\xa6", "sjis", u"表示"_s},
        {"\x85\x40x\x81", "cp932", u"\uFFFDx\uFFFD"_s},  // unassigned code, lone lead byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(showJa(MimeDecoder::decodeText(c.in, c.charset)), showJa(c.out))
            << c.charset << ' ' << c.in.toStdString();
}

TEST(JapaneseText, OtherLabelsAndGuesses) {
    struct Case {
        QByteArray in;
        const char* charset;
        QString out;
    } cases[] = {
        {"caf\xe9", "ISO-8859-1", u"café"_s},
        {"\xa4", "iso-8859-15", u"€"_s},
        {"\x80", "windows-1252", u"€"_s},
        {"\xef\xbb\xbf\xe6\x97\xa5", "utf-8", u"日"_s},
        {"a\xff"
         "b",
         "UTF-8", u"a\uFFFDb"_s},
        // No or wrong label: UTF-8 when valid, else CP932, JIS when escapes appear.
        {"\xe6\x97\xa5", "", u"日"_s},
        {"\x93\xfa", "us-ascii", u"日"_s},
        {"\x1b$BF|\x1b(B", "", u"日"_s},
        {"\xe6\x97\xa5", "no-such-charset", u"日"_s},
        {"\x93\xfa", "../../etc/x", u"日"_s},
        {QByteArray("a\0b", 3), "utf-8", u"a\uFFFDb"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(showJa(MimeDecoder::decodeText(c.in, c.charset)), showJa(c.out))
            << c.charset << ' ' << c.in.toStdString();
}

TEST(JapaneseText, RawTextIsGuessedLineByLine) {
    // One CP932 line must not turn the UTF-8 and JIS lines around it into mojibake.
    const QByteArray raw = "Content-Disposition: attachment\r\n\xe6\x97\xa5\r\n\x93\xfa\r\n\x1b$BF|\x1b(B\r\n";
    EXPECT_EQ(showJa(MimeDecoder::rawToText(raw)), showJa(u"Content-Disposition: attachment\r\n日\r\n日\r\n日\r\n"_s));
}

// Seven-bit ISO-2022-JP is read straight to text; text with a byte of 0x80 or more goes through Shift_JIS bytes,
// as it always did. Both must read the same: a line of its own holding one such byte after the text sends the
// text down the second road without touching how it is read.
TEST(JapaneseText, SevenBitIso2022JpReadsAsTheShiftJisRoadReadsIt) {
    const QString eightBit = MimeDecoder::decodeText("\x80", "ISO-2022-JP");
    ASSERT_EQ(eightBit.size(), 1);
    const auto bothRoads = [&](const QByteArray& jis) {
        const QString direct = MimeDecoder::decodeText(jis, "ISO-2022-JP");
        const QString viaShiftJis = MimeDecoder::decodeText(jis + "\r\n\x80", "ISO-2022-JP");
        return std::pair(direct + u"\r\n"_s + eightBit, viaShiftJis);
    };
    // Every code of the 94 × 94 (JIS X 0208, the NEC and IBM rows, the rows no character has), in both kanji sets.
    for (const char* kanji : {"\x1b$B", "\x1b$@", "\x1b$(Q"}) {
        QByteArray all = kanji;
        for (int j1 = 0x21; j1 <= 0x7E; ++j1)
            for (int j2 = 0x21; j2 <= 0x7E; ++j2) all += QByteArray() + char(j1) + char(j2);
        const auto [direct, shiftJis] = bothRoads(all);
        ASSERT_EQ(showJa(direct), showJa(shiftJis)) << kanji + 1;
    }
    // Random runs of the pieces a mail may hold, well formed or not.
    const QList<QByteArray> pieces = {
        "\x1b$B", "\x1b$@", "\x1b(B", "\x1b(J", "\x1b(H", "\x1b(I", "\x1b$(D", "\x1b$(B", "\x1b$A", "\x1b$(C",
        "\x1b&@", "\x1b%G", "\x1b", "\x1b$", "\x1b$(", "\x0e", "\x0f", "\r", "\n", "\r\n", " ", "\x7f", "\x01",
        QByteArray(1, '\0'), "-!", "3t", "<0", "$\"", "0!", "y~", "~~", "!!", "-j", "y!", "t&", "6@", "a",
        "abc", "!", "~",
    };
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        QByteArray jis;
        const int count = int(random() % 24);
        for (int k = 0; k < count; ++k) jis += pieces[random() % pieces.size()];
        const auto [direct, shiftJis] = bothRoads(jis);
        ASSERT_EQ(showJa(direct), showJa(shiftJis)) << jis.toHex().toStdString();
    }
}
