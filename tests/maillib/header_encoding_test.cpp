// Header fields for decoded text: what stays readable, what is encoded, and that every encoded word stands
// on its own (a reader that decodes word by word gets whole characters).
#include "maillib/HeaderEncoding.h"
#include "maillib/Rfc2047.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringDecoder>

using namespace maillib;

namespace {

// The field's value as one line again.
QByteArray unfold(const QByteArray& field) {
    QByteArray v = field.mid(field.indexOf(':') + 1);
    v.replace("\n ", " ");
    return v.trimmed();
}

}  // namespace

TEST(HeaderEncoding, MailboxesKeepTheAddressReadableAndDecodeBackToTheSameText) {
    struct Case {
        QString text;
        QByteArray field;  // empty: only the round trip is checked
    } cases[] = {
        {QStringLiteral("taro@example.jp"), "From: taro@example.jp\n"},
        {QStringLiteral("Taro Yamada <taro@example.jp>"), "From: Taro Yamada <taro@example.jp>\n"},
        {QStringLiteral("\"Yamada, Taro\" <taro@example.jp>"), "From: \"Yamada, Taro\" <taro@example.jp>\n"},
        {QStringLiteral("山田太郎 <taro@example.jp>"), "From: =?UTF-8?B?5bGx55Sw5aSq6YOO?= <taro@example.jp>\n"},
        {QStringLiteral("差出人だけ"), "From: =?UTF-8?B?5beu5Ye65Lq644Gg44GR?=\n"},
        {QStringLiteral("株式会社ヤマダ・トレーディング・アンド・コンサルティング 営業部 <sales@example.jp>"), {}},
    };
    for (const Case& c : cases) {
        const QByteArray field = headers::mailboxField("From", c.text, "\n");
        if (!c.field.isEmpty()) {
            EXPECT_EQ(field, c.field) << c.text.toStdString();
        }
        EXPECT_EQ(rfc2047::decode(unfold(field)), c.text) << field.toStdString();
    }
    // A name with specials that came unquoted is quoted, so the address stays one mailbox.
    EXPECT_EQ(headers::mailboxField("To", QStringLiteral("Yamada, Taro <t@example.jp>"), "\r\n"),
              "To: \"Yamada, Taro\" <t@example.jp>\r\n");
    EXPECT_EQ(headers::bareAddress(QStringLiteral("山田 <t@example.jp>")), QStringLiteral("t@example.jp"));
    EXPECT_EQ(headers::bareAddress(QStringLiteral("t@example.jp")), QStringLiteral("t@example.jp"));
    EXPECT_EQ(headers::bareAddress(QStringLiteral("山田")), QString());
}

TEST(HeaderEncoding, LongTextFoldsIntoShortLinesOfWordsThatEachHoldWholeCharacters) {
    const QString subject =
        QStringLiteral("【ご案内】年末年始の営業日について（十二月二十九日から一月三日まで休業いたします）🎉～①");
    const QByteArray field = headers::unstructuredField("Subject", subject, "\n");
    for (const QByteArray& line : field.split('\n')) {
        EXPECT_LE(line.size(), 78) << line.toStdString();
        for (char ch : line) EXPECT_LT(uchar(ch), 0x80);
    }
    const QRegularExpression word(QStringLiteral(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]+)\?=)"));
    int words = 0;
    for (auto it = word.globalMatch(QString::fromLatin1(field)); it.hasNext();) {
        const QByteArray bytes = QByteArray::fromBase64(it.next().captured(1).toLatin1());
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        EXPECT_FALSE(utf8.hasError()) << "a word ends inside a character: " << bytes.toHex().toStdString();
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
        ++words;
    }
    EXPECT_GT(words, 2);
    EXPECT_EQ(rfc2047::decode(unfold(field)), subject);
    // Plain ASCII stays as it is, text that looks like an encoded word does not.
    EXPECT_EQ(headers::unstructuredField("Subject", QStringLiteral("Re: meeting  notes"), "\n"),
              "Subject: Re: meeting  notes\n");
    EXPECT_TRUE(
        headers::unstructuredField("Subject", QStringLiteral("=?x?= odd"), "\n").startsWith("Subject: =?UTF-8?B?"));
    EXPECT_EQ(headers::unstructuredField("Subject", QString(), "\n"), "Subject:\n");
}
