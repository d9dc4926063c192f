// The spam keyword screen in the window: typing, "登録", "削除" with its question, the count.
#include "ShellTestSupport.h"

#include "shell/MainForm.h"
#include "store/Cp932.h"
#include "store/Quarantine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Each test starts on tab 5, where the keyword box, the list and the count are.
class SpamTab : public FormTest {
protected:
    void SetUp() override {
        showForm();
        clickTab(*form, 5);
    }
    QLineEdit* keywordBox() { return lineEdit(form.get(), QStringLiteral("Text43")); }
    void type(const QString& text) {
        keywordBox()->clear();
        // insert goes through the box's length limit as typing or pasting does.
        keywordBox()->insert(text);  // as typed or pasted
    }
    void add() { QTest::mouseClick(button(form.get(), QStringLiteral("Command36")), Qt::LeftButton); }
    // The answer is queued before the click, because the question box appears during the click.
    void removeRow(int row, QMessageBox::StandardButton answer) {
        clickListRow(form.get(), QStringLiteral("List7"), row);
        boxes.answer(answer);
        QTest::mouseClick(button(form.get(), QStringLiteral("Command37")), Qt::LeftButton);
    }
    // Rows show keywords with their stored padding, so they are trimmed before comparing.
    QStringList trimmedRows() {
        QStringList out;
        for (const QString& r : rows(form.get(), QStringLiteral("List7"))) out.append(r.trimmed());
        return out;
    }
    QString count() { return lineEdit(form.get(), QStringLiteral("Text44"))->text(); }
};

TEST_F(SpamTab, AddingShowsTheRowAndCountAndEmptiesTheBox) {
    // With the keyword file gone, the first add must create it and still show one row and a count
    // of 1.
    QFile::remove(program.folder().spamKeywords().path());
    type(QStringLiteral("未承諾広告"));
    add();
    EXPECT_EQ(trimmedRows(), QStringList{QStringLiteral("未承諾広告")});
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_TRUE(keywordBox()->text().isEmpty());
    EXPECT_TRUE(boxes.seen.isEmpty());

    type(QStringLiteral("未承諾広告"));  // the same again: two rows
    add();
    EXPECT_EQ(trimmedRows(), (QStringList{QStringLiteral("未承諾広告"), QStringLiteral("未承諾広告")}));
    EXPECT_EQ(count(), QStringLiteral("2"));
}

TEST_F(SpamTab, TheCountShowsEveryDigit) {
    // Keywords added straight through the program, not the screen; one more through the screen
    // makes 122.
    for (int i = 1; i <= 121; ++i) program.addKeyword(QStringLiteral("keyword%1").arg(i));
    type(QStringLiteral("未承諾広告"));
    add();
    EXPECT_EQ(count(), QStringLiteral("122"));
    // Returning to the tab reloads the count, and all three digits still show.
    clickTab(*form, 5);
    EXPECT_EQ(count(), QStringLiteral("122"));
}

TEST_F(SpamTab, SpacesAloneAreRefusedWithTheEmptyEntryMessage) {
    // Empty and spaces-only input both get the empty-entry box, and the box keeps what was typed.
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        boxes.seen.clear();
        type(typed);
        add();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("キーワードが入力されていません。"));
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
        EXPECT_EQ(keywordBox()->text(), typed);  // kept after a refusal
    }
    EXPECT_TRUE(rows(form.get(), QStringLiteral("List7")).isEmpty());
    // Nothing reached the file as well as the list.
    EXPECT_EQ(program.folder().spamKeywords().wholeCount(), 0);
}

TEST_F(SpamTab, TheBoxTakesTwoHundredBytes) {
    // 210 single-byte characters are held to 200.
    type(QString(210, u'k'));
    EXPECT_EQ(keywordBox()->text(), QString(200, u'k'));
    add();
    EXPECT_EQ(rows(form.get(), QStringLiteral("List7")), QStringList{QString(200, u'k')});
    // 101 two-byte characters are held to 100, i.e. 200 bytes: the limit is in CP932 bytes, not
    // characters.
    type(QString(101, QChar(0x5E83)));  // 広: two bytes each
    EXPECT_EQ(keywordBox()->text(), QString(100, QChar(0x5E83)));
    EXPECT_EQ(store::Cp932::encode(keywordBox()->text()).size(), 200);
}

TEST_F(SpamTab, DeletingAsksAndOnlyYesRemovesTheRow) {
    for (const char* k : {"one", "two", "three"}) {
        type(QString::fromLatin1(k));
        add();
    }
    // Answering No asks once and leaves all three rows.
    removeRow(1, QMessageBox::No);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("選択された（行、青色）データを削除します。よろしいですか"));
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(trimmedRows(), (QStringList{"one", "two", "three"}));

    removeRow(1, QMessageBox::Yes);
    EXPECT_EQ(trimmedRows(), (QStringList{"one", "three"}));
    EXPECT_EQ(count(), QStringLiteral("2"));
    // After the refill the two rows map to records 1 and 2, followed by a 0.
    EXPECT_EQ(form->state().RowRecords, (QList<qint16>{1, 2, 0}));

    // Nothing selected after the refill.
    boxes.seen.clear();
    // The refill drops the selection, so deleting at once gets the no-selection message.
    QTest::mouseClick(button(form.get(), QStringLiteral("Command37")), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("データが選択されていません。"));

    // Deleting row 0 twice empties the list and brings the count to 0.
    removeRow(0, QMessageBox::Yes);
    removeRow(0, QMessageBox::Yes);
    EXPECT_TRUE(rows(form.get(), QStringLiteral("List7")).isEmpty());
    EXPECT_EQ(count(), QStringLiteral("0"));
}

TEST_F(SpamTab, ShowsHowManyRemovedMailsTheQuarantineKeeps) {
    // The label is looked up once and read again later, so the same widget is updated in place.
    QLabel* shown = label(form.get(), QStringLiteral("QuarantineCount"));
    EXPECT_TRUE(shown->text().contains(QStringLiteral(": 0 件"))) << shown->text().toStdString();
    const store::Quarantine q(program.folder().quarantineFolder());
    ASSERT_TRUE(q.add("Subject: a\r\n\r\nx", QStringLiteral("k"), QString(), QStringLiteral("a")).ok());
    ASSERT_TRUE(q.add("Subject: b\r\n\r\ny", QStringLiteral("k"), QString(), QStringLiteral("b")).ok());
    // Leaving the tab and coming back refreshes the quarantine count from the two mails just
    // added.
    clickTab(*form, 1);
    clickTab(*form, 5);
    EXPECT_TRUE(shown->text().contains(QStringLiteral(": 2 件"))) << shown->text().toStdString();
}

}  // namespace
