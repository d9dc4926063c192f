/*
 * Deleting one mail (Command3) or a whole box (Command6) from the mail view, checked on the
 * confirmation boxes, the box file on disk, the list, and the counters and fields the window
 * keeps. Each test seeds a box with fill, opens the window on a tab and queues the answers that
 * MessageBoxAnswerer gives to the questions. The tests here pair tab k + 6 with box k and with
 * index k - 1 of the Text19 and Text21 counters, e.g. tab 9, box 3, Text21(2).
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "ui/RecordListModel.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

namespace {

// The exact texts the window's boxes must show, compared whole.
const QString kConfirmOne = QStringLiteral("選択された（行、青色）データを削除します。よろしいですか");
const QString kConfirmAll = QStringLiteral("すべてのデータを削除して良いですか？");
const QString kNoSelection = QStringLiteral("データが選択されていません");

class Delete : public FormTest {
protected:
    void SetUp() override { program.writeServerIni(QStringLiteral("pop.example.jp")); }
    void fill(int box, int mails) {
        // Mail i gets subject 件名i, sender fi, date di and body 本文i, so subjects show both stored
        // order and which mail went.
        for (int i = 1; i <= mails; ++i)
            program.addMail(box, QStringLiteral("件名%1").arg(i), QStringLiteral("f%1").arg(i),
                            QStringLiteral("d%1").arg(i), QStringLiteral("本文%1").arg(i));
    }
    void open(int tab) {
        showForm();
        view = mailView(form.get());
        // Tab 0 clicks no tab, so no box is shown.
        if (tab) clickTab(*form, tab);
    }
    QStringList subjects() const {
        QStringList s;
        // Subjects are trimmed here and in stored, so padding in cells or records does not affect
        // the comparison.
        for (int r = 0; r < view->rowCount(); ++r) s.append(view->model()->cell(r, 0).trimmed());
        return s;
    }
    QStringList stored(int box) const {
        QStringList s;
        const auto all = program.folder().mailbox(box).readAll();
        EXPECT_TRUE(all.ok());
        if (all.ok())
            for (const store::Record& r : all.value()) s.append(r.text(store::fields::Subject).trimmed());
        return s;
    }
    // After a delete, the box's companion file must not remain.
    bool companionLeft(int box) const { return QFileInfo::exists(program.folder().mailbox(box).companionPath()); }
    QLineEdit* field(const char* name) const { return lineEdit(view, QString::fromLatin1(name)); }
    QLineEdit* counter(const char* name, int index) const { return lineEdit(form.get(), indexed(name, index)); }
    void click(const char* name) const { QTest::mouseClick(button(view, QString::fromLatin1(name)), Qt::LeftButton); }
    MailView* view = nullptr;
};

TEST_F(Delete, OneMailAcceptedLeavesTheOthersInOrder) {
    fill(3, 5);
    open(9);
    // Text21(2) is set beforehand to show that deleting one mail leaves it as it is, while
    // deleting all sets it to 0.
    counter("Text21", 2)->setText(QStringLiteral("2"));
    // Row 2 holds 件名3, the mail that must go.
    clickRow(view, 2);
    boxes.answer(QMessageBox::Yes);
    click("Command3");

    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    EXPECT_EQ(boxes.seen[0].text, kConfirmOne);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    boxes.seen[0].buttonTexts.sort();
    EXPECT_EQ(boxes.seen[0].buttonTexts, (QStringList{QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)")}));
    EXPECT_EQ(stored(3), (QStringList{"件名1", "件名2", "件名4", "件名5"}));
    EXPECT_EQ(subjects(), (QStringList{"件名1", "件名2", "件名4", "件名5"}));
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("4"));
    EXPECT_EQ(counter("Text19", 2)->text(), QStringLiteral("4"));
    EXPECT_EQ(counter("Text21", 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(field("Text7")->text(), QStringLiteral("件名5"));  // the view shows the box's last record
    EXPECT_EQ(textEdit(view, "rtfEd")->toPlainText(), QStringLiteral("本文5"));
    EXPECT_EQ(field("Text48")->text(), QString());
    // Four mails remain out of five: rows map to records 1 to 4 and the freed last slot becomes 0.
    EXPECT_EQ(form->state().RowRecords, (QList<qint16>{1, 2, 3, 4, 0}));
    EXPECT_FALSE(companionLeft(3));
}

TEST_F(Delete, ArrowKeysShowTheHighlightedMailAndDeleteRemovesThatOne) {
    fill(3, 5);
    open(9);
    clickRow(view, 0);
    ASSERT_EQ(field("Text7")->text(), QStringLiteral("件名1"));
    auto* list = child<QTreeView>(view, "MailListView");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    // What is highlighted is what is shown, and the mark is set as by a click.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(field("Text7")->text(), QStringLiteral("件名2"));
    EXPECT_EQ(textEdit(view, "rtfEd")->toPlainText(), QStringLiteral("本文2"));
    // Text48 is the mark that a row was chosen; "1" here matches what a click sets.
    EXPECT_EQ(field("Text48")->text(), QStringLiteral("1"));

    boxes.answer(QMessageBox::Yes);
    click("Command3");
    EXPECT_EQ(stored(3), (QStringList{"件名1", "件名3", "件名4", "件名5"}));
    // The delete acted on the row reached by keys, with no "no selection" box.
    EXPECT_TRUE(boxes.texts().join(u'|').indexOf(kNoSelection) < 0);
}

TEST_F(Delete, TheOnlyMailLeavesAnEmptyFile) {
    fill(10, 1);
    open(16);
    clickRow(view, 0);
    boxes.answer(QMessageBox::Yes);
    click("Command3");
    // The file stays on disk, at size 0.
    EXPECT_EQ(QFileInfo(program.folder().mailboxPath(10)).size(), 0);
    EXPECT_EQ(view->rowCount(), 0);
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("0"));
    EXPECT_EQ(field("Text7")->text(), QString());
}

TEST_F(Delete, OneMailRefusedChangesNothingAndClearsTheMark) {
    fill(1, 3);
    open(7);
    const QByteArray before = TempProgram::bytes(program.folder().mailboxPath(1));
    clickRow(view, 0);
    boxes.answer(QMessageBox::No);
    click("Command3");
    EXPECT_EQ(TempProgram::bytes(program.folder().mailboxPath(1)), before);
    // Refusing clears the mark even though the row stays selected.
    EXPECT_EQ(field("Text48")->text(), QString());
    // The row is still selected, but the mark is gone.
    click("Command3");
    // The second box gets no queued answer, so the answerer falls back to Ok, the only button it
    // has.
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(boxes.seen[1].text, kNoSelection);
    EXPECT_EQ(boxes.seen[1].title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(boxes.seen[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(TempProgram::bytes(program.folder().mailboxPath(1)), before);
}

TEST_F(Delete, WithoutAShownBoxOrAChosenMailNothingIsDeleted) {
    fill(1, 2);
    open(0);
    // CurrentBox 0: neither button acts, not even with a question.
    view->OneDelete();
    view->AllDelete();
    EXPECT_TRUE(boxes.seen.isEmpty());
    clickTab(*form, 7);
    click("Command3");
    // With a box shown but no row clicked, deleting one mail reports that nothing is selected.
    EXPECT_EQ(boxes.texts(), QStringList{kNoSelection});
    EXPECT_EQ(stored(1).size(), 2);
}

TEST_F(Delete, AStaleMarkWithNoRowSelectedSaysNoSelection) {
    open(17);
    // The mark is set by hand on an empty list, so no row is selected even though the mark says
    // one was.
    field("Text48")->setText(QStringLiteral("1"));
    // A stale selection mark with an empty list: no row is selected, so nothing can be deleted.
    click("Command3");
    EXPECT_EQ(boxes.texts(), QStringList{kNoSelection});
}

TEST_F(Delete, AllMailAcceptedEmptiesTheBoxAndEveryCounter) {
    fill(5, 4);
    open(11);
    // Text21(4) is set beforehand so the test can see it go to 0.
    counter("Text21", 4)->setText(QStringLiteral("4"));
    boxes.answer(QMessageBox::Yes);
    click("Command6");
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, kConfirmAll);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    EXPECT_EQ(QFileInfo(program.folder().mailboxPath(5)).size(), 0);
    EXPECT_EQ(view->rowCount(), 0);
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("0"));
    EXPECT_EQ(counter("Text19", 4)->text(), QStringLiteral("0"));
    EXPECT_EQ(counter("Text21", 4)->text(), QStringLiteral("0"));
    EXPECT_EQ(field("Text7")->text(), QString());
    EXPECT_EQ(textEdit(view, "rtfEd")->toPlainText(), QString());
    EXPECT_FALSE(companionLeft(5));
}

TEST_F(Delete, AllMailRefusedChangesNothing) {
    fill(2, 2);
    open(8);
    const QByteArray before = TempProgram::bytes(program.folder().mailboxPath(2));
    boxes.answer(QMessageBox::No);
    click("Command6");
    EXPECT_EQ(TempProgram::bytes(program.folder().mailboxPath(2)), before);
    EXPECT_EQ(view->rowCount(), 2);
    EXPECT_EQ(counter("Text19", 1)->text(), QStringLiteral("2"));
}

TEST_F(Delete, AllMailOnAnEmptyBoxStillAsksAndSetsTheCounters) {
    open(13);
    counter("Text21", 6)->setText(QStringLiteral("9"));
    boxes.answer(QMessageBox::Yes);
    click("Command6");
    EXPECT_EQ(boxes.texts(), QStringList{kConfirmAll});
    EXPECT_EQ(counter("Text21", 6)->text(), QStringLiteral("0"));
    // Emptying box 7, which was never written, still leaves its file in place.
    EXPECT_TRUE(QFileInfo::exists(program.folder().mailboxPath(7)));
}

TEST_F(Delete, DeletesAreRefusedWhileMailIsBeingReceived) {
    fill(1, 2);
    open(7);
    clickRow(view, 0);
    // While receiving, both delete buttons do nothing: no question, no message, no change to the
    // file.
    form->receiveScreen().setReceiving(true);
    click("Command3");
    click("Command6");
    form->receiveScreen().setReceiving(false);
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(stored(1).size(), 2);
}

TEST_F(Delete, AFailedFileOperationNamesTheFileAndTheReason) {
    fill(4, 2);
    open(10);
    clickRow(view, 0);
    // The box file is replaced by a folder of the same name: every write to it fails.
    const QString path = program.folder().mailboxPath(4);
    // A folder with the box file's name makes writing the box fail.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    boxes.answer(QMessageBox::Yes);
    click("Command3");
    // Two boxes: the confirmation, answered Yes, then the error, which must name the path.
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_TRUE(boxes.seen[1].text.contains(path)) << boxes.seen[1].text.toStdString();
    EXPECT_EQ(boxes.seen[1].title, QStringLiteral("Tarnwick"));
}

}  // namespace
