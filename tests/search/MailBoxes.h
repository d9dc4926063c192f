#pragma once
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/TempFolder.h"

#include <QString>

#include <gtest/gtest.h>

// Records written as the program writes them, for search fixtures.
inline int addMail(const store::ProgramFolder& folder, int mailbox, const QString& subject, const QString& from,
                   const QString& date, const QString& body) {
    store::Record r(store::kMailRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::From, from);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    auto n = folder.mailbox(mailbox).append(r);
    EXPECT_TRUE(n.ok()) << (n ? "" : qPrintable(n.error().message()));
    return n ? *n : 0;
}

inline int addSent(const store::ProgramFolder& folder, const QString& subject, const QString& to, const QString& date,
                   const QString& body) {
    store::Record r(store::kSentRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::To, to);
    r.setText(store::fields::Date, date);
    r.setText(store::fields::Body, body);
    auto n = folder.sentHistory().append(r);
    EXPECT_TRUE(n.ok()) << (n ? "" : qPrintable(n.error().message()));
    return n ? *n : 0;
}

// The folder every search test starts from: mailboxes 3, 5 and 10 and the sent history, with the folding cases
// (full-width letters and digits, half-width katakana, ① and ㈱), terms across subject, sender and body, dates of
// each kind (an RFC 5322 date with a comment, the sent history's clock text, one that is no date) and voiced
// marks that compose with the character before them.
struct SearchFolder {
    TempProgramFolder tmp;
    const store::ProgramFolder& folder = tmp.folder;
    SearchFolder() {
        addMail(folder, 3, QStringLiteral("御見積書のご送付"), QStringLiteral("山田太郎 <yamada@example.jp>"),
                QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"),
                QStringLiteral("ＡＢＣ商事の件です。\r\nカタカナ ①番 ㈱テスト 価格１２３円"));
        addMail(folder, 3, QStringLiteral("Meeting notes"), QStringLiteral("bob@example.com"),
                QStringLiteral("Tue, 15 Dec 2026 10:00:00 +0000"), QStringLiteral("abc ﾃｽﾄ 見"));
        addMail(folder, 3, QStringLiteral("打合せ"), QStringLiteral("佐藤 <sato@example.jp>"),
                QStringLiteral("Sun, 13 Dec 2026 08:00:00 +0900 (JST)"), QStringLiteral("本文に見積の話"));
        addMail(folder, 10, QStringLiteral("その他のお知らせ"), QStringLiteral("info@example.org"),
                QStringLiteral("昨日"), QStringLiteral("山田さんへ"));
        addSent(folder, QStringLiteral("Re: 御見積書"), QStringLiteral("yamada@example.jp"),
                QStringLiteral("2026/12/16 9:30:00"), QStringLiteral("ありがとうございます"));
        // A mark after a character composes with it: "アイカﾞ" folds to "アイガ", so "アイカ" is not in it, though
        // its pairs are (the index offers the mail, its bytes hold "アイカ").
        addMail(folder, 5, QStringLiteral("濁点"), QStringLiteral("mark@example.jp"),
                QStringLiteral("Thu, 10 Dec 2026 10:00:00 +0900"), QStringLiteral("アイカﾞ イカ ｶﾞｷﾞ えー ﾐｽｷﾞ ｽｷ ﾐｽﾃﾘｰ"));
    }
};
