// The mail view's actions in the window: the buttons, the screens they open and close, and the
// message boxes they show. With TARNWICK_SCREENSHOT_DIR set, the reply screen, the enlarged view and
// the address book are saved there as the README's pictures.
#include "ShellTestSupport.h"
#include "browser/EnlargedView.h"
#include "browser/MailActions.h"
#include "browser/MailView.h"
#include "compose/ReplyScreen.h"
#include "registries/AddressBookScreen.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "store/Cp932.h"
#include "store/RegistryRecords.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using browser::EnlargedView;
using browser::MailActions;
using compose::ReplyScreen;
using registries::AddressBookScreen;

namespace {

void saveScreenshot(QWidget* w, const char* name) {
    const QString dir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)))) << name;
}

// Captions that do not fit their control, and characters the font has no glyph for, among the visible
// controls of `root`.
QStringList unreadable(QWidget* root) {
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString text;
        int needed = 0;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            needed = l->sizeHint().width();
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            needed = b->fontMetrics().horizontalAdvance(text) + 8;
        }
        if (w->width() > 0 && needed > w->width()) found << w->objectName() + QStringLiteral(" clipped: ") + text;
        const QFontMetrics metrics(w->font());
        for (char32_t c : text.toUcs4())
            if (c > 0x20 && c != 0x3000 && !metrics.inFontUcs4(c)) found << w->objectName() + QStringLiteral(" glyph");
    }
    return found;
}

class ActionsInWindow : public FormTest {
protected:
    void open(int tab) {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        showForm();
        view = mailView(form.get());
        clickTab(*form, tab);
    }
    void click(const char* name) { QTest::mouseClick(button(form.get(), QString::fromLatin1(name)), Qt::LeftButton); }
    bool menusEnabled() const { return menu(form.get(), QStringLiteral("mFile"))->menuAction()->isEnabled(); }
    bool tabsVisible() const { return tabStrip(form.get())->isVisible(); }
    bool visible(const char* name) const { return child<QWidget>(form.get(), QString::fromLatin1(name))->isVisible(); }
    void addMails() {
        program.addMail(10, QStringLiteral("Re: ご依頼の件"), QStringLiteral("山田 太郎 <yamada@example.jp>"),
                        QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"),
                        QStringLiteral("いつもお世話になっております。\r\n見積書をお送りします。"));
        program.addMail(10, QStringLiteral("二通目"), QStringLiteral("suzuki@example.jp"),
                        QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"), QStringLiteral("二通目の本文"));
    }
    MailView* view = nullptr;
};

TEST_F(ActionsInWindow, ReplyOpensTheReplyScreenAndBackReturnsToTheMainScreen) {
    addMails();
    open(16);
    clickRow(view, 0);
    EXPECT_EQ(unreadable(view), QStringList());  // the new buttons' captions fit the bar
    click("Command5");
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    auto* reply = child<ReplyScreen>(form.get(), QStringLiteral("Frame8"));
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(reply->isVisible());
    EXPECT_EQ(reply->pos(), QPoint(0, 0));
    EXPECT_FALSE(tabsVisible());
    EXPECT_FALSE(menusEnabled());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(reply->Text41->text(), QStringLiteral("山田 太郎 <yamada@example.jp>"));
    EXPECT_EQ(reply->Text40->text(), QStringLiteral("Re: Re: ご依頼の件"));
    EXPECT_EQ(reply->Text42->toPlainText(), QStringLiteral("いつもお世話になっております。\n見積書をお送りします。"));
    EXPECT_FALSE(reply->List6->isVisible());
    EXPECT_TRUE(lineEdit(view, "Text48")->text().isEmpty());
    EXPECT_EQ(unreadable(reply), QStringList());
    saveScreenshot(form.get(), "tarnwick-reply.png");

    reply->Text42->setPlainText(QStringLiteral("書きかけ"));
    click("Command33");
    EXPECT_FALSE(reply->isVisible());
    EXPECT_TRUE(visible("Frame5"));
    EXPECT_TRUE(visible("List2"));
    EXPECT_TRUE(tabsVisible());
    EXPECT_TRUE(menusEnabled());
    EXPECT_EQ(tabStrip(form.get())->selectedIndex(), 1) << "the highlight follows the screen shown";
    EXPECT_EQ(reply->Text42->toPlainText(), QStringLiteral("書きかけ"));  // what was typed stays
    EXPECT_TRUE(reply->Command32->isEnabled());
}

TEST_F(ActionsInWindow, TheMailChecksRefuseWithoutAChosenMailOrOnAnEmptyList) {
    addMails();
    open(16);
    for (const char* name : {"Command5", "Command27", "Command29", "Command4"}) {
        click(name);
        EXPECT_EQ(boxes.texts().value(0), MailActions::kNoSelection) << name;
        EXPECT_EQ(boxes.seen.value(0).title, QStringLiteral("Tarnwick"));
        EXPECT_EQ(boxes.seen.value(0).icon, QMessageBox::NoIcon);
        boxes.seen.clear();
    }
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(tabsVisible());

    // An empty box: the click itself says so and leaves the mark, then the actions stop at the count.
    clickTab(*form, 15);
    lineEdit(view, "Text48")->setText(QStringLiteral("1"));
    click("Command5");
    click("Command29");
    EXPECT_EQ(boxes.texts(), (QStringList{MailActions::kNothingToSelect, MailActions::kNothingToSelect}));
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(menusEnabled());  // the enlarged view turned them off before its check
}

TEST_F(ActionsInWindow, EnlargedViewSizesRunFromEightToTwoHundredAndStartAtTwelve) {
    addMails();
    open(16);
    clickRow(view, 1);
    click("Command29");
    auto* big = child<EnlargedView>(form.get(), QStringLiteral("Frame6"));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big->isVisible());
    EXPECT_FALSE(tabsVisible());
    EXPECT_FALSE(menusEnabled());
    EXPECT_EQ(big->Text25->text(), QStringLiteral("二通目"));
    EXPECT_EQ(big->Text24->text(), QStringLiteral("suzuki@example.jp"));
    EXPECT_EQ(big->Text46->text(), QStringLiteral("Mon, 14 Dec 2026 09:00:00 +0900"));
    EXPECT_EQ(big->Text15->toPlainText(), QStringLiteral("二通目の本文"));
    EXPECT_EQ(big->Text22->text(), QStringLiteral("12"));
    EXPECT_EQ(big->Label19->text(),
              QStringLiteral("この拡大フォームでは、メニューバー（ファイル他）の操作は出来ません。"));

    auto press = [&](const char* arrow, int times) {
        for (int i = 0; i < times; ++i) QTest::mouseClick(child<QToolButton>(big, arrow), Qt::LeftButton);
    };
    press("UpDown1Up", 3);
    EXPECT_EQ(big->Text22->text(), QStringLiteral("15"));
    for (QWidget* box : std::initializer_list<QWidget*>{big->Text15, big->Text46, big->Text24, big->Text25})
        EXPECT_EQ(box->font().pointSize(), 15);
    press("UpDown1Down", 20);
    EXPECT_EQ(big->Text22->text(), QStringLiteral("8"));
    EXPECT_EQ(big->Text25->font().pointSize(), 8);
    press("UpDown1Up", 200);
    EXPECT_EQ(big->Text22->text(), QStringLiteral("200"));
    EXPECT_EQ(big->Text15->font().pointSize(), 200);
    press("UpDown1Down", 188);
    EXPECT_EQ(unreadable(big), QStringList());
    saveScreenshot(form.get(), "tarnwick-enlarged.png");

    QTest::mouseClick(big->Command1, Qt::LeftButton);
    EXPECT_FALSE(big->isVisible());
    EXPECT_TRUE(visible("Frame5"));
    EXPECT_TRUE(tabsVisible());
    EXPECT_TRUE(menusEnabled());
    EXPECT_EQ(tabStrip(form.get())->selectedIndex(), 1) << "the highlight follows the screen shown";
    // The mail stayed chosen: the view opens again, back at 12 points.
    clickTab(*form, 16);
    clickRow(view, 1);
    click("Command29");
    EXPECT_EQ(big->Text22->text(), QStringLiteral("12"));
    EXPECT_EQ(big->Text15->font().pointSize(), 12);
}

TEST_F(ActionsInWindow, CopyFieldTakesTheHeaderBoxTheMouseMovedOver) {
    addMails();
    open(16);
    clickRow(view, 0);
    QTest::mouseMove(lineEdit(view, "Text9"), QPoint(5, 5));
    EXPECT_EQ(lineEdit(view, "Text49")->text(), QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"));
    QTest::mouseMove(lineEdit(view, "Text8"), QPoint(5, 5));
    EXPECT_EQ(lineEdit(view, "Text49")->text(), QStringLiteral("山田 太郎 <yamada@example.jp>"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    click("Command35");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("山田 太郎 <yamada@example.jp>"));
    lineEdit(view, "Text49")->clear();
    click("Command35");
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(ActionsInWindow, RegisterSenderOpensTheAddressBookWithTheSendersAddressAndName) {
    addMails();
    program.addAddress(QStringLiteral("既存"), QStringLiteral("old@example.jp"));
    open(16);
    clickRow(view, 0);
    click("Command4");
    auto* book = child<AddressBookScreen>(form.get(), QStringLiteral("Frame2"));
    ASSERT_NE(book, nullptr);
    EXPECT_TRUE(book->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(visible("Frame5"));
    EXPECT_TRUE(tabsVisible());
    EXPECT_EQ(book->Text10->text(), QStringLiteral("1"));
    EXPECT_EQ(book->Text11->text(), QStringLiteral("yamada@example.jp"));  // the bare address, not the sender text
    EXPECT_EQ(book->Text6->text(), QStringLiteral("山田 太郎"));
    EXPECT_TRUE(lineEdit(view, "Text48")->text().isEmpty());
    EXPECT_EQ(unreadable(book), QStringList());
    saveScreenshot(form.get(), "tarnwick-addressbook.png");
    book->Command10->click();
    EXPECT_EQ(book->Text10->text(), QStringLiteral("2"));
    const store::Record r = *program.folder().addressBook().read(2).value();
    EXPECT_EQ(r.text(store::fields::Address).trimmed(), QStringLiteral("yamada@example.jp"));
    EXPECT_EQ(store::withoutPadding(r.text(store::fields::Name)), QStringLiteral("山田 太郎"));

    // From the sent history the recipient is taken.
    program.addSent(QStringLiteral("送った"), QStringLiteral("kimura@example.jp"), QStringLiteral("2026/12/13"),
                    QStringLiteral("本文"));
    clickTab(*form, 17);
    clickRow(view, 0);
    click("Command4");
    EXPECT_EQ(book->Text11->text(), QStringLiteral("kimura@example.jp"));
}

TEST_F(ActionsInWindow, QuickSaveAsksBeforeOverwritingAndShowsTheSavedText) {
    addMails();
    open(16);
    clickRow(view, 1);
    click("Command27");
    EXPECT_TRUE(boxes.seen.isEmpty());
    const QString path = QDir(program.folder().quickSaveFolder()).filePath(QStringLiteral("二通目.txt"));
    const QByteArray expected = store::Cp932::encode(
        QStringLiteral("Subject:  二通目\r\nFrom:  suzuki@example.jp\r\nDate:  Mon, 14 Dec 2026 09:00:00 +0900\r\n"
                       "Body:  二通目の本文\r\n"));
    EXPECT_EQ(TempProgram::bytes(path), expected);
    EXPECT_TRUE(textEdit(view, "rtfEd")->toPlainText().startsWith(QStringLiteral("Subject:  二通目\n")));
    // Right away again: the mail must be chosen first.
    click("Command27");
    EXPECT_EQ(boxes.texts(), QStringList{MailActions::kNoSelection});

    boxes.seen.clear();
    clickRow(view, 1);
    boxes.answer(QMessageBox::No);
    click("Command27");
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("同名のファイルが既に存在します。上書きしますか？ "));
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("確認"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
    EXPECT_EQ(TempProgram::bytes(path), expected);
    EXPECT_TRUE(lineEdit(view, "Text48")->text().isEmpty());

    clickRow(view, 1);
    textEdit(view, "rtfEd")->setPlainText(QStringLiteral("書き換えた本文"));
    boxes.answer(QMessageBox::Yes);
    click("Command27");
    EXPECT_TRUE(TempProgram::bytes(path).endsWith(store::Cp932::encode(QStringLiteral("Body:  書き換えた本文\r\n"))));
}

TEST_F(ActionsInWindow, EveryActionButtonShowsItsHelp) {
    addMails();
    open(16);
    QPlainTextEdit* help = plainText(view, "Text5");
    auto hover = [](QWidget* w) {
        QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(w, &enter);
    };
    struct Case {
        const char* button;
        QString starts;
    } cases[] = {
        {"Command5", QStringLiteral("送信して来た相手に返事を出せます。")},
        {"Command27", QStringLiteral("選択したデータをテキスト形式で本ソフト内の「TextQuickSave」")},
        {"Command29", QStringLiteral("選択したメールデータを拡大して見ることが出来ます。文字の拡大・縮小自由自在。")},
        {"Command4", QStringLiteral("選択したメールアドレスをアドレス帳に自動転記します。")},
        {"Command35", QStringLiteral("本文以外のコピーに使用します。")},
    };
    for (const Case& c : cases) {
        hover(button(view, QString::fromLatin1(c.button)));
        EXPECT_TRUE(help->isVisible()) << c.button;
        EXPECT_TRUE(help->toPlainText().startsWith(c.starts)) << c.button;
    }
    // The copy button's four texts are separated by two line breaks each.
    hover(button(view, "Command35"));
    EXPECT_EQ(help->toPlainText().split(QStringLiteral("\n\n")).size(), 4) << help->toPlainText().toStdString();
    // The enlarged view's back button writes into the compose screen's help line.
    hover(child<EnlargedView>(form.get(), QStringLiteral("Frame6"))->Command1);
    EXPECT_EQ(plainText(form.get(), "Text14")->toPlainText(),
              QStringLiteral("他のアプリケーションからコピーしてきた内容を本文欄に貼付できます｡"));
}

}  // namespace
