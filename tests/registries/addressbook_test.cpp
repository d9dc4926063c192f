// The address book: its rules through a fake view on a real book file, then the screen in the window.
#include "registries/AddressBook.h"
#include "ShellTestSupport.h"
#include "registries/AddressBookScreen.h"
#include "shell/MainForm.h"
#include "store/Cp932.h"
#include "store/RegistryRecords.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using registries::AddressBook;
using registries::AddressBookScreen;

namespace {

// Full-width space (U+3000), which the book uses to pad names up to the name box's 30 characters.
const QChar kIdeographicSpace(0x3000);

// A view the tests drive by hand. Each message the book shows is recorded in said, with warn:,
// ask: or error: before the text for the three kinds of box, so one list shows both which boxes
// appeared and in what order.
struct FakeView : registries::AddressBookView {
    void message(const QString& text) override { said << text; }
    void warnNoSelection(const QString& text) override { said << QStringLiteral("warn:") + text; }
    bool confirm(const QString& text) override {
        said << QStringLiteral("ask:") + text;
        // Every confirmation is answered with whatever yes holds, which is true unless a test sets
        // it false.
        return yes;
    }
    void fileError(const store::StoreError& error) override { said << QStringLiteral("error:") + error.message(); }
    QString name() const override { return nameBox; }
    QString address() const override { return addressBox; }
    QString card() const override { return cardBox; }
    // The boxes cut what is set to their lengths, as the screen's do.
    void setName(const QString& text) override { nameBox = text.left(30); }
    void setAddress(const QString& text) override { addressBox = text.left(60); }
    void setCard(const QString& text) override { cardBox = text; }
    QString clipboardText() const override { return clipboard; }
    // Counts refills instead of drawing a list, so tests can check that a delete answered No still
    // refills once.
    void refillList() override { ++refills; }
    // Record number of the chosen row, counted from 1. A value of 0 means no row is chosen, which
    // the book answers with the kNoSelection warning.
    int selectedRecord() const override { return selected; }

    QStringList said;
    QString nameBox, addressBox, cardBox, clipboard;
    int refills = 0, selected = 0;
    bool yes = true;
};

class Book : public ::testing::Test {
protected:
    // Each test gets an empty temporary folder laid out afresh, so the book file starts with no
    // records.
    Book() { EXPECT_TRUE(folder.ensureLayout().ok()); }
    // Registers through the book, as a press of the register button would, from whatever the boxes
    // hold.
    void add(const QString& name, const QString& address) {
        view.nameBox = name;
        view.addressBox = address;
        book.registerEntry();
    }
    // Each entry's Name (first 30 characters) and Address (trimmed), as stored.
    QList<QStringList> entries() const {
        QList<QStringList> out;
        auto all = folder.addressBook().readAll();
        EXPECT_TRUE(all.ok());
        for (const store::Record& r : all.value())
            out.append({r.text(store::fields::Name).left(30), r.text(store::fields::Address).trimmed()});
        return out;
    }

    QTemporaryDir dir;
    store::ProgramFolder folder{dir.path()};
    FakeView view;
    // Member order matters here: dir, folder and view are built before book, which is given the
    // folder's book file and the view.
    AddressBook book{folder.addressBook(), view};
};

TEST_F(Book, ANameIsPaddedWithIdeographicSpacesAndLoadsBackWithoutThePadding) {
    view.cardBox = QStringLiteral("営業部");
    add(QStringLiteral("山田"), QStringLiteral("yamada@example.jp"));
    // The two-character name plus 28 full-width spaces makes the 30 characters that every stored
    // name here has.
    const QString padded = QStringLiteral("山田") + QString(28, kIdeographicSpace);
    EXPECT_EQ(entries(), (QList<QStringList>{{padded, QStringLiteral("yamada@example.jp")}}));
    const store::Record r = *folder.addressBook().read(1).value();
    // The book stores each entry with flag 1.
    EXPECT_EQ(r.flag(), 1);
    // The record's CR LF sits right after the 90-byte name field, at bytes 90 and 91.
    EXPECT_EQ(r.bytes().mid(90, 2), QByteArray("\r\n"));
    // 30 characters of two bytes each, then the field's space padding.
    EXPECT_EQ(r.bytes().left(90), store::Cp932::encode(padded) + QByteArray(30, ' '));
    // A successful register refills the list once and empties all three boxes, including the card.
    EXPECT_EQ(view.refills, 1);
    EXPECT_TRUE(view.nameBox.isEmpty() && view.addressBox.isEmpty() && view.cardBox.isEmpty());

    // Choosing record 1 and pressing its row loads the name with the full-width padding taken off
    // the end.
    view.selected = 1;
    book.rowPressed();
    EXPECT_EQ(view.nameBox, QStringLiteral("山田"));  // the name, not a box's width of padding after it
    EXPECT_EQ(view.addressBox, QStringLiteral("yamada@example.jp"));
    // Loading a row shows no message box at all.
    EXPECT_TRUE(view.said.isEmpty());

    // Registered again from the loaded boxes, the entry is stored the same way.
    book.registerEntry();
    EXPECT_EQ(entries(), (QList<QStringList>{{padded, QStringLiteral("yamada@example.jp")},
                                             {padded, QStringLiteral("yamada@example.jp")}}));
    // Ideographic spaces typed inside a name stay; those around it are padding.
    add(QStringLiteral("山田\u3000花子"), QStringLiteral("hanako@example.jp"));
    // Record 3 is the entry just added, after the two copies of the first.
    view.selected = 3;
    book.rowPressed();
    EXPECT_EQ(view.nameBox, QStringLiteral("山田\u3000花子"));
}

TEST_F(Book, FullLengthEmptyAndRepeatedEntriesAreStoredAsTyped) {
    // Edge cases: a name and an address exactly at the 30- and 60-character limits, both boxes
    // empty, and the same entry twice. None of them is refused or merged.
    const QString name30 = QString(30, u'名');
    // 49 letters plus the 11 characters of @example.jp make 60.
    const QString address60 = QString(49, u'a') + QStringLiteral("@example.jp");
    ASSERT_EQ(address60.size(), 60);
    add(name30, address60);
    add(QString(), QString());
    add(QStringLiteral(" 鈴木 "), QStringLiteral(" s@example.jp "));
    add(QStringLiteral(" 鈴木 "), QStringLiteral(" s@example.jp "));
    const QList<QStringList> stored = entries();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0], (QStringList{name30, address60}));
    // An empty name becomes 30 full-width spaces, and an empty address reads back empty once
    // trimmed.
    EXPECT_EQ(stored[1], (QStringList{QString(30, kIdeographicSpace), QString()}));
    // Half-width spaces typed around a name are kept. Only the 26 full-width spaces after the 4
    // typed characters are padding.
    EXPECT_EQ(stored[2][0], QStringLiteral(" 鈴木 ") + QString(26, kIdeographicSpace));
    // The address keeps its typed leading space too; entries() hides it by trimming.
    EXPECT_TRUE(folder.addressBook().read(3).value()->text(store::fields::Address).startsWith(" s@example.jp "));
    // A repeated entry is stored as a second record rather than merged, and none of these cases
    // raises a message.
    EXPECT_EQ(stored[3], stored[2]);
    EXPECT_TRUE(view.said.isEmpty());
}

TEST_F(Book, DeletingAsksAndEvenNoRewritesRefillsAndEmptiesTheBoxes) {
    add(QStringLiteral("一"), QStringLiteral("1@example.jp"));
    add(QStringLiteral("二"), QStringLiteral("2@example.jp"));
    add(QStringLiteral("三"), QStringLiteral("3@example.jp"));
    // A record an interrupted delete left marked: any delete drops it, also one answered No.
    ASSERT_TRUE(folder.addressBook().append(store::addressEntry(QStringLiteral("残骸"), QStringLiteral("x"))).ok());
    ASSERT_TRUE(folder.addressBook().markDeleted(4).ok());

    // Assigned in place, so the book still works with the same view object while said and refills
    // start from empty.
    view = FakeView{};
    view.selected = 2;
    // The delete question will be answered No, with text left in the boxes to show they are still
    // emptied.
    view.yes = false;
    view.nameBox = QStringLiteral("typed");
    view.addressBox = QStringLiteral("typed@example.jp");
    book.deleteEntry();
    EXPECT_EQ(view.said, QStringList{QStringLiteral("ask:") + AddressBook::kDeleteQuestion});
    // Three entries remain: the No kept record 2, but the rewrite dropped the marked record 4.
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(view.refills, 1);
    EXPECT_TRUE(view.nameBox.isEmpty() && view.addressBox.isEmpty());

    // Answered Yes, the delete removes record 2, which is still selected, leaving the first and
    // third addresses.
    view.yes = true;
    book.deleteEntry();
    QStringList addresses;
    for (const QStringList& e : entries()) addresses << e[1];
    EXPECT_EQ(addresses, (QStringList{"1@example.jp", "3@example.jp"}));

    // With no row chosen, delete and row press each give the no-selection warning and nothing
    // else.
    view.selected = 0;
    view.said.clear();
    book.deleteEntry();
    book.rowPressed();
    EXPECT_EQ(view.said, (QStringList{QStringLiteral("warn:") + AddressBook::kNoSelection,
                                      QStringLiteral("warn:") + AddressBook::kNoSelection}));

    // Deleting record 1 twice empties the book: the file is cut to zero bytes and the file at
    // companionPath no longer exists.
    view.selected = 1;
    book.deleteEntry();
    book.deleteEntry();
    EXPECT_EQ(QFile(folder.addressBook().path()).size(), 0);
    EXPECT_FALSE(QFile::exists(folder.addressBook().companionPath()));
}

TEST_F(Book, CardInsertWrapsTheAddressOnceAndIsCutAtSixty) {
    // With an empty address box, the card insert only says kNoAddress, as a plain message without
    // the warn: prefix.
    book.insertCard();
    EXPECT_EQ(view.said, QStringList{AddressBook::kNoAddress});
    view.said.clear();
    // Each case gives the card and address boxes and the address box expected after the insert.
    struct Case {
        QString card, address, result;
    } cases[] = {
        {QStringLiteral("山田太郎"), QStringLiteral("taro@example.jp"), QStringLiteral("山田太郎 <taro@example.jp>")},
        // Pressed again: still one pair of brackets, with the card as it is now.
        {QStringLiteral("山田太郎"), QStringLiteral("山田太郎 <taro@example.jp>"),
         QStringLiteral("山田太郎 <taro@example.jp>")},
        {QStringLiteral("営業部 山田"), QStringLiteral("山田太郎 <taro@example.jp>"),
         QStringLiteral("営業部 山田 <taro@example.jp>")},
        {QString(), QStringLiteral("<taro@example.jp>"), QStringLiteral(" <taro@example.jp>")},
        // An unfinished bracket is not a wrapped address: it is wrapped as it stands.
        {QStringLiteral("名"), QStringLiteral("a <b@example.jp"), QStringLiteral("名 <a <b@example.jp>")},
        {QString(30, u'名'), QString(40, u'a') + QStringLiteral("@example.jp"),
         (QString(30, u'名') + QStringLiteral(" <") + QString(40, u'a') + QStringLiteral("@example.jp>")).left(60)},
    };
    // The cases run in order on the same view. Each one sets both boxes, so only the book's own
    // rule decides the result.
    for (const Case& c : cases) {
        view.cardBox = c.card;
        view.addressBox = c.address;
        book.insertCard();
        EXPECT_EQ(view.addressBox, c.result) << c.address.toStdString();
    }
    // The last case is 30 + 2 + 40 + 12 = 84 characters before the cut, so the address box ends at
    // 60 with only 28 of the 40 letters.
    EXPECT_EQ(view.addressBox.size(), 60);
    EXPECT_TRUE(view.said.isEmpty());

    // Pasting copies the clipboard text untouched, spaces included.
    view.clipboard = QStringLiteral(" pasted@example.jp ");
    book.pasteAddress();
    EXPECT_EQ(view.addressBox, QStringLiteral(" pasted@example.jp "));
}

TEST_F(Book, ARowBeyondTheFileIsReportedNotInvented) {
    // The book file is empty, so reading record 5 fails. The failure is reported through fileError
    // rather than by loading empty boxes.
    view.selected = 5;
    book.rowPressed();
    ASSERT_EQ(view.said.size(), 1);
    EXPECT_TRUE(view.said[0].startsWith(QStringLiteral("error:")));
}

// The screen in the window: the list rows, a press on a row, the buttons and the help line.
class Screen : public FormTest {
protected:
    // Writes a server setting before showing the form, then opens tab 4 and finds the address book
    // screen among the form's children under the name Frame2.
    void open() {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        showForm();
        clickTab(*form, 4);
        screen = child<AddressBookScreen>(form.get(), QStringLiteral("Frame2"));
    }
    AddressBookScreen* screen = nullptr;
};

TEST_F(Screen, RegisterPressLoadAndDeleteThroughTheButtons) {
    program.addAddress(QStringLiteral("既存"), QStringLiteral("old@example.jp"));
    open();
    ASSERT_NE(screen, nullptr);
    // Text10 shows the entry count: 1 for the entry added before the form opened, then 2 after
    // registering.
    EXPECT_EQ(screen->Text10->text(), QStringLiteral("1"));
    screen->Text6->setText(QStringLiteral("山田"));
    screen->Text11->setText(QStringLiteral("yamada@example.jp"));
    screen->Text50->setText(QStringLiteral("名刺"));
    // Command10 registers, and afterwards the three boxes are emptied just as the fake view's
    // were.
    screen->Command10->click();
    EXPECT_EQ(screen->Text10->text(), QStringLiteral("2"));
    EXPECT_TRUE(screen->Text6->text().isEmpty() && screen->Text11->text().isEmpty() &&
                screen->Text50->text().isEmpty());
    // Name and address in two columns, without their padding.
    const QAbstractItemModel* model = screen->List3->model();
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("山田"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("yamada@example.jp"));
    // Rows follow file order: the earlier entry is row 0 and the new one is row 1.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("既存"));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前（名称）"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("メールアドレス"));
    // Both columns are on screen: the address column starts within the list, not after a name's padding.
    const QRect addressCell = screen->List3->visualRect(model->index(1, 1));
    // The cell's top-left corner must lie inside the viewport; if the name column were as wide as
    // a padded name, the address column would start past the right edge.
    EXPECT_TRUE(screen->List3->viewport()->rect().contains(addressCell.topLeft())) << addressCell.x();

    // Row 1 is the second entry, and pressing it loads the boxes without any message box.
    clickListRow(form.get(), QStringLiteral("List3"), 1);
    EXPECT_EQ(screen->Text6->text(), QStringLiteral("山田"));
    EXPECT_EQ(screen->Text11->text(), QStringLiteral("yamada@example.jp"));
    EXPECT_TRUE(boxes.seen.isEmpty());

    // Yes is queued for the delete question. The one box seen is that question, after which the
    // count and the file both drop to one entry and the name box is empty.
    boxes.answer(QMessageBox::Yes);
    screen->Command15->click();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(screen->Text10->text(), QStringLiteral("1"));
    EXPECT_EQ(program.folder().addressBook().wholeCount(), 1);
    EXPECT_TRUE(screen->Text6->text().isEmpty());

    // No row selected after the refill: the warning with its icon.
    screen->Command11->click();
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(boxes.seen[1].text, AddressBook::kNoSelection);
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Warning);
    // The warning writes nothing: the book still holds one entry.
    EXPECT_EQ(program.folder().addressBook().wholeCount(), 1);
}

TEST_F(Screen, BoxesCutTextToTheirLengthsAndPasteTakesTheClipboard) {
    open();
    ASSERT_NE(screen, nullptr);
    // The boxes cut what is set, not only what is typed: 70 characters become 60, and 40 become
    // 30.
    screen->Text11->setText(QString(70, u'x'));
    EXPECT_EQ(screen->Text11->text().size(), 60);
    screen->Text6->setText(QString(40, u'名'));
    EXPECT_EQ(screen->Text6->text().size(), 30);
    // Command8 pastes from the real clipboard into the address box.
    QApplication::clipboard()->setText(QStringLiteral("clip@example.jp"));
    screen->Command8->click();
    EXPECT_EQ(screen->Text11->text(), QStringLiteral("clip@example.jp"));
    screen->Text11->clear();
    // Command38 with the address box empty gives kNoAddress as the only message.
    screen->Command38->click();
    EXPECT_EQ(boxes.texts(), QStringList{AddressBook::kNoAddress});
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Tarnwick"));
}

TEST_F(Screen, TheHelpLineShowsEachButtonsTextAndTheFrameHidesIt) {
    open();
    ASSERT_NE(screen, nullptr);
    struct Case {
        QPushButton* button;
        QString text;
    } cases[] = {
        {screen->Command10, QStringLiteral("入力した内容でメールアドレスを登録します。")},
        {screen->Command15, QStringLiteral("不要になったメールアドレスの削除が行えます。")},
        {screen->Command8, QStringLiteral("メールアドレスの貼り付けが行えます。")},
        {screen->Command38,
         QStringLiteral("メールアドレスに「名刺」を挿入する形でアドレスを登録する事が出来ます。先にメール"
                        "アドレスを入力し、「名刺」を入力した後「名刺挿入」をクリックして下さい。タグは"
                        "自動的に挿入されます。")},
    };
    // The help line starts hidden and appears only while the pointer is over a button.
    EXPECT_FALSE(screen->Text51->isVisible());
    for (const Case& c : cases) {
        // An enter event at point 2,2 of the button, with the matching window and screen
        // positions, is what a hover sends. The help line must then show that button's text.
        QEnterEvent enter(QPointF(2, 2), c.button->mapTo(c.button->window(), QPointF(2, 2)),
                          c.button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(c.button, &enter);
        EXPECT_TRUE(screen->Text51->isVisible());
        EXPECT_EQ(screen->Text51->toPlainText(), c.text);
    }
    // Moving the pointer onto the frame itself, near its top-right corner, hides the help line
    // again.
    QTest::mouseMove(screen, QPoint(screen->width() - 5, 5));
    EXPECT_FALSE(screen->Text51->isVisible());
    EXPECT_EQ(child<QLabel>(screen, "Label5")->text(), QStringLiteral("※重要削除するな！！"));
}

}  // namespace
