/*
 * Checks SpamFilter::CheckSpam against a keyword file in a temporary program folder, and
 * KeywordMatcher against a plain search. KeywordFile replaces the whole keyword list between
 * calls, so the tests can show that one filter object sees later edits. Each CheckSpam fills the
 * screen's subject, sender, body and keyword boxes, and on a hit selects the match in one box. The
 * matcher test compares both automaton modes with a first-keyword-in-order search over random
 * keywords and texts.
 */
#include "receive/SpamFilter.h"
#include "receive/HeadlessScreen.h"
#include "receive/KeywordMatcher.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

using namespace receive;
using Box = ReceiveScreen::Box;

namespace {

struct KeywordFile {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    // The result of ensureLayout() is ignored; a failure shows up as later assertion failures
    // instead.
    explicit KeywordFile(const QStringList& keywords) {
        (void)folder.ensureLayout();
        set(keywords);
    }
    // The file is removed and rebuilt, so the list is replaced whole. An empty list leaves no
    // records at all.
    void set(const QStringList& keywords) {
        QFile::remove(folder.spamKeywords().path());
        for (const QString& k : keywords) {
            store::Record r(store::kSpamKeyword);
            r.setText(store::fields::Keyword, k);
            (void)folder.spamKeywords().append(r);
        }
    }
};

}  // namespace

TEST(SpamFilter, MatchesAsAPlainCaseSensitiveSubstring) {
    struct Case {
        QStringList keywords;
        QString subject, sender, body;
        bool spam;
        Box box;
        int start, length;
        QString keywordShown;
    } cases[] = {
        {{u"未承諾広告"_qs},
         u"【未承諾広告】セール"_qs,
         u"a@b"_qs,
         u"本文"_qs,
         true,
         Box::Text7,
         1,
         5,
         u"未承諾広告"_qs},
        {{u"abc"_qs}, u"ABC"_qs, u"x"_qs, u"y"_qs, false, Box::Text7, -1, 0, u"abc"_qs},
        {{u"  win  "_qs}, u"you win"_qs, u""_qs, u""_qs, true, Box::Text7, 4, 3, u"win"_qs},  // keyword trimmed
        {{u"loan"_qs}, u"hello"_qs, u"x"_qs, u"cheap loan here"_qs, true, Box::Text47, 6, 4, u"loan"_qs},
        {{u"spam.example"_qs},
         u"hi"_qs,
         u"Bad <bad@spam.example>"_qs,
         u""_qs,
         true,
         Box::Text9,
         9,
         12,
         u"spam.example"_qs},
        {{u"ｶﾀｶﾅ"_qs}, u"カタカナ"_qs, u""_qs, u""_qs, false, Box::Text7, -1, 0, u"ｶﾀｶﾅ"_qs},    // widths differ
        {{u"   "_qs}, u"anything"_qs, u"a@b"_qs, u"text"_qs, false, Box::Text7, -1, 0, u""_qs},  // empty keyword
        // Two keywords that both match: the lower record decides where the selection is.
        {{u"zzz"_qs, u"body"_qs, u"subj"_qs}, u"subj"_qs, u"x"_qs, u"body"_qs, true, Box::Text47, 0, 4, u"body"_qs},
        {{u"x"_qs}, u""_qs, u""_qs, u""_qs, false, Box::Text7, -1, 0, u"x"_qs},
        {{}, u"s"_qs, u"f"_qs, u"b"_qs, false, Box::Text7, -1, 0, u""_qs},
    };
    // Every case gets its own folder, filter and screen, so no keyword or box text carries over.
    for (const auto& c : cases) {
        KeywordFile file(c.keywords);
        SpamFilter filter(file.folder.spamKeywords());
        HeadlessScreen screen;
        const auto r = filter.CheckSpam(screen, c.subject, c.sender, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.spam) << c.subject.toStdString();
        // All three text boxes are filled whether or not the mail is spam.
        EXPECT_EQ(screen.text(Box::Text7), c.subject);
        EXPECT_EQ(screen.text(Box::Text9), c.sender);
        EXPECT_EQ(screen.text(Box::Text47), c.body);
        EXPECT_EQ(screen.text(Box::Text20), c.keywordShown) << c.subject.toStdString();
        if (c.spam) {
            EXPECT_EQ(screen.selection(c.box), qMakePair(c.start, c.length)) << c.subject.toStdString();
        }
    }
}

TEST(SpamFilter, AKeywordAddedBetweenMessagesCountsAtOnce) {
    KeywordFile file({u"first"_qs});
    SpamFilter filter(file.folder.spamKeywords());
    HeadlessScreen screen;
    // The same filter object is reused; only the file changes between the two calls.
    EXPECT_FALSE(*filter.CheckSpam(screen, u"second offer"_qs, u""_qs, u""_qs));
    file.set({u"first"_qs, u"second"_qs});
    EXPECT_TRUE(*filter.CheckSpam(screen, u"second offer"_qs, u""_qs, u""_qs));
}

TEST(SpamFilter, AKeywordChangedInPlaceCountsEvenWhenTheFileLooksSettled) {
    KeywordFile file({u"alpha"_qs});
    SpamFilter filter(file.folder.spamKeywords());
    HeadlessScreen screen;
    QThread::msleep(250);  // older than the file-time margin: the filter now trusts the file's stamp
    EXPECT_FALSE(*filter.CheckSpam(screen, u"beta offer"_qs, u""_qs, u""_qs));
    // The second call runs after the file has settled, so the change below has to be seen against
    // a stamp the filter already holds.
    EXPECT_FALSE(*filter.CheckSpam(screen, u"beta offer"_qs, u""_qs, u""_qs));
    store::Record r(store::kSpamKeyword);
    r.setText(store::fields::Keyword, u"beta"_qs);
    ASSERT_TRUE(file.folder.spamKeywords().write(1, r));  // same length, same place
    EXPECT_TRUE(*filter.CheckSpam(screen, u"beta offer"_qs, u""_qs, u""_qs));
}

// The automaton must find what a naive search in keyword order finds, for any keywords and text.
TEST(KeywordMatcher, AgreesWithTheNaiveSearch) {
    // A fixed seed keeps every round reproducible.
    QRandomGenerator rng(1213);
    const QString alphabet = u"abcあい　 "_qs;
    auto word = [&](int maxLen) {
        QString w;
        const int n = int(rng.bounded(maxLen + 1));
        // Words may be empty, since n can be 0.
        for (int i = 0; i < n; ++i) w += alphabet[int(rng.bounded(alphabet.size()))];
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList keywords;
        const int n = 1 + int(rng.bounded(8));
        for (int i = 0; i < n; ++i) keywords << word(4);
        const QString text = word(40);
        // The expected hit is the first non-empty keyword in list order that occurs anywhere, at
        // its first occurrence, not the earliest position in the text.
        int expectKeyword = -1;
        qsizetype expectStart = 0;
        for (int i = 0; i < keywords.size(); ++i) {
            if (keywords[i].isEmpty()) continue;
            const qsizetype p = text.indexOf(keywords[i]);
            if (p >= 0) {
                expectKeyword = i;
                expectStart = p;
                break;
            }
        }
        // Both ways of moving through the automaton: the full table, and edges with failure links.
        for (const bool dense : {true, false}) {
            // A limit of kDenseLimit forces the full table, and 0 forces failure links; dense()
            // confirms which mode was built.
            const KeywordMatcher m(keywords, dense ? KeywordMatcher::kDenseLimit : 0);
            ASSERT_EQ(m.dense(), dense);
            const KeywordMatcher::Hit hit = m.find(text);
            ASSERT_EQ(hit.keyword, expectKeyword)
                << text.toStdString() << " / " << keywords.join(u'|').toStdString() << " dense " << dense;
            if (expectKeyword >= 0) {
                ASSERT_EQ(hit.start, expectStart) << text.toStdString() << " dense " << dense;
            }
        }
    }
}
