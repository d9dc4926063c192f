/*
 * Drives the real compose screen and main window through Qt Test: attachment buttons, keyboard
 * focus through the template box, clipboard pastes, clearing, the broadcast switch colour, filling
 * the recipient from the address list and the mouse-following help line. ScreenTest builds a
 * standalone ComposeScreen whose file chooser pops answers from a queue and counts its calls, so
 * an empty queue behaves as a cancelled chooser. WindowSendTest opens a MainForm over a temporary
 * program folder with SendRecorder as its mail library, clicks tab 2 and finds the screen by the
 * object name Frame3. open() must run before a test touches screen. The recorder's during hook
 * runs on the send worker and uses a blocking queued call to act on the GUI thread in the middle
 * of a send.
 */
#include "compose/ComposeScreen.h"
#include "ComposeFakes.h"
#include "ShellTestSupport.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

using compose::ComposeScreen;

namespace {

// Collects every row's text in order, so a whole list widget can be compared as one QStringList.
QStringList items(const QListWidget* list) {
    QStringList texts;
    for (int r = 0; r < list->count(); ++r) texts << list->item(r)->text();
    return texts;
}

// Reads the Base colour of List5's palette: the tests expect white (255, 255, 255) when not
// broadcasting and green (0, 128, 0) when broadcasting.
QColor listColour(const ComposeScreen& screen) { return screen.List5->palette().color(QPalette::Base); }

// The compose screen alone, its file chooser answering from a queue.
struct ScreenTest : ::testing::Test {
    ComposeScreen screen;
    QStringList answers;
    int chooserCalls = 0;
    // The templates are loaded first so the focus test has something to pick with the arrow key.
    // The chooser lambda captures this, so a test only needs to fill answers before it clicks.
    ScreenTest() {
        screen.addGreetingTemplates();
        screen.setFileChooser([this](QWidget*) {
            ++chooserCalls;
            // An exhausted queue returns an empty string, which the screen takes as a cancel.
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        screen.resize(800, 600);
        // The screen is shown so that isVisibleTo and focus checks reflect real widget state.
        screen.show();
    }
};

TEST_F(ScreenTest, AttachmentsComeThroughAttachFileThenAddAndPaste) {
    EXPECT_TRUE(screen.AttachCommand->isEnabled());
    EXPECT_FALSE(screen.Command9->isEnabled());
    EXPECT_FALSE(screen.List4->isVisibleTo(&screen));

    // "追加" with no first attachment only shows the list.
    screen.Command12->click();
    // Command12 pressed before any first attachment does not open the chooser; it only reveals
    // List4.
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(screen.List4->isVisibleTo(&screen));

    answers = {"/home/u/見積書.pdf", "/home/u/b.bin", "/home/u/c,d.txt"};
    // AttachCommand takes the first answer and then disables itself, while Command9 becomes
    // enabled.
    screen.AttachCommand->click();
    EXPECT_FALSE(screen.AttachCommand->isEnabled());
    EXPECT_TRUE(screen.Command9->isEnabled());
    screen.Command12->click();
    screen.Command9->click();
    // The three clicks have used up all three answers. The path box joins them with commas and
    // does not escape them, so a path that itself holds a comma (c,d.txt) cannot be told apart
    // there. The list keeps one row per path.
    EXPECT_EQ(screen.AttachText->text(), QStringLiteral("/home/u/見積書.pdf,/home/u/b.bin,/home/u/c,d.txt"));
    EXPECT_EQ(items(screen.List4), (QStringList{"/home/u/見積書.pdf", "/home/u/b.bin", "/home/u/c,d.txt"}));
    // The fields handed on for a send carry the path box text unchanged.
    EXPECT_EQ(screen.fields().attachText, screen.AttachText->text());

    // A cancelled chooser adds nothing.
    screen.Command12->click();
    // The queue is empty by now, so this click gets a cancel and the row count stays at 3.
    EXPECT_EQ(items(screen.List4).size(), 3);

    screen.Command13->click();  // 取り消し
    EXPECT_TRUE(screen.AttachText->text().isEmpty());
    // Command13 empties both the path box and the list, hides the list, and restores the button
    // states of a fresh screen.
    EXPECT_EQ(screen.List4->count(), 0);
    EXPECT_FALSE(screen.List4->isVisibleTo(&screen));
    EXPECT_FALSE(screen.Command9->isEnabled());
    EXPECT_TRUE(screen.AttachCommand->isEnabled());
}

TEST_F(ScreenTest, AttachFileIsUsedUpEvenWhenTheChooserIsCancelled) {
    screen.AttachText->setText(QStringLiteral("/kept"));
    // The queue is empty, so the chooser cancels. The button is still used up, and the existing
    // path box text is left alone.
    screen.AttachCommand->click();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_FALSE(screen.AttachCommand->isEnabled());
    EXPECT_EQ(screen.AttachText->text(), QStringLiteral("/kept"));
    EXPECT_EQ(screen.List4->count(), 0);
    // A second attachment through 添付File replaces what was there.
    screen.Command13->click();
    answers = {"/new"};
    screen.AttachCommand->click();
    // Once Command13 has enabled AttachCommand again, the chosen path replaces the box text rather
    // than being appended.
    EXPECT_EQ(screen.AttachText->text(), QStringLiteral("/new"));
}

// Walks the form with the keyboard: focus moves on with Tab, back with Shift+Tab.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to whichever widget holds focus, so the walk follows the window's real tab order. An
    // ASSERT inside this void helper only returns from the helper, and the test continues.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
}

TEST_F(ScreenTest, TabbingThroughTheTemplateBoxKeepsTheBodyAndAPickedTemplateGoesBeforeIt) {
    screen.activateWindow();
    // Focus and key events only land once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    screen.ToText->setFocus();
    QTest::keyClicks(screen.ToText, QStringLiteral("to@example.jp"));
    press(Qt::Key_Tab);
    ASSERT_TRUE(screen.SubjectText->hasFocus());
    QTest::keyClicks(screen.SubjectText, QStringLiteral("Quote"));
    press(Qt::Key_Tab);
    // The template box sits between the subject and the body in the tab order.
    ASSERT_TRUE(screen.Combo1->hasFocus());
    press(Qt::Key_Tab);
    ASSERT_TRUE(screen.BodyText->hasFocus());
    QTest::keyClicks(screen.BodyText, QStringLiteral("Dear all, the quote follows."));
    const QString typed = screen.BodyText->toPlainText();
    ASSERT_EQ(typed, QStringLiteral("Dear all, the quote follows."));

    // Back through the template box and forward again: nothing was picked, the body is untouched.
    press(Qt::Key_Backtab);
    ASSERT_TRUE(screen.Combo1->hasFocus());
    press(Qt::Key_Backtab);
    ASSERT_TRUE(screen.SubjectText->hasFocus());
    EXPECT_EQ(screen.BodyText->toPlainText(), typed);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_TRUE(screen.BodyText->hasFocus());
    // Passing through the box in both directions without a key press must insert nothing.
    EXPECT_EQ(screen.BodyText->toPlainText(), typed);

    // Picking the first template with the arrow key puts it before the body on a line of its own;
    // leaving the box afterwards changes nothing more.
    press(Qt::Key_Backtab);
    ASSERT_TRUE(screen.Combo1->hasFocus());
    // The Down arrow selects the first template that addGreetingTemplates loaded.
    press(Qt::Key_Down);
    const QString greeting = QStringLiteral("御社益々ご清祥の事とお慶び申し上げます。");
    // The template text, then one newline, then the typed text.
    EXPECT_EQ(screen.BodyText->toPlainText(), greeting + u'\n' + typed);
    press(Qt::Key_Tab);
    ASSERT_TRUE(screen.BodyText->hasFocus());
    EXPECT_EQ(screen.BodyText->toPlainText(), greeting + u'\n' + typed);
    // One undo takes the template out again.
    press(Qt::Key_Z, Qt::ControlModifier);
    // A single Ctrl+Z restores the typed text, which shows the template went in as one undoable
    // edit.
    EXPECT_EQ(screen.BodyText->toPlainText(), typed);
}

TEST_F(ScreenTest, ClipboardPastesTrimTheBodyButNotTheRecipient) {
    screen.BodyText->setPlainText(QStringLiteral("本文:"));
    QGuiApplication::clipboard()->setText(QStringLiteral("  貼り付け テキスト  "));
    screen.Command16->click();
    // Command16 appends the clipboard text to the body with its surrounding spaces removed; the
    // inner space stays.
    EXPECT_EQ(screen.BodyText->toPlainText(), QStringLiteral("本文:貼り付け テキスト"));
    QGuiApplication::clipboard()->setText(QStringLiteral(" to@example.jp "));
    screen.ToText->setText(QStringLiteral("old@example.jp"));
    screen.Command17->click();
    // Command17 replaces the recipient with the clipboard text exactly, padding included.
    EXPECT_EQ(screen.ToText->text(), QStringLiteral(" to@example.jp "));
}

TEST_F(ScreenTest, ClearEmptiesTheFieldsButKeepsTheAttachmentList) {
    answers = {"/a", "/b"};
    // AttachCommand takes /a and Command12 adds /b, so the list holds two rows and is visible.
    screen.AttachCommand->click();
    screen.Command12->click();
    screen.ToText->setText("to@example.jp");
    screen.SubjectText->setText("件名");
    screen.BodyText->setPlainText("本文");
    QTest::mouseClick(screen.Option2, Qt::LeftButton);
    ASSERT_TRUE(screen.Option2->isChecked());
    EXPECT_EQ(listColour(screen), QColor(0, 128, 0));

    // Command18 empties the text boxes, the path box and the broadcast switch, but leaves the list
    // rows and their visibility as they were.
    screen.Command18->click();
    EXPECT_TRUE(screen.ToText->text().isEmpty());
    EXPECT_TRUE(screen.SubjectText->text().isEmpty());
    EXPECT_TRUE(screen.BodyText->toPlainText().isEmpty());
    EXPECT_TRUE(screen.AttachText->text().isEmpty());
    EXPECT_FALSE(screen.Option2->isChecked());
    EXPECT_FALSE(screen.Command9->isEnabled());
    EXPECT_TRUE(screen.AttachCommand->isEnabled());
    EXPECT_EQ(listColour(screen), QColor(255, 255, 255));
    EXPECT_EQ(items(screen.List4), (QStringList{"/a", "/b"}));
    EXPECT_TRUE(screen.List4->isVisibleTo(&screen));
}

TEST_F(ScreenTest, BroadcastSwitchColoursTheListAndOffEmptiesTheRecipient) {
    EXPECT_EQ(listColour(screen), QColor(255, 255, 255));
    screen.ToText->setText("to@example.jp");
    QTest::mouseClick(screen.Option1, Qt::LeftButton);  // 取消 without broadcasting first
    // Option1 empties the recipient even when no broadcast was on.
    EXPECT_TRUE(screen.ToText->text().isEmpty());
    QTest::mouseClick(screen.Option2, Qt::LeftButton);
    EXPECT_EQ(listColour(screen), QColor(0, 128, 0));
    EXPECT_TRUE(screen.fields().broadcast);
    QTest::mouseClick(screen.Option1, Qt::LeftButton);
    EXPECT_EQ(listColour(screen), QColor(255, 255, 255));
    EXPECT_FALSE(screen.fields().broadcast);
}

TEST_F(ScreenTest, TheAddressListFillsTheRecipientTrimmedToSixtyCharacters) {
    TempProgram program;
    const QString longAddress = QStringLiteral(" ") + QString(70, u'x') + QStringLiteral("@example.jp");
    program.addAddress(QStringLiteral("山田"), QStringLiteral("yamada@example.jp"));
    program.addAddress(QStringLiteral("長い"), longAddress);
    ui::ListState state;
    MessageBoxAnswerer boxes;

    // TempProgram has written two address records; the screen reads them from the folder and
    // records its list state in state.
    auto filled = screen.fillAddresses(program.folder(), state);
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(screen.Text12->text(), QStringLiteral("2"));
    // Text12 shows the row count, and addressRecords gives the record number behind each row.
    EXPECT_EQ(screen.addressRecords(), (QList<int>{1, 2}));

    // A press below the rows with nothing selected.
    QTest::mouseClick(screen.List5->viewport(), Qt::LeftButton, {}, QPoint(5, screen.List5->viewport()->height() - 3));
    // The answerer records each message box; QTRY_COMPARE waits because the box may only appear
    // after further event processing.
    QTRY_COMPARE(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("データが選択されていません"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(screen.ToText->text().isEmpty());

    clickListRow(&screen, QStringLiteral("List5"), 0);
    EXPECT_EQ(screen.ToText->text(), QStringLiteral("yamada@example.jp"));  // without the field's padding
    clickListRow(&screen, QStringLiteral("List5"), 1);
    // longAddress is 1 space, 70 x's and 11 domain characters, 82 in all. left(60) keeps the space
    // and 59 x's, and trimmed drops the space, leaving 59 characters.
    EXPECT_EQ(screen.ToText->text(), longAddress.left(60).trimmed());
    EXPECT_EQ(screen.ToText->text().size(), 59);
}

TEST_F(ScreenTest, HelpLineFollowsTheMouse) {
    QEvent enter(QEvent::Enter);
    // The Enter event is sent straight to the button, so no real mouse movement is needed.
    QApplication::sendEvent(screen.AttachCommand, &enter);
    EXPECT_TRUE(screen.Text14->isVisibleTo(&screen));
    EXPECT_EQ(screen.Text14->toPlainText(), QStringLiteral("各種ファイルを添付して送信できます。"));
    QApplication::sendEvent(screen.BodyText->viewport(), &enter);
    // Entering the body's viewport hides the help line again.
    EXPECT_FALSE(screen.Text14->isVisibleTo(&screen));
}

// "送信" in the window, against a recording library.
struct WindowSendTest : ::testing::Test {
    // Declared first because history's initializer calls program.folder(), and members are built
    // in declaration order. form is declared after mail, so the window is destroyed before the
    // library it points to.
    TempProgram program;
    MessageBoxAnswerer boxes;
    SendRecorder mail;
    std::unique_ptr<MainForm> form;
    ComposeScreen* screen = nullptr;
    store::RecordFile history = program.folder().sentHistory();

    void open() {
        // The server settings are written before the form exists; the first send test expects
        // smtp.example to reach the library.
        program.writeServerIni(QStringLiteral("pop.example"), QStringLiteral("smtp.example"),
                               QStringLiteral("me@example.jp"));
        form = std::make_unique<MainForm>(program.folder(), &mail);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        clickTab(*form, 2);
        screen = child<ComposeScreen>(form.get(), QStringLiteral("Frame3"));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isVisible());
        // Set after opening, so each send can record how many history records exist at that
        // moment.
        mail.history = &history;
    }
};

TEST_F(WindowSendTest, ASendRecordsResetsAndReturnsToTheMainScreen) {
    open();
    screen->ToText->setText("to@example.jp");
    screen->SubjectText->setText("件名");
    screen->BodyText->setPlainText("本文");
    // The send has finished by the time click returns, because the recorder's lists are read
    // straight away.
    screen->Command14->click();
    ASSERT_EQ(mail.sent.size(), 1);
    EXPECT_EQ(mail.sent[0].to, QStringLiteral("to@example.jp"));
    EXPECT_EQ(mail.servers[0], QStringLiteral("smtp.example"));
    // {1} means the mail's own history record was already written when the library was called.
    EXPECT_EQ(mail.historyAtSend, (QList<int>{1}));
    EXPECT_TRUE(screen->ToText->text().isEmpty());
    EXPECT_TRUE(screen->SubjectText->text().isEmpty());
    EXPECT_FALSE(screen->isVisible());
    // After a successful send the compose screen is hidden and Frame5 is shown, with the
    // completion text in Label17.
    EXPECT_TRUE(child<QWidget>(form.get(), QStringLiteral("Frame5"))->isVisible());
    EXPECT_EQ(label(form.get(), QStringLiteral("Label17"))->text(), QStringLiteral("送信を完了しました。"));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(WindowSendTest, ARefusedBroadcastPassIsShownAndTheScreenKeepsItsContents) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("a@example.jp"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("b@example.jp"));
    program.addAddress(QStringLiteral("三"), QStringLiteral("c@example.jp"));
    open();
    mail.refuse = {QStringLiteral("b@example.jp")};
    screen->SubjectText->setText("お知らせ");
    screen->BodyText->setPlainText("本文");
    screen->AttachText->setText("/tmp/x");
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    // A second click while the first send runs is refused.
    int secondClicks = 0;
    QStringList progress;  // the status line as each mail goes out
    QStringList refusals;  // and after a second send was asked for
    // Runs on the send worker before each mail. BlockingQueuedConnection runs the lambda on the
    // screen's thread and holds the worker until it returns, so button and status state are read
    // mid-send.
    mail.during = [&] {
        QMetaObject::invokeMethod(
            screen,
            [&] {
                // Counts how many times the send button is disabled at this point; it should be
                // once per mail.
                if (!screen->Command14->isEnabled()) ++secondClicks;
                progress << label(form.get(), QStringLiteral("Label17"))->text();
                // click() on a disabled QPushButton does nothing, so no second send starts from
                // here.
                screen->Command14->click();
                // Past the disabled button, straight to the step: refused as well.
                screen->step().send();
                refusals << label(form.get(), QStringLiteral("Label17"))->text();
            },
            Qt::BlockingQueuedConnection);
    };
    screen->Command14->click();
    EXPECT_EQ(secondClicks, 3);
    // The status line shows the pass count n/3 before each mail.
    EXPECT_EQ(progress, (QStringList{"メールを送信中です。しばらくお待ち下さい。 1/3",
                                     "メールを送信中です。しばらくお待ち下さい。 2/3",
                                     "メールを送信中です。しばらくお待ち下さい。 3/3"}));
    EXPECT_EQ(refusals, QStringList(3, QStringLiteral("送信中です。終わるまでお待ち下さい。")));
    ASSERT_EQ(mail.sent.size(), 3);
    // Each mail's history record exists before that mail goes out: 1, 2, 3.
    EXPECT_EQ(mail.historyAtSend, (QList<int>{1, 2, 3}));
    auto all = history.readAll();
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 3);
    // The To field is compared trimmed, so padding in the stored record does not matter.
    EXPECT_EQ((*all)[1].text(store::fields::To).trimmed(), QStringLiteral("b@example.jp"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("送信エラー"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("550 5.1.1 <b@example.jp>")));
    // One error box for the whole pass, carrying the server's reply and an Ok button only.
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(label(form.get(), QStringLiteral("Label17"))->text(),
              QStringLiteral("送信に失敗しました。（失敗 1/3 件）"));
    // Kept for another try.
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("お知らせ"));
    EXPECT_EQ(screen->AttachText->text(), QStringLiteral("/tmp/x"));
    EXPECT_TRUE(screen->Option2->isChecked());
    EXPECT_TRUE(screen->Command14->isEnabled());
    // The screen says that the next send goes only to the address it did not reach.
    EXPECT_TRUE(screen->Text14->isVisible());
    EXPECT_TRUE(screen->Text14->toPlainText().contains(QStringLiteral("b@example.jp")))
        << screen->Text14->toPlainText().toStdString();
    // The help line names the unreached address and leaves out those already reached.
    EXPECT_FALSE(screen->Text14->toPlainText().contains(QStringLiteral("a@example.jp")));

    // 送信 again: b alone gets the mail; a and c, who have it, get no second copy.
    mail.during = nullptr;
    mail.refuse.clear();
    boxes.seen.clear();
    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    ASSERT_EQ(mail.sent.size(), 4);
    // The retry goes to b alone and keeps the subject kept from the failed pass.
    EXPECT_EQ(mail.sent[3].to, QStringLiteral("b@example.jp"));
    EXPECT_EQ(mail.sent[3].subject, QStringLiteral("お知らせ"));
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(history.wholeCount(), 4);
    EXPECT_EQ(label(form.get(), QStringLiteral("Label17"))->text(), QStringLiteral("送信を完了しました。"));
    // After the full success the broadcast switch is off and the sent fields are emptied.
    EXPECT_FALSE(screen->Option2->isChecked());
    EXPECT_TRUE(screen->SubjectText->text().isEmpty());
}

TEST_F(WindowSendTest, TextTypedWhileASendRunsIsKeptWhenItEnds) {
    open();
    screen->ToText->setText("to@example.jp");
    screen->SubjectText->setText("件名");
    screen->BodyText->setPlainText("本文");
    mail.during = [&] {
        QMetaObject::invokeMethod(
            screen,
            [&] {
                // The cursor is moved to the end, so the typed " PS" is appended to the body.
                QTextCursor end = screen->BodyText->textCursor();
                end.movePosition(QTextCursor::End);
                screen->BodyText->setTextCursor(end);
                QTest::keyClicks(screen->BodyText, QStringLiteral(" PS"));
            },
            Qt::BlockingQueuedConnection);
    };
    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    ASSERT_EQ(mail.sent.size(), 1);
    // The mail carries the body as it was when the send began.
    EXPECT_EQ(mail.sent[0].body, QStringLiteral("本文"));
    EXPECT_EQ(label(form.get(), QStringLiteral("Label17"))->text(), QStringLiteral("送信を完了しました。"));
    // What was sent is emptied; what was typed meanwhile stays.
    EXPECT_TRUE(screen->ToText->text().isEmpty());
    EXPECT_TRUE(screen->SubjectText->text().isEmpty());
    // The body changed during the send, so it is kept whole; the recipient and subject, which were
    // unchanged, are emptied.
    EXPECT_EQ(screen->BodyText->toPlainText(), QStringLiteral("本文 PS"));
}

}  // namespace
