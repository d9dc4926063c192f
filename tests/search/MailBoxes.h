#pragma once
#include "search/BoxText.h"
#include "search/Folding.h"
#include "search/SearchIndex.h"
#include "search/SearchService.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"
#include "store/TempFolder.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Hits as one text: box, number and the list's texts, a line each.
inline QString where(const std::vector<search::Hit>& hits) {
    QStringList out;
    for (const auto& h : hits) out << QStringLiteral("%1#%2 %3|%4|%5").arg(h.box).arg(h.n).arg(h.subject(), h.from(), h.date());
    return out.join(u'\n');
}

// The plain answer: every box read, every live record compared.
inline QString oracle(const store::ProgramFolder& folder, const QStringList& terms) {
    std::vector<search::RankedHit> all;
    const QStringList folded = search::foldTerms(terms);
    for (const search::Box& box : search::allBoxes()) {
        auto hits = search::scanBox(folder.dataFile(box.name), box, folded);
        EXPECT_TRUE(hits.ok());
        if (hits) all.insert(all.end(), hits->begin(), hits->end());
    }
    return where(search::newestFirst(std::move(all)));
}

// prepare(), its progress checked to end at its total.
inline bool prepared(search::SearchService& s) {
    qint64 lastDone = -1, lastTotal = -1;
    const bool ok = s.prepare([&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
    });
    EXPECT_EQ(lastDone, lastTotal);  // the progress ends at its total
    return ok;
}

// Whether the index describes mailbox k as it is now.
inline bool indexMatches(const store::ProgramFolder& folder, int k) {
    auto index = search::SearchIndex::open(folder.dataFile(search::SearchIndex::fileName()), false);
    struct stat st {};
    return index && ::stat(QFile::encodeName(folder.mailboxPath(k)).constData(), &st) == 0 &&
           search::SearchIndex::matches(index->state(k - 1), st, folder.dataFolder());
}

// Queries every index test compares with the plain answer: the folding cases, one and two characters, terms of
// three or more (checked against their records), a character that folds to several ("㈱", "①") found through
// what it folds to, marks that compose with the character before them.
inline constexpr const char* kIndexQueries[] = {
    "見積", "見", "積", "書", "山田", "田", "abc", "ＡＢＣ", "ｶﾀｶﾅ", "カタカナ", "123", "1番", "(株)", "㈱",
    "見積 山田", "見積　打合せ", "御見積書", "見積書の", "ご送付", "yamada@example.jp", "送付山田", "存在しない",
    "テスト", "ﾃｽﾄ", "e", "価格１２３円", "x", "新着", "その他", "ありがとう", "株)", "(株)テスト", "①番",
    "meeting", "NOTES", "Meeting Notes", "ｍｅｅｔｉｎｇ", "アイカ", "アイガ", "ｱｲｶﾞ", "ｶﾞｷﾞ", "ガギ", "イカ", "えー", "ミスキ", "ミスギ", "ﾐｽﾃﾘ", "ミステリー",
};

// The search folder with this process's writes keeping the index current.
struct IndexedFolder : SearchFolder {
    IndexedFolder() { search::keepIndexCurrent(); }
    void expectAllAsOracle(search::SearchService& s, const char* when) {
        for (const char* q : kIndexQueries) {
            const QStringList terms = search::splitTerms(QString::fromUtf8(q));
            EXPECT_EQ(where(s.find(terms)).toStdString(), oracle(folder, terms).toStdString())
                << when << ": " << q;
        }
    }
};
