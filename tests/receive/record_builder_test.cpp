// The record builder's rules on their own: how a sender too long for its field is shortened, and the notice
// lines a record gets.
#include "receive/StoreMessage.h"
#include "store/Cp932.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace receive;

TEST(RecordBuilder, ALongSenderGivesUpTheEndOfItsNameNeverItsAddress) {
    const QString addr = QStringLiteral("<kacho.dairi.yamada@long-company-name.example.co.jp>");  // 52 bytes
    struct Case {
        const char* name;
        QString from;
        QString stored;
    } cases[] = {
        {"fits: unchanged", QStringLiteral("山田 <y@example.jp>"), QStringLiteral("山田 <y@example.jp>")},
        {"quoted name: cut inside the quotes",
         u'"' + QString(30, u'株') + u'"' + u' ' + addr, u'"' + QString(17, u'株') + u'"' + u' ' + addr},
        {"unquoted name", QString(30, u'株') + u' ' + addr, QString(18, u'株') + u' ' + addr},
        // 37 bytes of room: "ab" and 17 double-byte characters take 36; the 18th would cross the limit.
        {"a double-byte character across the limit is dropped whole", u"ab"_qs + QString(30, u'株') + u' ' + addr,
         u"ab"_qs + QString(17, u'株') + u' ' + addr},
        {"half-width katakana count one byte", QString(60, u'ｶ') + u' ' + addr, QString(37, u'ｶ') + u' ' + addr},
        {"no room for a name: the address alone", QString(30, u'株') + u' ' + QString(86, u'x').prepend(u'<') + u'>',
         QString(86, u'x').prepend(u'<') + u'>'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitSender(c.from), c.stored);
        EXPECT_LE(store::Cp932::encode(fitSender(c.from)).size(), 90);
    }
    // No "name <address>" form, or an address longer than the field: cut like any other field.
    for (const QString& from : {QString(120, u'x'), QStringLiteral("名前 <") + QString(100, u'x') + u'>',
                                QString(50, u'株') + QStringLiteral(" <a@b> (comment)")}) {
        EXPECT_EQ(fitSender(from), from);
    }
}

TEST(RecordBuilder, TheNoticesNameTheFilesThisMailSaved) {
    QTemporaryDir dir;
    ExpandedMail mail;
    mail.subject = QStringLiteral("  見積  ");
    mail.body = QStringLiteral("本文");
    mail.mentionsAttachment = true;
    mail.savedFiles = {dir.filePath(QStringLiteral("見積(2).pdf")), dir.filePath(QStringLiteral("表.xls"))};
    auto r = buildRecord(mail, nullptr, dir.path(), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(store::fields::Body).trimmed(),
              QStringLiteral("本文\r\n") + kAttachmentNotice + QStringLiteral("　「見積(2).pdf」「表.xls」"));
    EXPECT_EQ(r->text(store::fields::Subject).trimmed(), QStringLiteral("見積"));

    // Too long for the record, with no whole message at hand: cut, and nothing saved.
    mail.mentionsAttachment = false;
    mail.body = QString(20'000, u'長');
    r = buildRecord(mail, nullptr, dir.path(), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(store::fields::Body).trimmed(), QString(16'000, u'長'));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // With the whole message: saved, named at the start of the body, the file reported.
    const store::Blob whole(QByteArray("Subject: x\r\n\r\nthe whole message"));
    QStringList saved;
    QString shown;
    r = buildRecord(mail, &whole, dir.path(), &saved, &shown);
    ASSERT_TRUE(r);
    EXPECT_EQ(saved, QStringList{dir.filePath(QStringLiteral("見積.eml"))});
    QFile f(saved.value(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), whole.bytes());
    const QString notice =
        QStringLiteral("このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「見積.eml」に保存しました。\r\n");
    EXPECT_EQ(shown, notice + mail.body);
    EXPECT_TRUE(r->text(store::fields::Body).startsWith(notice + QStringLiteral("長長")));
}

// The body's bytes made once for the work file give the record the text would give: the same record bytes and
// the same body shown, with and without the attachment notice, at the field's limit and past it.
TEST(RecordBuilder, BodyBytesMadeOnceGiveTheRecordTheTextGives) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QList<QString> bodies = {
        u"short text"_qs,
        u"  会議の資料を送ります。\r\nよろしくお願いします。  "_qs,
        u"〜 ｶﾀｶﾅ ① attachment"_qs,
        QString(16100, u'株'),                          // 32200 bytes: cut at the limit
        u"x"_qs + QString(16000, u'株'),                 // a double-byte character across the limit
        QString(31999, u'x') + emoji + u"tail"_qs,       // a character of two units at the limit
        QString(31990, u' ') + u"end"_qs,                // mostly spaces, trimmed away
    };
    for (const QString& body : bodies) {
        for (const bool notice : {false, true}) {
            SCOPED_TRACE(body.left(20).toStdString() + (notice ? " with the notice" : ""));
            ExpandedMail mail;
            mail.subject = u"件名"_qs;
            mail.from = u"a@example.jp"_qs;
            mail.date = u"2026/12/13"_qs;
            mail.body = body;
            mail.mentionsAttachment = notice;
            mail.savedFiles = {u"/x/図面.pdf"_qs};
            QString shownFromText, shownFromBytes;
            const auto fromText = buildRecord(mail, nullptr, QString(), nullptr, &shownFromText);
            mail.encodedBody = store::Cp932::encode(body);
            const auto fromBytes = buildRecord(mail, nullptr, QString(), nullptr, &shownFromBytes);
            ASSERT_TRUE(fromText);
            ASSERT_TRUE(fromBytes);
            EXPECT_EQ(fromBytes->bytes(), fromText->bytes());
            EXPECT_EQ(shownFromBytes, shownFromText);
        }
    }
}
