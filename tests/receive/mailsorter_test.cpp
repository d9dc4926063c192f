/*
 * Tests MailSorter against a HeadlessScreen that holds the sort addresses, the new-mail counters
 * and the text boxes a receive run reads and writes. chooseMailbox only reads the screen's sort
 * slots. SortAndStore uses that choice, appends the record to the chosen mailbox of the program
 * folder, raises that box's counter and updates the screen's text boxes. Each test builds a fresh
 * SortSetup, so no state passes between tests. The local built() helper makes records through
 * buildRecord, the same way a run does.
 */
#include "receive/MailSorter.h"
#include "receive/HeadlessScreen.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace receive;
using Box = ReceiveScreen::Box;

namespace {
// Members are built in declaration order, so folder gets the path of an existing dir and sorter
// gets a constructed folder; ensureLayout runs only after all members exist.
struct SortSetup {
    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    HeadlessScreen screen;
    MailSorter sorter{folder};
    SortSetup() { (void)folder.ensureLayout(); }
};
}  // namespace

// Matching is a plain string compare: no case folding, no trimming, no address extraction, and
// mailbox 10 takes every sender that no slot matches.
TEST(MailSorter, ChoosesTheFirstSlotThatEqualsTheSenderExactly) {
    SortSetup s;
    s.screen.setSortAddress(2, u"taro@example.jp"_qs);
    s.screen.setSortAddress(3, u"Hanako <hanako@example.jp>"_qs);
    s.screen.setSortAddress(5, u"Hanako <hanako@example.jp>"_qs);
    struct Case {
        QString sender;
        int mailbox;
    } cases[] = {
        {u"taro@example.jp"_qs, 2},
        {u"Taro <taro@example.jp>"_qs, 10},     // a bare address does not match name and angle brackets
        {u"Hanako <hanako@example.jp>"_qs, 3},  // the same address in slots 3 and 5: slot 3
        {u"TARO@example.jp"_qs, 10},
        {u" taro@example.jp"_qs, 10},
        {u""_qs, 10},  // an empty sender never matches, not even the empty slots 1, 4, 6...
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailSorter::chooseMailbox(s.screen, c.sender), c.mailbox) << c.sender.toStdString();
}

namespace {
// The record the run builds for a mail, from its texts and its raw body as fetched.
store::Record built(const QString& subject, const QString& from, const QString& body, const QString& rawBody) {
    // The date is fixed because these tests never read it back; only the raw body decides whether
    // the attachment notice is added.
    ExpandedMail mail;
    mail.subject = subject;
    mail.date = u"date"_qs;
    mail.from = from;
    mail.body = body;
    mail.mentionsAttachment = mentionsAttachment(rawBody);
    return buildRecord(mail, nullptr, QString(), nullptr).value();
}
}  // namespace

TEST(MailSorter, StoresTheBuiltRecordRaisesTheCounterAndShowsTheMail) {
    SortSetup s;
    // Each of the nine slots gets a different address, so "slot1@x" can match slot 1 only.
    for (int slot = 1; slot <= 9; ++slot) s.screen.setSortAddress(slot, u"slot%1@x"_qs.arg(slot));
    // The counter is text: "4" is read as a number, raised by one and written back as "5".
    s.screen.setNewCounter(1, u"4"_qs);
    // Filled beforehand so the test can see that storing empties it.
    s.screen.setText(Box::Text28, u"Content-Disposition: attachment; filename=a.txt"_qs);
    // The raw body carries an attachment Content-Disposition, so the stored body gets
    // kAttachmentNotice.
    auto r = s.sorter.SortAndStore(s.screen, {u"  件名  "_qs, u"slot1@x"_qs, u"date"_qs, u"本文"_qs},
                                   built(u"  件名  "_qs, u"slot1@x"_qs, u"本文"_qs,
                                         u"Content-Disposition: attachment; filename=a.txt"_qs));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mailbox, 1);
    EXPECT_EQ(r->record, 1);
    EXPECT_EQ(s.screen.newCounter(1), u"5"_qs);
    EXPECT_EQ(s.screen.text(Box::Text8), u"slot1@x"_qs);
    EXPECT_TRUE(s.screen.text(Box::Text28).isEmpty());

    s.screen.setNewCounter(10, u"abc"_qs);  // a counter that is not a number counts as 0
    r = s.sorter.SortAndStore(s.screen, {u"two"_qs, u"nobody@x"_qs, u"d2"_qs, u"plain"_qs},
                              built(u"two"_qs, u"nobody@x"_qs, u"plain"_qs, u"Attachment with a capital A"_qs));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mailbox, 10);
    // The counter "abc" counts as 0 and becomes "1".
    EXPECT_EQ(s.screen.newCounter(10), u"1"_qs);

    const auto box1 = s.folder.mailbox(1).readAll();
    ASSERT_EQ(box1->size(), 1);
    EXPECT_EQ(box1->at(0).text(store::fields::Subject).trimmed(), u"件名"_qs);
    EXPECT_TRUE(box1->at(0).rawText(store::fields::Subject).startsWith(u"件名 "_qs));  // leading spaces are gone
    EXPECT_EQ(box1->at(0).text(store::fields::From).trimmed(), u"slot1@x"_qs);
    EXPECT_EQ(box1->at(0).text(store::fields::Body).trimmed(), u"本文\r\n"_qs + kAttachmentNotice);
    EXPECT_EQ(s.folder.mailbox(10).readAll()->at(0).text(store::fields::Body).trimmed(), u"plain"_qs);
    EXPECT_TRUE(s.sorter.syncTouched());
}

// A directory at the box file's path makes the append fail; the error names that path and the
// counter goes back to "2".
TEST(MailSorter, AFailedStoreReportsTheFileAndPutsTheCounterBack) {
    SortSetup s;
    s.screen.setNewCounter(10, u"2"_qs);
    ASSERT_TRUE(QDir().mkpath(s.folder.mailboxPath(10)));  // a folder where the box file should be
    const auto r = s.sorter.SortAndStore(s.screen, {u"s"_qs, u"x@y"_qs, u"d"_qs, u"b"_qs},
                                         built(u"s"_qs, u"x@y"_qs, u"b"_qs, QString()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, s.folder.mailboxPath(10));
    EXPECT_EQ(s.screen.newCounter(10), u"2"_qs);
}
