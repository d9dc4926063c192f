// The registry card on the main screen: pressing rows, storing, clearing, the remarks and their limit.
#include "ShellTestSupport.h"

#include "receive/ReceiveScreen.h"
#include "shell/MainForm.h"
#include "store/Cp932.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kOther = QStringLiteral("その他は変更出来ません。特にメールアドレスを入力してはいけません。");
const QString kQuestion = QStringLiteral(
    "変更した内容をタブに反映するためには、一度終了する必要があります。\r\n\r\n"
    "更に変更作業を続けますか？ 「はい」、で続行、「いいえ」をクリックすると終了します。");

class Card : public FormTest {
protected:
    // Records 1 to 10 each get a name and an address before the form shows, so the list has ten
    // filled rows.
    void SetUp() override {
        for (int k = 1; k <= 10; ++k)
            program.setRegistry(k, QStringLiteral("名前%1").arg(k), QStringLiteral("a%1@example.jp").arg(k));
        showForm();
    }
    // Presses a list row by its index from 0, so press(k - 1) chooses record k. The rect check
    // fails the test if the row has no place on screen.
    void press(int row) {
        auto* list = child<QListView>(form.get(), QStringLiteral("List2"));
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QLineEdit* box(const char* name) { return lineEdit(form.get(), QString::fromLatin1(name)); }
    QPlainTextEdit* memo() { return plainText(form.get(), QStringLiteral("txtMemo")); }
    // Sends the enter event that a pointer arriving at point 2,2 of the widget would send.
    static void hover(QWidget* w) {
        QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    }
    // Record numbers start at 1, one more than the row index pressed.
    store::Record record(int k) { return *program.folder().registry().read(k).value(); }
};

TEST_F(Card, PressingARowFillsTheCardAndRowTenSaysItCannotChange) {
    store::Record r = record(4);
    // Record 4's person name is padded with half-width spaces and its memo uses // between lines.
    // The card shows the name trimmed and turns // into a line break.
    r.setText(store::fields::PersonName, QStringLiteral("  山田  "));
    r.setText(store::fields::Memo, QStringLiteral("一行目//二行目"));
    ASSERT_TRUE(program.folder().registry().write(4, r).ok());

    press(3);
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(box("Text38")->text(), QStringLiteral("名前4"));
    EXPECT_EQ(box("Text16")->text(), QStringLiteral("a4@example.jp"));
    EXPECT_EQ(lineEdit(form.get(), indexed("Text57", 1))->text(), QStringLiteral("山田"));
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("一行目\n二行目"));

    // Row 9 is record 10. Pressing it shows kOther once, still loads the card and leaves the memo
    // empty.
    press(9);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, kOther);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
    EXPECT_EQ(box("Text38")->text(), QStringLiteral("名前10"));  // still loaded
    EXPECT_TRUE(memo()->toPlainText().isEmpty());
}

TEST_F(Card, StoringRowThreeChangesOnlyRecordThreeAndTheListButNotTheTabs) {
    // A byte copy of the whole file before storing, compared below record by record.
    const QByteArray before = TempProgram::bytes(program.folder().registry().path());
    press(2);
    box("Text38")->setText(QStringLiteral("新しい名前"));
    box("Text16")->setText(QStringLiteral("new@example.jp"));
    memo()->setPlainText(QStringLiteral("上\n下"));
    // Yes answers the question after storing, so the program keeps running and programEnded is not
    // sent.
    boxes.answer(QMessageBox::Yes);
    QSignalSpy ended(form.get(), &MainForm::programEnded);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);

    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, kQuestion);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ended.count(), 0);

    const QByteArray after = TempProgram::bytes(program.folder().registry().path());
    ASSERT_EQ(after.size(), before.size());
    const int len = store::kSorterEntry.length;
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(after.mid((k - 1) * len, len) == before.mid((k - 1) * len, len), k != 3) << "record " << k;
    EXPECT_TRUE(record(3).text(store::fields::Memo).startsWith(QStringLiteral("上//下")));
    EXPECT_EQ(rows(form.get(), QStringLiteral("List2")).value(2).trimmed(), QStringLiteral("新しい名前"));
    // After storing, no row is selected, while the card keeps its text.
    EXPECT_EQ(currentRow(form.get(), "List2"), -1);
    EXPECT_EQ(box("Text38")->text(), QStringLiteral("新しい名前"));  // the card keeps its contents
    // Record 3's sorting address and tab caption wait for the next start; record 9's box is read again.
    EXPECT_EQ(form->receiveScreen().sortAddress(3), QStringLiteral("a3@example.jp"));
    EXPECT_EQ(form->receiveScreen().sortAddress(9), QStringLiteral("a9@example.jp"));
}

TEST_F(Card, StoringRecordNineSortsByItsNewAddressAtOnce) {
    press(8);
    // The spaces around the address are taken off for sorting and for the Text39 box, but the
    // record keeps them.
    box("Text16")->setText(QStringLiteral("  nine@example.jp  "));
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);
    EXPECT_EQ(form->receiveScreen().sortAddress(9), QStringLiteral("nine@example.jp"));
    EXPECT_EQ(child<QLineEdit>(form.get(), QStringLiteral("Text39"))->text(), QStringLiteral("nine@example.jp"));
    // Stored as typed.
    EXPECT_TRUE(record(9).text(store::fields::Address).startsWith(QStringLiteral("  nine@example.jp  ")));
}

TEST_F(Card, WarningsForAnEmptyAddressAndNameStillWrite) {
    press(1);
    QTest::mouseClick(button(form.get(), "Command26"), Qt::LeftButton);  // クリア
    EXPECT_TRUE(box("Text38")->text().isEmpty());
    EXPECT_TRUE(box("Text16")->text().isEmpty());
    EXPECT_TRUE(lineEdit(form.get(), indexed("Text57", 9))->text().isEmpty());
    EXPECT_TRUE(memo()->toPlainText().isEmpty());
    EXPECT_EQ(record(2).text(store::fields::Name).trimmed(), QStringLiteral("名前2"));  // clearing writes nothing

    // Answers are queued in the order the boxes come: Ok for the missing address, Ok for the
    // missing name, then Yes to the question. The warnings do not stop the write.
    boxes.answer(QMessageBox::Ok);
    boxes.answer(QMessageBox::Ok);
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("メールアドレスが入力されていません。"),
                                          QStringLiteral("名称が入力されていません。"), kQuestion}));
    EXPECT_TRUE(record(2).text(store::fields::Name).trimmed().isEmpty());
    EXPECT_TRUE(record(2).text(store::fields::Address).trimmed().isEmpty());
}

TEST_F(Card, StoringWithNoRowSelectedWarnsAndWritesNothing) {
    press(0);
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);  // afterwards no row is selected
    boxes.seen.clear();
    const QByteArray before = TempProgram::bytes(program.folder().registry().path());
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1);
    // The second store has nothing chosen: it shows one warning, leaves the file unchanged byte
    // for byte, and moves focus to the list.
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("データが選択されていません"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(TempProgram::bytes(program.folder().registry().path()), before);
    EXPECT_EQ(form->focusWidget(), child<QListView>(form.get(), QStringLiteral("List2")));
}

TEST_F(Card, AnsweringNoEndsTheLibraryAndTheProgramWithTheRecordWritten) {
    // Row 4 is record 5.
    press(4);
    box("Text38")->setText(QStringLiteral("最後"));
    boxes.answer(QMessageBox::No);
    QSignalSpy ended(form.get(), &MainForm::programEnded);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);
    // Answering No ends the program: programEnded is sent once, the mail library is ended once,
    // the form is hidden, and record 5 is already written.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(mail.ends, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(record(5).text(store::fields::Name).trimmed(), QStringLiteral("最後"));
}

TEST_F(Card, RemarksKeepAtMostFiveHundredBytes) {
    QPlainTextEdit* m = memo();
    m->setFocus();
    m->setPlainText(QString(240, QChar(0x3042)) + QStringLiteral("\n"));  // 481 bytes
    m->moveCursor(QTextCursor::End);
    // 240 two-byte characters plus one byte for the line break make 481, so only 19 of the 30
    // typed letters fit, reaching exactly 500.
    QTest::keyClicks(m, QString(30, u'x'));
    EXPECT_EQ(store::Cp932::encode(m->toPlainText()).size(), 500);
    EXPECT_EQ(m->toPlainText(), QString(240, QChar(0x3042)) + QStringLiteral("\n") + QString(19, u'x'));
    // Pasted text is cut the same way, never inside a double-byte character.
    m->setPlainText(QString(300, QChar(0x3042)));
    EXPECT_EQ(m->toPlainText(), QString(250, QChar(0x3042)));

    // A memo of two lines round-trips through the record as one "//".
    press(6);
    m->setPlainText(QStringLiteral("一\n二"));
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), "Command24"), Qt::LeftButton);
    QTest::mouseClick(button(form.get(), "Command26"), Qt::LeftButton);
    EXPECT_TRUE(m->toPlainText().isEmpty());
    press(6);
    EXPECT_EQ(m->toPlainText(), QStringLiteral("一\n二"));
}

TEST_F(Card, HelpForClearAndTheLimitLabelGoingBlank) {
    // The help line, the clear button and the labels are looked up inside Frame5.
    QWidget* s = child<QWidget>(form.get(), QStringLiteral("Frame5"));
    QPlainTextEdit* help = plainText(s, QStringLiteral("Text45"));
    QPushButton* clear = button(s, QStringLiteral("Command26"));
    hover(clear);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->toPlainText(), QStringLiteral("自動仕分けの設定を行う際、全ての項目を空白にします。"));

    QLabel* limit = label(s, QStringLiteral("Label10"));
    // The limit label starts with its text and goes blank once the pointer enters Image1.
    EXPECT_EQ(limit->text(), QStringLiteral("登録件数 Max 10"));
    hover(label(s, QStringLiteral("Image1")));
    EXPECT_TRUE(limit->text().isEmpty());
}

}  // namespace

namespace {

// With TARNWICK_SCREENSHOT_DIR set, the main screen with a card filled in for mailbox 3 is saved there as the
// README's picture of naming a mailbox.
TEST_F(Card, ScreenshotOfACardBeingFilledIn) {
    press(2);
    box("Text38")->setText(QStringLiteral("山田商事"));
    lineEdit(form.get(), indexed("Text57", 1))->setText(QStringLiteral("山田太郎"));
    box("Text16")->setText(QStringLiteral("taro@yamada.example.jp"));
    memo()->setPlainText(QStringLiteral("毎月の請求書\n担当：営業部"));
    // The card is filled whether or not a picture is saved, so the test always checks that row 2
    // is still the current row.
    EXPECT_EQ(currentRow(form.get(), "List2"), 2);
    const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    // Without the variable set, the test ends here, having checked the row.
    if (dir.isEmpty()) return;
    EXPECT_TRUE(form->grab().save(QDir(dir).filePath(QStringLiteral("tarnwick-registry-card.png"))));
}

}  // namespace
