/*
 * Checks how the mail view lists a mailbox and shows a chosen mail, using mails added to the
 * temporary program folder before the form is shown. open() writes a server ini, shows the form
 * and keeps its MailView; clickTab then opens a box. The helpers read the list model's cells, the
 * four boxes showing the current mail, and the per-box counters on the main form. The tests also
 * check what reaches the clipboard, that viewing leaves the mailbox file unchanged, and the
 * message box raised by a click on an empty list.
 */
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "shell/MainForm.h"
#include "ui/RecordListModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

namespace {

class MailViewTest : public FormTest {
protected:
    void open() {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        showForm();
        view = mailView(form.get());
    }
    // Cells are returned as the model holds them, trailing padding included; tests trim them where
    // only the text matters.
    QStringList listRow(int row) const {
        return {view->model()->cell(row, 0), view->model()->cell(row, 1), view->model()->cell(row, 2)};
    }
    // In the order subject, sender, date, body, as the row-click test's expected list shows.
    QStringList shown() const {
        return {field("Text7")->text(), field("Text8")->text(), field("Text9")->text(),
                textEdit(view, "rtfEd")->toPlainText()};
    }
    QLineEdit* field(const char* name) const { return lineEdit(view, QString::fromLatin1(name)); }
    // Looks up an indexed box of the main form; the first test reads box 4's counters at index 3.
    QLineEdit* counter(const char* name, int index) const { return lineEdit(form.get(), indexed(name, index)); }
    QTreeView* list() const { return child<QTreeView>(view, "MailListView"); }
    MailView* view = nullptr;
};

TEST_F(MailViewTest, ABoxOfThreeMailsListsThemAndShowsTheLast) {
    // Three mails go into box 4, which tab 10 opens.
    for (int i = 1; i <= 3; ++i)
        program.addMail(4, QStringLiteral("件名%1").arg(i), QStringLiteral("差出人%1 <s%1@example.jp>").arg(i),
                        QStringLiteral("2026/12/0%1").arg(i), QStringLiteral("本文%1\r\n二行目").arg(i));
    open();
    // Set to 3 before the box opens, so the later check for "0" shows that opening the box resets
    // it.
    counter("Text21", 3)->setText(QStringLiteral("3"));
    clickTab(*form, 10);

    ASSERT_EQ(view->rowCount(), 3);
    // Subject cells keep the spaces that pad the fixed-width field, 95 here.
    EXPECT_EQ(listRow(0)[0], QStringLiteral("件名1") + QString(95, u' '));  // list cells keep the padding
    EXPECT_EQ(listRow(2)[1].trimmed(), QStringLiteral("差出人3 <s3@example.jp>"));
    EXPECT_EQ(listRow(1)[2].trimmed(), QStringLiteral("2026/12/02"));
    EXPECT_EQ(list()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Subject"));
    EXPECT_EQ(list()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("From"));
    EXPECT_EQ(list()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Date"));
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("3"));
    EXPECT_EQ(counter("Text19", 3)->text(), QStringLiteral("3"));
    EXPECT_EQ(counter("Text21", 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("件名3"), QStringLiteral("差出人3 <s3@example.jp>"),
                                    QStringLiteral("2026/12/03"), QStringLiteral("本文3\n二行目")}));
    // Record numbers of the shown rows, 1 to 3, followed by a 0.
    EXPECT_EQ(form->state().RowRecords, (QList<qint16>{1, 2, 3, 0}));
    // The stored body has CRLF line ends; removing CRs compares the clipboard with the body box's
    // plain \n text.
    EXPECT_EQ(QGuiApplication::clipboard()->text().remove(u'\r'), QStringLiteral("本文3\n二行目"));
    EXPECT_EQ(field("Text48")->text(), QString());
    // The subject column is laid out exactly twice as wide as the sender column.
    EXPECT_EQ(list()->columnWidth(0), 2 * list()->columnWidth(1));
}

TEST_F(MailViewTest, ClickingRowTwoShowsRecordTwoAndWritesNothing) {
    for (int i = 1; i <= 3; ++i)
        program.addMail(1, QStringLiteral("s%1").arg(i), QStringLiteral("f%1").arg(i), QStringLiteral("d%1").arg(i),
                        QStringLiteral("  b%1 with spaces  ").arg(i));
    open();
    clickTab(*form, 7);
    // A byte snapshot of mailbox 1, compared after the click to prove that selecting a row writes
    // nothing.
    const QByteArray before = TempProgram::bytes(program.folder().mailboxPath(1));
    clickRow(view, 1);
    // The body's leading and trailing spaces are trimmed both in the body box and on the
    // clipboard.
    EXPECT_EQ(shown(), (QStringList{"s2", "f2", "d2", "b2 with spaces"}));
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("3"));
    EXPECT_EQ(field("Text48")->text(), QStringLiteral("1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b2 with spaces"));
    EXPECT_EQ(TempProgram::bytes(program.folder().mailboxPath(1)), before);
    EXPECT_TRUE(boxes.seen.isEmpty());

    // Away and back: the mark is gone and the view shows the last record again.
    clickTab(*form, 4);
    lineEdit(form.get(), "Text6")->setText(QStringLiteral("残る"));
    lineEdit(form.get(), "Text11")->setText(QStringLiteral("消える"));
    clickTab(*form, 7);
    EXPECT_EQ(field("Text48")->text(), QString());
    EXPECT_EQ(field("Text7")->text(), QStringLiteral("s3"));
    EXPECT_EQ(lineEdit(form.get(), "Text11")->text(), QString());
    EXPECT_EQ(lineEdit(form.get(), "Text6")->text(), QStringLiteral("残る"));
}

TEST_F(MailViewTest, FieldsWithANulShowTheTextBeforeIt) {
    {
        program.addMail(2, QStringLiteral("x"), QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("b"));
        const store::RecordFile box = program.folder().mailbox(2);
        store::Record r = *box.read(1).value();
        QByteArray bytes = r.bytes();
        // Replaces the 10 subject bytes with a NUL inside and 12 bytes at offset 280, within the
        // body, with another NUL inside. The record length stays the same.
        bytes.replace(0, 10, QByteArray("ab\0cd     ", 10));
        bytes.replace(280, 12, QByteArray("  body\0tail ", 12));
        ASSERT_TRUE(box.write(1, store::Record(store::kMailRecord, bytes)).ok());
    }
    open();
    clickTab(*form, 8);
    // Every place that shows a field stops at its first NUL.
    EXPECT_EQ(view->model()->cell(0, 0), QStringLiteral("ab"));
    EXPECT_EQ(field("Text7")->text(), QStringLiteral("ab"));
    EXPECT_EQ(textEdit(view, "rtfEd")->toPlainText(), QStringLiteral("body"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("body"));
}

TEST_F(MailViewTest, AClickOnAnEmptyBoxSaysThereIsNothingToSelect) {
    open();
    clickTab(*form, 9);
    EXPECT_EQ(field("Text29")->text(), QStringLiteral("0"));
    // (20,20) lies in the list's viewport with no row under it, since the box is empty.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("選択するデータがありません。"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
    // The mark is set to 1 even though there was nothing to select.
    EXPECT_EQ(field("Text48")->text(), QStringLiteral("1"));
}

TEST_F(MailViewTest, SentHistoryShowsRecipientAndSendDateAndLeavesTheCounters) {
    program.addSent(QStringLiteral("お見積り"), QStringLiteral("kyaku@example.jp"),
                    QStringLiteral("2026/12/13 9:05:00"), QStringLiteral("よろしくお願いします。"));
    program.addSent(QStringLiteral("再送"), QStringLiteral("other@example.jp"), QStringLiteral("2026/12/13 10:00:00"),
                    QStringLiteral("二通目"));
    open();
    QStringList before;
    // Collects Text19 and Text21 for indices 0 to 9 so opening the sent history can be checked to
    // leave them all unchanged.
    for (int i = 0; i < 10; ++i) before << counter("Text19", i)->text() << counter("Text21", i)->text();
    clickTab(*form, 17);
    // Tab 17, the sent history, is recorded in the state as box 11.
    EXPECT_EQ(form->state().CurrentBox, 11);
    EXPECT_EQ(listRow(0)[1].trimmed(), QStringLiteral("kyaku@example.jp"));
    EXPECT_EQ(listRow(0)[2].trimmed(), QStringLiteral("2026/12/13 9:05:00"));
    EXPECT_EQ(listRow(0)[0], QStringLiteral("お見積り") + QString(292, u' '));  // 300 bytes
    clickRow(view, 0);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("お見積り"), QStringLiteral("kyaku@example.jp"),
                                    QStringLiteral("2026/12/13 9:05:00"), QStringLiteral("よろしくお願いします。")}));
    QStringList after;
    for (int i = 0; i < 10; ++i) after << counter("Text19", i)->text() << counter("Text21", i)->text();
    EXPECT_EQ(after, before);
}

}  // namespace
