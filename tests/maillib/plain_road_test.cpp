// A mail of one text/plain part is read without the MIME parser; these tests hold that road to the parser's:
// every mail it takes must come out of both roads the same, and anything unusual must go to the parser.
#include "maillib/MimeDecoder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using maillib::DecodedMail;
using maillib::MimeDecoder;

namespace {

// Compares every field the receive run uses.
void expectSameMail(const DecodedMail& plain, const DecodedMail& parsed, const std::string& what) {
    // Comparing std::string copies lets gtest print both texts when they differ, and `what` names
    // the case because this helper runs inside loops.
    EXPECT_EQ(plain.subject.toStdString(), parsed.subject.toStdString()) << what;
    EXPECT_EQ(plain.date.toStdString(), parsed.date.toStdString()) << what;
    EXPECT_EQ(plain.from.toStdString(), parsed.from.toStdString()) << what;
    EXPECT_EQ(plain.header.toStdString(), parsed.header.toStdString()) << what;
    EXPECT_EQ(plain.body.toStdString(), parsed.body.toStdString()) << what;
    // The multipart flag counts as well: the plain road must agree with the parser on it, not just
    // on the texts.
    EXPECT_EQ(plain.multipart, parsed.multipart) << what;
}

// Several ISO-2022-JP cases share this line; it shifts out of and back into ASCII mid-line, so
// both roads must follow the escape sequences the same way.
const QByteArray kJisLine = "\x1b$B$3$s$K$A$O\x1b(B hello\r\n";  // こんにちは in ISO-2022-JP

}  // namespace

// Each case is a shape the plain road must accept and decode exactly as the parser does, whether
// the variation is the charset, the transfer encoding, folding, letter case or the line ends.
TEST(PlainRoad, SinglePartTextMailsComeOutAsTheParserReadsThem) {
    struct Case {
        const char* what;
        // `raw` is the whole message as received, header and body together.
        QByteArray raw;
    } cases[] = {
        {"ISO-2022-JP, 7bit, RFC 2047 subject",
         "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <y@example.jp>\r\nSubject: =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?= 1\r\n"
         "Date: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
             kJisLine + kJisLine},
        {"UTF-8 base64 in lines, padded",
         "From: a@example.jp\r\nSubject: =?UTF-8?B?6LOH5paZ6YCB5LuY?=\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "5pel5pys6Kqe44Gu5pys5paH44Gn44GZ44CCCue1teaWh+Wtl/CfjonjgoLlhaXjgorjgb7jgZnj\r\n"
         "gIIK\r\n"},
        {"base64 with one pad character", "Content-Type: text/plain; charset=utf-8\r\n"
                                          "Content-Transfer-Encoding: BASE64\r\n\r\nYWJj\r\nZGU=\r\n"},
        {"quoted-printable, soft breaks, ISO-8859-1",
         "From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.fr>\r\nSubject: caf=E9\r\n"
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Caf=E9 cr=E8me, a long line that goes on=\r\n and on\r\n=3D sign\r\n"},
        {"quoted-printable UTF-8 with LF line ends",
         "Subject: lf\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
         "=E6=97=A5=E6=9C=AC soft=\nbreak\nnext\n"},
        {"no Content-Type: 8-bit Shift_JIS guessed", "From: b@example.jp\r\nSubject: none\r\n\r\n"
                                                    "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\r\n"},
        {"no Content-Type, UTF-8 body", "Subject: utf\r\n\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n"},
        {"folded header fields and a folded Content-Type",
         "Subject: =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?=\r\n =?ISO-2022-JP?B?GyRCO3FOQUF3SVUbKEI=?=\r\n"
         "From: \"Yamada\"\r\n\t<yamada@example.jp>\r\nContent-Type: text/plain;\r\n\tcharset=ISO-2022-JP;\r\n"
         " format=flowed\r\n\r\n" +
             kJisLine},
        {"upper-case type, parameters in another order", "Content-Type: TEXT/Plain; format=flowed; CharSet=Shift_JIS\r\n"
                                                         "Content-Transfer-Encoding: 8bit\r\n\r\n\x93\xfa\x96\x7b\r\n"},
        {"LF only, bare CR in the body", "Subject: x\nContent-Type: text/plain; charset=us-ascii\n\nline one\rline two\n"},
        {"a NUL in the body", QByteArray("Subject: nul\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbefore", 62) +
                                  QByteArray(1, '\0') + "after\r\n"},
        {"empty body", "Subject: empty\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"},
        {"raw JIS in the subject, no MIME-Version", "Subject: \x1b$B$3$s\x1b(B\r\nContent-Type: text/plain; "
                                                   "charset=iso-2022-jp\r\n\r\n" +
                                                       kJisLine},
        {"base64 without a Content-Type", "Subject: b\r\nContent-Transfer-Encoding: base64\r\n\r\n5pel5pys\r\n"},
        {"quoted-printable, no charset", "Content-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable\r\n"
                                         "\r\nna=EFve=\r\n text\r\n"},
        {"base64 with LF line ends and no last line end", "Content-Type: text/plain; charset=utf-8\n"
                                                          "Content-Transfer-Encoding: base64\n\nYWJj\nZA=="},
        {"binary transfer encoding, EUC-JP", "Content-Type: text/plain; charset=EUC-JP\r\n"
                                             "Content-Transfer-Encoding: binary\r\n\r\n\xc6\xfc\xcb\xdc\r\n"},
    };
    for (const Case& c : cases) {
        // Both roads get the same in-memory Blob, so any difference comes from the decoders and
        // not from the input.
        const store::Blob raw(c.raw);
        const auto plain = MimeDecoder::decodePlainText(raw);
        // An empty optional means the plain road declined the mail; ASSERT ends the test there,
        // since comparing with the parser needs a plain result.
        ASSERT_TRUE(plain.has_value()) << c.what << ": the plain road refused it";
        // decodeWithParser is the reference, and the plain result must match it field by field.
        expectSameMail(*plain, MimeDecoder::decodeWithParser(raw), c.what);
    }
}

// Each mail here differs from an accepted one by a single feature the plain road does not handle:
// a second field, a comment, an RFC 2231 parameter, malformed base64 or quoted-printable, or a
// broken header. Each must be declined rather than decoded in its own way.
TEST(PlainRoad, AnythingUnusualGoesToTheParser) {
    struct Case {
        const char* what;
        QByteArray raw;
    } cases[] = {
        {"multipart", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ntext\r\n--b--\r\n"},
        {"text/html", "Content-Type: text/html; charset=utf-8\r\n\r\n<p>x</p>\r\n"},
        {"a comment in Content-Type", "Content-Type: text/plain (plain); charset=utf-8\r\n\r\nx\r\n"},
        {"two Content-Type fields", "Content-Type: text/plain\r\nContent-Type: text/html\r\n\r\nx\r\n"},
        {"two charset parameters", "Content-Type: text/plain; charset=utf-8; charset=cp932\r\n\r\nx\r\n"},
        {"an RFC 2231 charset", "Content-Type: text/plain; charset*=utf-8''x\r\n\r\nx\r\n"},
        {"an escape in a quoted charset", "Content-Type: text/plain; charset=\"utf\\-8\"\r\n\r\nx\r\n"},
        {"an unknown transfer encoding", "Content-Transfer-Encoding: x-uuencode\r\n\r\nx\r\n"},
        {"two transfer encodings", "Content-Transfer-Encoding: base64\r\nContent-Transfer-Encoding: 7bit\r\n\r\nx\r\n"},
        {"base64 with a space", "Content-Transfer-Encoding: base64\r\n\r\nYWJj ZA==\r\n"},
        {"base64 with data after the padding", "Content-Transfer-Encoding: base64\r\n\r\nYQ==YWJj\r\n"},
        {"base64 cut short", "Content-Transfer-Encoding: base64\r\n\r\nYWJjZ\r\n"},
        {"quoted-printable in lower-case hex", "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=e9\r\n"},
        {"quoted-printable with a bare =", "Content-Transfer-Encoding: quoted-printable\r\n\r\na = b\r\n"},
        {"quoted-printable with spaces at a line end", "Content-Transfer-Encoding: quoted-printable\r\n\r\na  \r\nb\r\n"},
        {"a header line that is no field", "Subject: x\r\nnot a field\r\n\r\nbody\r\n"},
        {"a space before the colon", "Subject : x\r\n\r\nbody\r\n"},
        {"a continuation with no field", " folded\r\nSubject: x\r\n\r\nbody\r\n"},
        {"no empty line after the header", "Subject: x\r\nFrom: y@example.jp"},
    };
    // Only the refusal is checked; what the parser makes of these mails is not part of this test.
    for (const Case& c : cases)
        EXPECT_FALSE(MimeDecoder::decodePlainText(store::Blob(c.raw)).has_value()) << c.what;
}

// Every fixture the plain road takes comes out the same as through the parser, and decode() gives that.
TEST(PlainRoad, FixturesTakenByThePlainRoadMatchTheParser) {
    // TARNWICK_FIXTURES is a string-literal macro naming the fixture directory, the same one the
    // MIME decode tests read single files from.
    const QDir fixtures(QStringLiteral(TARNWICK_FIXTURES));
    // The count of accepted fixtures keeps the test from passing by declining every file.
    int taken = 0;
    for (const QString& name : fixtures.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const store::Blob raw(file.readAll());
        const auto plain = MimeDecoder::decodePlainText(raw);
        // A declined fixture is no failure here; it is simply skipped.
        if (!plain) continue;
        ++taken;
        expectSameMail(*plain, MimeDecoder::decodeWithParser(raw), name.toStdString());
        // decode() must give the same result as the plain road for these files, so the choice of
        // road makes no difference to callers.
        expectSameMail(MimeDecoder::decode(raw), *plain, name.toStdString() + " through decode()");
    }
    // At least five fixtures are single-part text mails; a lower count means the plain road
    // declines mails it should take.
    EXPECT_GE(taken, 5);  // the single-part text fixtures
}

// A mail spooled to a file is not read into memory for the plain road.
TEST(PlainRoad, AMailInAFileGoesToTheParser) {
    // temporaryIn gives an optional Blob placed in the system temp directory, and without one
    // there is nothing to test.
    auto spooled = store::Blob::temporaryIn(QDir::tempPath());
    ASSERT_TRUE(spooled);
    store::Blob blob = *spooled;
    ASSERT_TRUE(blob.append("Subject: spooled\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n"));
    // This checks the premise: if the blob had stayed in memory, the refusal below would say
    // nothing about spooled mail.
    ASSERT_TRUE(blob.inFile());
    // The same mail would be accepted in memory; here it is declined only because its bytes live
    // in a file.
    EXPECT_FALSE(MimeDecoder::decodePlainText(blob).has_value());
    // decode() still returns the body, so the spooled mail is decoded normally through the parser.
    EXPECT_EQ(MimeDecoder::decode(blob).body, QStringLiteral("body\r\n"));
}
