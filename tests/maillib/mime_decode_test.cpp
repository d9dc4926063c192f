#include "maillib/MimeDecoder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using maillib::DecodedMail;
using maillib::MimeDecoder;

namespace {

QByteArray mimeFixture(const char* name) {
    QFile file(QStringLiteral(TARNWICK_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

std::string showMime(const QString& s) { return s.toStdString(); }

// A byte string literal that may hold NUL bytes.
template <size_t N>
QByteArray bytes(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

}  // namespace

// Every single-part fixture decodes to exactly these texts: the Japanese ones are the cases
// GMime alone gets wrong (NEC and IBM characters, split words, raw JIS).
TEST(MimeDecode, SinglePartFixturesComeOutExactly) {
    struct Case {
        const char* file;
        QString subject, from, body;
    } cases[] = {
        {"iso2022jp-windows-chars.eml", u"① 株式会社は㈱と略"_s, u"髙橋 一郎 <takahashi@example.jp>"_s,
         u"① 株式会社は㈱と略\r\n第Ⅰ章 髙橋さん、ｶﾀｶﾅ～－\r\n"_s},
        {"shift-jis-cp932-chars.eml", u"①㈱髙 の件"_s, u"sato@example.jp"_s, u"①㈱髙～－\r\n表示と能力\r\n"_s},
        {"utf8-base64.eml", u"こんにちは 🎉"_s, u"鈴木 <suzuki@example.jp>"_s,
         u"日本語の本文です。\r\n絵文字🎉も入ります。\r\n"_s},
        {"subject-split-mid-character.eml", u"分割された件名"_s, u"sender@example.jp"_s, u"split subject\r\n"_s},
        {"raw-jis-subject.eml", u"生のJIS件名①"_s, u"山田 <yamada@example.jp>"_s, u"本文\r\n"_s},
        {"euc-jp-body.eml", u"日本語EUC"_s, u"sender@example.jp"_s, u"EUC-JPの本文～です。ｶﾅ\r\n"_s},
        {"iso-8859-1-body.eml", u"Café crème"_s, u"François Müller <francois@example.fr>"_s,
         u"Grüße aus Köln, déjà vu.\r\nZweite Zeile mit einem sehr langen Text, der umbrochen werden muss, "
         u"weil er länger als sechsundsiebzig Zeichen ist.\r\n"_s},
        {"html-only.eml", u"HTML only"_s, u"news@example.jp"_s,
         u"お知らせ & ご案内\r\n\r\n一行目\r\n二行目 <tag> ① ㈱\r\n\r\n最後 の 行"_s},
        {"nul-byte.eml", u"NUL in the body"_s, u"sender@example.jp"_s, u"before\uFFFDafter\r\nsecond line\r\n"_s},
        {"no-body.eml", u"header only"_s, u"sender@example.jp"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DecodedMail mail = MimeDecoder::decode(mimeFixture(c.file));
        EXPECT_EQ(showMime(mail.subject), showMime(c.subject));
        EXPECT_EQ(showMime(mail.from), showMime(c.from));
        EXPECT_EQ(showMime(mail.date), "Sun, 13 Dec 2026 10:00:00 +0900");
        EXPECT_EQ(showMime(mail.body), showMime(c.body));
        EXPECT_FALSE(mail.multipart);
    }
}

// The characters that CP932 and Unicode disagree about must stay as CP932 reads them, so a
// record file written back in CP932 holds the same bytes.
TEST(MimeDecode, WaveDashAndMinusKeepTheirFullwidthForms) {
    for (const char* file : {"iso2022jp-windows-chars.eml", "shift-jis-cp932-chars.eml", "euc-jp-body.eml"}) {
        const QString body = MimeDecoder::decode(mimeFixture(file)).body;
        EXPECT_TRUE(body.contains(QChar(0xFF5E))) << file;
        EXPECT_FALSE(body.contains(QChar(0x301C))) << file;
    }
    const QString body = MimeDecoder::decode(mimeFixture("shift-jis-cp932-chars.eml")).body;
    EXPECT_TRUE(body.contains(QChar(0xFF0D)));
    EXPECT_FALSE(body.contains(QChar(0x2212)));
}

TEST(MimeDecode, MultipartBodyIsTheRawMimeTextWithTheAttachmentWordVisible) {
    for (const char* file : {"multipart-japanese-filename-rfc2231.eml", "multipart-japanese-filename-rfc2047.eml",
                             "hostile-attachment-names.eml"}) {
        SCOPED_TRACE(file);
        const QByteArray raw = mimeFixture(file);
        const DecodedMail mail = MimeDecoder::decode(raw);
        EXPECT_TRUE(mail.multipart);
        EXPECT_TRUE(mail.body.contains(u"Content-Disposition: attachment"_s));
        // The body is everything after the empty line, byte for byte where it is ASCII.
        const QByteArray rawBody = raw.mid(raw.indexOf("\r\n\r\n") + 4);
        EXPECT_EQ(mail.body.size(), MimeDecoder::rawToText(rawBody).size());
        EXPECT_TRUE(mail.body.endsWith(u"--\r\n"_s));
    }
    // 8-bit text in a raw body is decoded, not dropped.
    const DecodedMail mail = MimeDecoder::decode(mimeFixture("multipart-japanese-filename-rfc2231.eml"));
    EXPECT_TRUE(mail.body.contains(u"見積書を添付します。\r\n"_s));
    EXPECT_EQ(showMime(mail.subject), "RFC 2231 file name");
}

TEST(MimeDecode, HeaderIsTheRawBlockEndingWithItsLastLineEnd) {
    const QByteArray raw = mimeFixture("iso2022jp-windows-chars.eml");
    const DecodedMail mail = MimeDecoder::decode(raw);
    const QByteArray rawHeader = raw.left(raw.indexOf("\r\n\r\n") + 2);
    EXPECT_EQ(showMime(mail.header), showMime(MimeDecoder::rawToText(rawHeader)));
    EXPECT_TRUE(mail.header.startsWith(u"Message-ID: <iso2022jp-windows-chars@fixtures.tarnwick.test>\r\n"_s));
    EXPECT_TRUE(mail.header.endsWith(u"Content-Transfer-Encoding: 7bit\r\n"_s));

    // A mail without a body is all header.
    EXPECT_EQ(MimeDecoder::decode(mimeFixture("no-body.eml")).header.toLatin1(), mimeFixture("no-body.eml"));
}

TEST(MimeDecode, LongHeaderLineIsKeptWholeAndManyWordsJoin) {
    const DecodedMail mail = MimeDecoder::decode(mimeFixture("long-header-line.eml"));
    QString expected;
    for (int i = 0; i < 30; ++i) expected += QStringLiteral("長い件名%1").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(showMime(mail.subject), showMime(expected));
    EXPECT_TRUE(mail.header.contains(u"X-Long: "_s + QString(980, QChar('x')) + u"\r\n"_s));
    EXPECT_EQ(showMime(mail.body), "long header\r\n");
}

TEST(MimeDecode, NulBytesNeverCutTheText) {
    // NUL in the header, in an encoded word, in a multipart body and at the very end.
    const QByteArray raw = bytes(
        "Message-ID: <nul@x>\r\nSubject: a\0b =?UTF-8?B?YwBk?=\r\nFrom: x@y\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nin\0side\r\n--b--\r\n\0");
    const DecodedMail mail = MimeDecoder::decode(raw);
    EXPECT_EQ(showMime(mail.subject), showMime(u"a\uFFFDb c\uFFFDd"_s));
    EXPECT_EQ(showMime(mail.body), showMime(u"--b\r\n\r\nin\uFFFDside\r\n--b--\r\n\uFFFD"_s));
    EXPECT_FALSE(mail.header.contains(QChar(0)));
}

TEST(MimeDecode, DamagedInputStillGivesText) {
    struct Case {
        QByteArray raw;
        QString subject, body;
    } cases[] = {
        {"", QString(), QString()},
        {"\r\n\r\n", QString(), u"\r\n"_s},
        {"no colon at all", QString(), QString()},
        {"Subject: only\r\n\r\n", u"only"_s, QString()},
        {"Subject: bare LF\n\nbody\n", u"bare LF"_s, u"body\r\n"_s},
        // Broken base64 in a text part: what can be decoded is kept.
        {"Subject: b64\r\nContent-Transfer-Encoding: base64\r\n\r\n5pel5pys!!!\r\n", u"b64"_s, u"日本"_s},
        // A multipart without its closing boundary.
        {"Subject: open\r\nContent-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n\r\ntext\r\n", u"open"_s,
         u"--z\r\n\r\ntext\r\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const DecodedMail mail = MimeDecoder::decode(c.raw);
        EXPECT_EQ(showMime(mail.subject), showMime(c.subject));
        EXPECT_EQ(showMime(mail.body), showMime(c.body));
    }
}
