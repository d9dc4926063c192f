// The search in the whole window over real box files: the box beside the menus from the main screen and from a
// mailbox, Enter, the result list, a click that opens the box with that mail shown; and the boxes changed
// between searches (a delete and its compaction, a mail appended behind the window's back).
#include "ShellTestSupport.h"

#include "browser/MailView.h"
#include "browser/SearchScreen.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"
#include "store/RecordLayout.h"
#include "ui/Navigator.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDec(int day, int hour = 9) {
    return QStringLiteral("Mon, %1 Dec 2026 %2:00:00 +0900").arg(day).arg(hour, 2, 10, QLatin1Char('0'));
}

class SearchWindow : public FormTest {
protected:
    void SetUp() override {
        program.writeServerIni(QStringLiteral("pop.example.jp"));
        program.setRegistry(1, QStringLiteral("山田商事"), QStringLiteral("山田 <yamada@example.jp>"));
        program.setRegistry(2, QStringLiteral("佐藤デザイン"), QStringLiteral("sato@example.jp"));
        program.addMail(1, QStringLiteral("御見積書のご送付"), QStringLiteral("山田 <yamada@example.jp>"), kDec(10),
                        QStringLiteral("見積書を添付します。\r\nご確認下さい。"));
        program.addMail(1, QStringLiteral("打ち合わせ"), QStringLiteral("山田 <yamada@example.jp>"), kDec(11),
                        QStringLiteral("来週の打ち合わせは月曜です。"));
        program.addMail(2, QStringLiteral("ＡＢＣ社のご案内"), QStringLiteral("sato@example.jp"), kDec(9),
                        QStringLiteral("ｶﾀｶﾅのﾃｷｽﾄ"));
        program.addMail(2, QStringLiteral("第１２３号"), QStringLiteral("sato@example.jp"), kDec(12),
                        QStringLiteral("①番の資料、㈱佐藤より"));
        program.addMail(10, QStringLiteral("Newsletter"), QStringLiteral("news@example.org"), kDec(8),
                        QStringLiteral("abc weekly"));
        program.addSent(QStringLiteral("見積のお願い"), QStringLiteral("yamada@example.jp"), kDec(13),
                        QStringLiteral("よろしくお願いします。"));
        showForm();
        screen = child<browser::SearchScreen>(form.get(), QStringLiteral("SearchFrame"));
        box = lineEdit(form.get(), QStringLiteral("SearchText"));
        ASSERT_TRUE(screen && box);
    }
    // Types `text` into the search box, presses Enter and waits for the answer.
    void search(const QString& text) {
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->step().finding(), 10000);
    }
    // "box name / subject" of every row, in the list's order.
    QStringList found() const {
        QStringList out;
        const QAbstractItemModel* model = screen->SearchListView->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString() + QStringLiteral(" / ") + model->index(r, 1).data().toString();
        return out;
    }
    void clickResult(int row) {
        QTreeView* list = screen->SearchListView;
        const QRect at = list->visualRect(list->model()->index(row, 1));
        ASSERT_TRUE(at.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    }
    QStringList shownMail() const {
        MailView* view = mailView(form.get());
        return {lineEdit(view, QStringLiteral("Text7"))->text(),
                textEdit(view, QStringLiteral("rtfEd"))->toPlainText()};
    }
    int currentMailRow() const { return currentRow(form.get(), QStringLiteral("MailListView")); }

    browser::SearchScreen* screen = nullptr;
    QLineEdit* box = nullptr;
};

TEST_F(SearchWindow, QueriesFoldLikeAJapaneseUserTypesAndListNewestFirst) {
    struct Case {
        QString typed;
        QStringList rows;
    };
    const QString mitsumori = QStringLiteral("山田商事 / 御見積書のご送付"),
                  sent = QStringLiteral("送信履歴 / 見積のお願い");
    const QString abc = QStringLiteral("佐藤デザイン / ＡＢＣ社のご案内"),
                  no123 = QStringLiteral("佐藤デザイン / 第１２３号");
    const QString news = QStringLiteral("着信 その他 / Newsletter"), meeting = QStringLiteral("山田商事 / 打ち合わせ");
    const Case cases[] = {
        {QStringLiteral("見積"), {sent, mitsumori}},  // two characters, subject and body
        {QStringLiteral("見"), {sent, mitsumori}},    // one character
        {QStringLiteral("abc"), {abc, news}},         // ＡＢＣ = abc, without case
        {QStringLiteral("ＡＢＣ"), {abc, news}},
        {QStringLiteral("カタカナ"), {abc}},          // half-width katakana in the body
        {QStringLiteral("123"), {no123}},             // full-width digits
        {QStringLiteral("1番"), {no123}},             // ① = 1
        {QStringLiteral("(株)"), {no123}},            // ㈱ = (株)
        {QStringLiteral("見積　添付"), {mitsumori}},  // every term, one in the subject, one in the body
        {QStringLiteral("見積 月曜"), {}},
        {QStringLiteral("山田"), {meeting, mitsumori}},          // the sender
        {QStringLiteral("yamada"), {sent, meeting, mitsumori}},  // the sent history's addressee
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search(c.typed);
        EXPECT_EQ(found(), c.rows);
        EXPECT_EQ(screen->SearchStatus->text(), c.rows.isEmpty()
                                                    ? QStringLiteral("該当するメールはありません。")
                                                    : QStringLiteral("%1 件見つかりました。").arg(c.rows.size()));
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(SearchWindow, FromTheMainScreenOrAMailboxEnterShowsTheResultsAndAClickShowsTheMail) {
    ASSERT_EQ(form->navigator().shown(), ui::ScreenState::Main);
    EXPECT_TRUE(box->isVisible());
    search(QStringLiteral("見積"));
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Search);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(mailView(form.get())->isVisible());
    ASSERT_EQ(found().size(), 2);

    clickResult(1);  // 御見積書のご送付, mailbox 1 record 1
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::MailView);
    EXPECT_EQ(form->state().CurrentBox, 1);
    EXPECT_EQ(tabStrip(form.get())->selectedIndex(), 7);
    EXPECT_EQ(currentMailRow(), 0);
    EXPECT_EQ(shownMail(), (QStringList{QStringLiteral("御見積書のご送付"),
                                        QStringLiteral("見積書を添付します。\nご確認下さい。")}));
    EXPECT_EQ(lineEdit(form.get(), QStringLiteral("Text48"))->text(), QStringLiteral("1")) << "a mail is chosen";

    // Again from the mailbox now shown: the sent history's mail.
    EXPECT_TRUE(box->isVisible());
    search(QStringLiteral("見積"));
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Search);
    clickResult(0);
    EXPECT_EQ(form->state().CurrentBox, 11);
    EXPECT_EQ(tabStrip(form.get())->selectedIndex(), 17);
    EXPECT_EQ(shownMail(), (QStringList{QStringLiteral("見積のお願い"), QStringLiteral("よろしくお願いします。")}));
    EXPECT_EQ(lineEdit(mailView(form.get()), QStringLiteral("Text8"))->text(), QStringLiteral("yamada@example.jp"));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(SearchWindow, MailDeletedInTheWindowIsNotFoundAndTheRestOpensAtItsNewNumber) {
    search(QStringLiteral("打ち合わせ"));
    ASSERT_EQ(found(), QStringList{QStringLiteral("山田商事 / 打ち合わせ")});  // record 2 of mailbox 1

    // Record 1 of mailbox 1 deleted in the window: the box is compacted and 打ち合わせ becomes record 1.
    clickTab(*form, 7);
    clickRow(form.get(), 0);
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), QStringLiteral("Command3")), Qt::LeftButton);
    ASSERT_EQ(mailView(form.get())->rowCount(), 1);

    search(QStringLiteral("見積"));
    EXPECT_EQ(found(), QStringList{QStringLiteral("送信履歴 / 見積のお願い")}) << "the deleted mail is never found";
    search(QStringLiteral("打ち合わせ"));
    ASSERT_EQ(found(), QStringList{QStringLiteral("山田商事 / 打ち合わせ")});
    clickResult(0);
    EXPECT_EQ(currentMailRow(), 0);
    EXPECT_EQ(shownMail()[0], QStringLiteral("打ち合わせ"));
}

TEST_F(SearchWindow, AResultRowOfAMailDeletedSinceIsRefused) {
    search(QStringLiteral("打ち合わせ"));
    ASSERT_EQ(found().size(), 1);
    // Behind the window's back: record 1 deleted and the box compacted, so record 2 no longer exists.
    const store::RecordFile mailbox = program.folder().mailbox(1);
    ASSERT_TRUE(mailbox.markDeleted(1).ok());
    ASSERT_TRUE(mailbox.CompactFile().ok());
    clickResult(0);
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("このメールは移動または削除されています。もう一度検索して下さい。")});
    EXPECT_EQ(form->navigator().shown(), ui::ScreenState::Search);
}

TEST_F(SearchWindow, AMailAppendedBehindTheWindowsBackIsFoundOnceTheIndexIsBuilt) {
    search(QStringLiteral("請求"));
    EXPECT_TRUE(found().isEmpty());
    // The index built on first use.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->step().preparing(), 10000);
    EXPECT_EQ(screen->SearchProgressText->text(), QStringLiteral("索引を作成しました。"));
    EXPECT_FALSE(screen->SearchProgress->isVisible());
    // Another program appends to mailbox 3, past the store of this one.
    store::Record outside(store::kMailRecord);
    outside.setText(store::fields::Subject, QStringLiteral("請求書"));
    outside.setText(store::fields::From, QStringLiteral("keiri@example.jp"));
    outside.setText(store::fields::Date, kDec(14));
    outside.setText(store::fields::Body, QStringLiteral("12月分"));
    QFile file(program.folder().mailboxPath(3));
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(outside.bytes()), outside.bytes().size());
    file.close();
    EXPECT_FALSE(screen->service().ready()) << "the index no longer matches mailbox 3";
    search(QStringLiteral("請求"));
    ASSERT_EQ(found(), QStringList{QStringLiteral("ボックス3 / 請求書")}) << "an unnamed mailbox is still named";
    clickResult(0);
    EXPECT_EQ(form->state().CurrentBox, 3);
    EXPECT_EQ(shownMail(), (QStringList{QStringLiteral("請求書"), QStringLiteral("12月分")}));
}

TEST_F(SearchWindow, TheWindowsOwnDeleteKeepsTheIndexReady) {
    search(QStringLiteral("見積"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->step().preparing(), 10000);
    ASSERT_TRUE(screen->service().ready());
    clickTab(*form, 7);
    clickRow(form.get(), 0);  // 御見積書のご送付
    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(button(form.get(), QStringLiteral("Command3")), Qt::LeftButton);
    ASSERT_EQ(mailView(form.get())->rowCount(), 1);
    EXPECT_TRUE(screen->service().ready()) << "the delete and its compaction went into the index as they happened";
    search(QStringLiteral("見積"));
    EXPECT_EQ(found(), QStringList{QStringLiteral("送信履歴 / 見積のお願い")});
    search(QStringLiteral("打ち合わせ"));
    ASSERT_EQ(found(), QStringList{QStringLiteral("山田商事 / 打ち合わせ")});
    clickResult(0);
    EXPECT_EQ(shownMail()[0], QStringLiteral("打ち合わせ"));
}

// The data folder cannot be written (a read-only share, a folder of another user): the index cannot be made,
// the window says so, and every search is answered by reading the boxes.
TEST_F(SearchWindow, OnAFolderThatCannotBeWrittenTheWindowSaysSoAndStillFindsEverything) {
    const QString data = program.folder().dataFolder();
    const QByteArray dataPath = QFile::encodeName(data);
    ASSERT_EQ(::chmod(dataPath.constData(), 0555), 0);
    // Root writes anywhere: as root, the search runs under another user's id, for whom the folder (and the
    // folders above it, opened for reading) is what a read-only folder is to its user.
    const bool root = ::geteuid() == 0;
    if (root) {
        for (QString dir = data; dir.size() > 1 && dir != QStringLiteral("/tmp"); dir = QFileInfo(dir).path())
            if (dir != data) {
                ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0) << dir.toStdString();
            }
        ASSERT_EQ(::seteuid(65534), 0);
    }
    struct Restore {
        bool root;
        QByteArray path;
        ~Restore() {
            if (root) {
                EXPECT_EQ(::seteuid(0), 0);
            }
            ::chmod(path.constData(), 0755);
        }
    } restore{root, dataPath};
    ASSERT_NE(::faccessat(AT_FDCWD, dataPath.constData(), W_OK, AT_EACCESS), 0) << "the folder is still writable";
    ASSERT_EQ(::faccessat(AT_FDCWD, QFile::encodeName(program.folder().mailboxPath(1)).constData(), R_OK, AT_EACCESS), 0);

    search(QStringLiteral("見積"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->step().preparing(), 10000);
    EXPECT_EQ(screen->SearchProgressText->text(),
              QStringLiteral("索引を作成できませんでした。検索はボックスを直接読んで行います（時間がかかります）。"));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/search.db")));
    search(QStringLiteral("見積"));
    EXPECT_EQ(found(), (QStringList{QStringLiteral("送信履歴 / 見積のお願い"), QStringLiteral("山田商事 / 御見積書のご送付")}));
    EXPECT_EQ(screen->SearchStatus->text(), QStringLiteral("2 件見つかりました。"));
    search(QStringLiteral("ｶﾀｶﾅ"));
    EXPECT_EQ(found(), QStringList{QStringLiteral("佐藤デザイン / ＡＢＣ社のご案内")});
}

}  // namespace
