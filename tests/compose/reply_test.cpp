// The reply screen: its attachment and back rules through a fake view, then the screen in the window
// sending through the send step (history record first, the resets after a send that went through).
#include "ComposeFakes.h"
#include "ShellTestSupport.h"
#include "browser/MailView.h"
#include "compose/ComposeScreen.h"
#include "compose/ReplyScreen.h"
#include "compose/ReplyStep.h"
#include "shell/MainForm.h"
#include "shell/TabStrip.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using compose::ReplyScreen;
using compose::ReplyStep;

namespace {

// Each call is logged into done as a short text, so a test can check both which calls were made
// and in what order. Only the file, list and attach state is kept as separate fields.
struct FakeView : compose::ReplyView {
    void message(const QString& text) override { done << QStringLiteral("message ") + text; }
    void warnNoSelection(const QString& text) override { done << QStringLiteral("warn ") + text; }
    bool confirm(const QString& text) override {
        done << QStringLiteral("confirm ") + text;
        // Always answering No means any path that asks first takes its refusing branch.
        return false;
    }
    void fileError(const store::StoreError& error) override { done << QStringLiteral("error ") + error.path; }
    QString chooseFile() override {
        done << QStringLiteral("chooser");
        // When the queued answers run out, the empty string stands for a cancelled chooser.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString attachText() const override { return attach; }
    void setAttachText(const QString& text) override { attach = text; }
    void addListPath(const QString& path) override { list << path; }
    void clearList() override { list.clear(); }
    void setListVisible(bool visible) override { listVisible = visible; }
    void setAttachEnabled(bool enabled) override { attachEnabled = enabled; }
    services::ComposeFields fields() const override {
        // The fields are fixed except for the attachment text, so the "send" entry in the log
        // shows exactly which attachments would go out.
        return {QStringLiteral("to"), QStringLiteral("Re: s"), QStringLiteral("b"), attach, false};
    }
    void setMenusEnabled(bool enabled) override {
        done << (enabled ? QStringLiteral("menus on") : QStringLiteral("menus off"));
    }
    void showMainScreen() override { done << QStringLiteral("main screen"); }
    // An empty optional is the step's sign that another send was running.
    std::optional<services::SendReport> send(const services::ComposeFields& f) override {
        done << QStringLiteral("send ") + f.attachText;
        return report;
    }
    void resetCompose() override { done << QStringLiteral("reset compose"); }
    void setStatus(const QString& text) override { done << QStringLiteral("status ") + text; }

    QStringList answers, done, list;
    QString attach;
    bool listVisible = false, attachEnabled = true;
    // The step treats this default report as a send that went through; a later test uses {1, 1,
    // "550"} as one that failed.
    std::optional<services::SendReport> report = services::SendReport{1, 0, QString()};
};

TEST(ReplyStepTest, AttachThenAddTwiceJoinsThreePathsAndUsesUpAttach) {
    FakeView view;
    ReplyStep step(view);
    view.answers = {"/home/u/a.pdf", "/home/u/b.bin", "/home/u/見積.txt"};
    step.attach();
    EXPECT_FALSE(view.attachEnabled);
    step.add();
    step.add();
    EXPECT_EQ(view.attach, QStringLiteral("/home/u/a.pdf,/home/u/b.bin,/home/u/見積.txt"));
    EXPECT_EQ(view.list, (QStringList{"/home/u/a.pdf", "/home/u/b.bin", "/home/u/見積.txt"}));
    EXPECT_TRUE(view.listVisible);
    // A cancelled chooser adds nothing.
    step.add();
    EXPECT_EQ(view.list.size(), 3);
    // There are four chooser openings: one by attach and three by add, the last of which was
    // cancelled.
    EXPECT_EQ(view.done.count(QStringLiteral("chooser")), 4);
}

TEST(ReplyStepTest, CancelDropsEverythingAndOpensTheChooserAtOnce) {
    FakeView view;
    ReplyStep step(view);
    view.answers = {"/a", "/b"};
    step.attach();
    step.add();
    view.done.clear();
    view.answers = {"/new"};
    // Dropping replaces the whole earlier "/a,/b" text and list instead of appending to it. The
    // list is left hidden, and the only call logged is the chooser.
    step.drop();
    EXPECT_EQ(view.done, QStringList{QStringLiteral("chooser")});
    EXPECT_EQ(view.attach, QStringLiteral("/new"));
    EXPECT_EQ(view.list, QStringList{"/new"});
    EXPECT_FALSE(view.listVisible);
    EXPECT_FALSE(view.attachEnabled);
    // Cancelled this time: nothing is attached, and "添付" is used up all the same.
    step.drop();
    EXPECT_TRUE(view.attach.isEmpty());
    EXPECT_TRUE(view.list.isEmpty());
    EXPECT_FALSE(view.attachEnabled);
}

TEST(ReplyStepTest, AddWithoutAFirstAttachmentOnlyShowsTheListAndBackEnablesAttach) {
    FakeView view;
    ReplyStep step(view);
    step.add();
    EXPECT_TRUE(view.listVisible);
    EXPECT_FALSE(view.attachEnabled);
    // With no first attachment, add only shows the list and disables attach, without opening a
    // chooser.
    EXPECT_TRUE(view.done.isEmpty());  // no chooser
    step.back();
    // Back enables the menus before it shows the main screen, and it gives attach back.
    EXPECT_EQ(view.done, (QStringList{"menus on", "main screen"}));
    EXPECT_TRUE(view.attachEnabled);
}

TEST(ReplyStepTest, OnlyASendThatWentThroughResetsTheComposeScreenAndLeaves) {
    FakeView view;
    ReplyStep step(view);
    view.attach = QStringLiteral("/kept");
    step.send();
    // After a send that went through, the step resets the compose screen, then leaves, then sets
    // the status. It never enables the menus.
    EXPECT_EQ(view.done, (QStringList{"send /kept", "reset compose", "main screen",
                                      QStringLiteral("status ") + ReplyStep::kSentText}));
    EXPECT_FALSE(view.done.contains(QStringLiteral("menus on")));

    view.done.clear();
    view.report = services::SendReport{1, 1, QStringLiteral("550")};
    step.send();
    // For a failed report or an empty one, only the send is logged: nothing is reset and the
    // screen stays.
    EXPECT_EQ(view.done, QStringList{"send /kept"});
    view.done.clear();
    view.report.reset();  // another send was running
    step.send();
    EXPECT_EQ(view.done, QStringList{"send /kept"});
}

// The reply screen in the window, sending through the send step to a recorder.
struct ReplyWindow : ::testing::Test {
    TempProgram program;
    MessageBoxAnswerer boxes;
    SendRecorder mail;
    std::unique_ptr<MainForm> form;
    ReplyScreen* reply = nullptr;
    // Members are built in declaration order, so program already exists when history is opened
    // from its folder.
    store::RecordFile history = program.folder().sentHistory();

    void open() {
        program.addMail(3, QStringLiteral("ご案内"), QStringLiteral("佐藤 <sato@example.jp>"),
                        QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"), QStringLiteral("本文です。"));
        program.writeServerIni(QStringLiteral("pop.example.jp"), QStringLiteral("smtp.example.jp"),
                               QStringLiteral("me@example.jp"));
        // The recorder is given the history file so that it can note how many records existed at
        // the moment of each send.
        mail.history = &history;
        // The window is built only after the mail and server settings are written, so it sees both
        // when it starts.
        form = std::make_unique<MainForm>(program.folder(), &mail);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        reply = child<ReplyScreen>(form.get(), QStringLiteral("Frame8"));
        ASSERT_NE(reply, nullptr);
        // The file dialog is replaced by one that takes the queued paths in order; an empty queue
        // gives an empty string, which counts as a cancel.
        reply->setFileChooser([this](QWidget*) { return chosen.isEmpty() ? QString() : chosen.takeFirst(); });
    }
    void openReply() {
        // Row 0 of tab 9 is the one mail added to mailbox 3, so Command5 opens a reply to that
        // mail.
        clickTab(*form, 9);
        clickRow(form.get(), 0);
        QTest::mouseClick(button(form.get(), "Command5"), Qt::LeftButton);
        ASSERT_TRUE(reply->isVisible());
    }
    QString status() { return label(form.get(), QStringLiteral("Label17"))->text(); }
    compose::ComposeScreen* composeScreen() {
        return child<compose::ComposeScreen>(form.get(), QStringLiteral("Frame3"));
    }
    QStringList chosen;
};

// Before the reply, the compose screen holds a draft with broadcast switched on. The test shows
// that a reply that went through clears that draft but leaves the reply screen's own boxes filled.
TEST_F(ReplyWindow, ASentReplyIsRecordedFirstAndEmptiesTheComposeScreenNotItself) {
    open();
    composeScreen()->ToText->setText(QStringLiteral("draft@example.jp"));
    composeScreen()->BodyText->setPlainText(QStringLiteral("下書き"));
    composeScreen()->Option2->click();
    openReply();
    reply->Text42->setPlainText(QStringLiteral("承知しました。\n本文です。"));
    chosen = {program.root() + QStringLiteral("/a.txt"), program.root() + QStringLiteral("/b.txt")};
    // Command32 takes the first queued path and Command30 adds the second one, giving two list
    // rows.
    reply->Command32->click();
    reply->Command30->click();
    EXPECT_EQ(reply->List6->count(), 2);
    reply->Command34->click();

    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    ASSERT_EQ(mail.sent.size(), 1);
    EXPECT_EQ(mail.sent[0].to, QStringLiteral("佐藤 <sato@example.jp>"));
    EXPECT_EQ(mail.sent[0].subject, QStringLiteral("Re: ご案内"));
    EXPECT_EQ(mail.sent[0].body, QStringLiteral("承知しました。\n本文です。"));
    EXPECT_EQ(mail.sent[0].attachments,
              (QStringList{program.root() + QStringLiteral("/a.txt"), program.root() + QStringLiteral("/b.txt")}));
    // Exactly one record existed at the time of the send, so the history entry is written before
    // the mail goes out.
    EXPECT_EQ(mail.historyAtSend, QList<int>{1});  // the record was there before the mail went out
    const store::Record record = *history.read(1).value();
    EXPECT_EQ(record.text(store::fields::Subject).trimmed(), QStringLiteral("Re: ご案内"));
    EXPECT_EQ(record.text(store::fields::To).trimmed(), QStringLiteral("佐藤 <sato@example.jp>"));

    EXPECT_EQ(status(), QStringLiteral("送信を完了しました。"));
    EXPECT_FALSE(reply->isVisible());
    EXPECT_TRUE(tabStrip(form.get())->isVisible());
    EXPECT_TRUE(child<QWidget>(form.get(), QStringLiteral("Frame5"))->isVisible());
    // The compose screen is emptied and its broadcast off; the reply screen keeps its boxes.
    EXPECT_TRUE(composeScreen()->ToText->text().isEmpty());
    EXPECT_TRUE(composeScreen()->BodyText->toPlainText().isEmpty());
    EXPECT_FALSE(composeScreen()->Option2->isChecked());
    EXPECT_EQ(reply->Text40->text(), QStringLiteral("Re: ご案内"));
    // Text26 holds the paths joined by commas, so one comma means both attachments are still
    // there.
    EXPECT_EQ(reply->Text26->text().count(u','), 1);
    // "添付" stays used up after a send; only "戻る" gives it back.
    EXPECT_FALSE(reply->Command32->isEnabled());

    // The next reply overwrites recipient, subject and body; the attachments stay, their list hidden.
    openReply();
    // Opening a reply again refills the body from the received mail, and the edit made earlier is
    // lost.
    EXPECT_EQ(reply->Text42->toPlainText(), QStringLiteral("本文です。"));
    EXPECT_EQ(reply->Text26->text().count(u','), 1);
    EXPECT_FALSE(reply->List6->isVisible());
}

TEST_F(ReplyWindow, ARefusedReplyKeepsBothScreensAndSaysItFailed) {
    open();
    composeScreen()->SubjectText->setText(QStringLiteral("下書き"));
    openReply();
    // The recorder refuses this recipient. The failure reaches the step as an error report
    // containing 550.
    mail.refuse = {QStringLiteral("佐藤 <sato@example.jp>")};
    reply->Text42->setPlainText(QStringLiteral("大事な返事"));
    reply->Command34->click();

    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("送信エラー"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("550")));
    EXPECT_EQ(status(), QStringLiteral("送信に失敗しました。"));
    EXPECT_TRUE(reply->isVisible());
    EXPECT_FALSE(tabStrip(form.get())->isVisible());
    EXPECT_EQ(reply->Text42->toPlainText(), QStringLiteral("大事な返事"));
    EXPECT_EQ(composeScreen()->SubjectText->text(), QStringLiteral("下書き"));
    // The attempt is still in history, since the record is written before sending. The send button
    // stays enabled so the user can try again.
    EXPECT_EQ(history.wholeCount(), 1);  // the attempt is recorded
    EXPECT_TRUE(reply->Command34->isEnabled());
}

TEST_F(ReplyWindow, AttachingOnTheReplyScreenLeavesTheComposeScreenAlone) {
    open();
    openReply();
    chosen = {QStringLiteral("/x/1.bin")};
    // Command31 is the reply screen's drop, which clears the attachments and opens the chooser at
    // once.
    reply->Command31->click();  // 取り消し opens the chooser at once
    EXPECT_EQ(reply->Text26->text(), QStringLiteral("/x/1.bin"));
    EXPECT_FALSE(reply->Command32->isEnabled());
    EXPECT_TRUE(composeScreen()->AttachText->text().isEmpty());
    EXPECT_TRUE(composeScreen()->AttachCommand->isEnabled());
    // Command33 goes back, which gives attach back and enables the File menu again.
    reply->Command33->click();
    EXPECT_TRUE(reply->Command32->isEnabled());
    EXPECT_TRUE(menu(form.get(), QStringLiteral("mFile"))->menuAction()->isEnabled());
}

}  // namespace
