// The search read straight from the boxes, checked against answers worked out by hand.
#include "MailBoxes.h"
#include "search/SearchService.h"
#include "store/TempFolder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace store;

namespace {

using ScanFixture = SearchFolder;

// Joins the hits as "box#n" with single spaces, in the order find returned them; no hits gives an
// empty string, which is what an expected "" in the cases below stands for.
QString scanWhere(const std::vector<search::Hit>& hits) {
    QStringList out;
    for (const auto& h : hits) out << QStringLiteral("%1#%2").arg(h.box).arg(h.n);
    return out.join(u' ');
}

// The typed text goes through splitTerms first, so spaces, full-width spaces and line breaks in it
// separate terms; with `boxes` left empty, the cases below get hits from several boxes (vbmdata3,
// vbmdata10, vbmdata30).
QString find(search::SearchService& s, const QString& typed, const QStringList& boxes = {}) {
    return scanWhere(s.find(search::splitTerms(typed), boxes));
}

// Each case is a string as typed and the hits expected from the whole folder; "見" finds four
// records and "見積" three, so the two-character case shows that substrings are matched.
TEST(PlainScan, FoldingSubstringsAndTermsAsAJapaneseUserTypesThem) {
    ScanFixture f;
    auto s = search::openSearch(f.folder);
    const struct {
        const char* typed;
        const char* expected;  // newest first
    } cases[] = {
        {"見積", "vbmdata30.data#1 vbmdata3.data#1 vbmdata3.data#3"},  // 「見積」 finds 「御見積書」
        {"abc", "vbmdata3.data#2 vbmdata3.data#1"},                     // ＡＢＣ = abc
        {"ABC", "vbmdata3.data#2 vbmdata3.data#1"},
        {"ＡＢＣ", "vbmdata3.data#2 vbmdata3.data#1"},
        {"ｶﾀｶﾅ", "vbmdata3.data#1"},                                     // ｶﾀｶﾅ = カタカナ
        {"テスト", "vbmdata3.data#2 vbmdata3.data#1"},                   // ﾃｽﾄ in one, テスト in the other
        {"123", "vbmdata3.data#1"},                                      // １２３ = 123
        {"1番", "vbmdata3.data#1"},                                      // ① = 1
        {"(株)", "vbmdata3.data#1"},                                     // ㈱ = (株)
        {"見", "vbmdata30.data#1 vbmdata3.data#2 vbmdata3.data#1 vbmdata3.data#3"},  // one character
        {"山田", "vbmdata3.data#1 vbmdata10.data#1"},  // two characters; an unreadable date goes last
        {"見積 山田", "vbmdata3.data#1"},              // every term: subject and sender
        {"見積　打合せ", "vbmdata3.data#3"},           // full-width space; body and subject
        {"YAMADA@example.jp", "vbmdata30.data#1 vbmdata3.data#1"},  // the sent history's addressee
        {"送付山田", ""},                              // no term runs from one field into the next
        {"存在しない", ""},
        {"件です。\r\nカタカナ", "vbmdata3.data#1"},    // typed with a line break: split into terms
        {"", ""},
        {"　 ", ""},
    };
    // The typed string is printed with a failure so that the case which broke can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(find(*s, QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected)) << c.typed;
}

TEST(PlainScan, HitsCarryTheListFieldsAndBoxesLimitTheSearch) {
    ScanFixture f;
    auto s = search::openSearch(f.folder);
    // The box is named in upper case here, yet hits from "vbmdata3.data" are expected, so box
    // names are compared without regard to case.
    const auto hits = s->find({QStringLiteral("見積")}, {QStringLiteral("VBMDATA3.DATA")});
    ASSERT_EQ(scanWhere(hits), QStringLiteral("vbmdata3.data#1 vbmdata3.data#3"));
    EXPECT_EQ(hits[0].mailbox, 3);
    EXPECT_EQ(hits[0].subject(), QStringLiteral("御見積書のご送付"));
    EXPECT_EQ(hits[0].from(), QStringLiteral("山田太郎 <yamada@example.jp>"));
    EXPECT_EQ(hits[0].date(), QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
    const auto sent = s->find({QStringLiteral("見積")}, {QStringLiteral("vbmdata30.data")});
    ASSERT_EQ(sent.size(), 1u);
    // A sent-history hit has mailbox 0; its from() is the addressee, and its date has a format
    // other than a mailbox's mail.
    EXPECT_EQ(sent[0].mailbox, 0);
    EXPECT_EQ(sent[0].from(), QStringLiteral("yamada@example.jp"));
    EXPECT_EQ(sent[0].date(), QStringLiteral("2026/12/16 9:30:00"));
    // A name that is no box of the search finds nothing rather than everything.
    EXPECT_TRUE(s->find({QStringLiteral("見積")}, {QStringLiteral("vbmdata20.data")}).empty());
}

TEST(PlainScan, MailBeingDeletedOrCompactedAwayIsNeverFound) {
    ScanFixture f;
    auto s = search::openSearch(f.folder);
    // Before the mark, "abc" finds #2 then #1; after it, only #1, although record 2 is still in
    // the file.
    ASSERT_TRUE(f.folder.mailbox(3).markDeleted(2).ok());
    EXPECT_EQ(find(*s, QStringLiteral("abc")), QStringLiteral("vbmdata3.data#1"));
    // Compaction takes record 2 out, so the old record 3 ("打合せ") becomes #2, as the last check
    // expects.
    ASSERT_TRUE(f.folder.mailbox(3).CompactFile().ok());
    EXPECT_EQ(find(*s, QStringLiteral("abc")), QStringLiteral("vbmdata3.data#1"));
    EXPECT_EQ(find(*s, QStringLiteral("打合せ")), QStringLiteral("vbmdata3.data#2"));  // renumbered
}

// Exit code 0 means hits were printed, 1 means none, and 2 means the command line was not usable;
// stdout holds one JSON object per hit.
TEST(SearchCommand, PrintsOneJsonLineAHitWithExitCodes) {
    ScanFixture f;
    const QString root = f.folder.root();
    ToolRun r = runTool({QStringLiteral("search"), QStringLiteral("見積"), QStringLiteral("山田")}, root);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("box")).toString(), QStringLiteral("vbmdata3.data"));
    EXPECT_EQ(o.value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("Subject")).toString(), QStringLiteral("御見積書のご送付"));
    EXPECT_EQ(o.value(QStringLiteral("From")).toString(), QStringLiteral("山田太郎 <yamada@example.jp>"));
    EXPECT_EQ(o.value(QStringLiteral("Date")).toString(), QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
    // Parsing into a QJsonObject loses key order, so the raw line is checked as well, for box,
    // then n, then Subject first.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"box\":\"vbmdata3.data\",\"n\":1,\"Subject\"")));

    r = runTool({QStringLiteral("search"), QStringLiteral("--box"), QStringLiteral("vbmdata30.data"),
                 QStringLiteral("見積")},
                root);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.count(u'\n'), 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"box\":\"vbmdata30.data\""))) << r.out.toStdString();

    // No hit gives exit code 1 and prints nothing, so a caller can tell "nothing found" from an
    // error.
    r = runTool({QStringLiteral("search"), QStringLiteral("存在しない")}, root);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty());

    // These are, in order: no term, a term of only a full-width space, --box without a name, a box
    // that is not one of the search's boxes, and an unknown option; each exits 2 with nothing on
    // stdout.
    const QStringList usage[] = {{QStringLiteral("search")},
                                 {QStringLiteral("search"), QStringLiteral("　")},
                                 {QStringLiteral("search"), QStringLiteral("--box")},
                                 {QStringLiteral("search"), QStringLiteral("--box"), QStringLiteral("vbmdata50.data"),
                                  QStringLiteral("見積")},
                                 {QStringLiteral("search"), QStringLiteral("--color"), QStringLiteral("見積")}};
    for (const QStringList& args : usage) {
        r = runTool(args, root);
        EXPECT_EQ(r.code, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // After "--" a term may start with dashes.
    r = runTool({QStringLiteral("search"), QStringLiteral("--"), QStringLiteral("--color")}, root);
    // "--color" is read as a term here, not an option: it finds nothing, so the code is 1, not 2.
    EXPECT_EQ(r.code, 1);
}

}  // namespace
