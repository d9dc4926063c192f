// The compose screen's rules and the attachment rules it shares with the reply screen, through fake views:
// no widgets, no clipboard, no files.
#include "compose/ComposeStep.h"
#include "compose/AttachmentList.h"
#include "compose/ReplyStep.h"
#include "store/Result.h"

#include <gtest/gtest.h>

#include <functional>

using compose::AttachmentList;
using compose::AttachmentRules;
using compose::ComposeStep;
using compose::ComposeView;
using compose::SendResult;

namespace {

// The attachment boxes of either screen.
struct FakeAttachments : virtual compose::AttachmentView {
    // Counts each call and pops the next answer. Both an exhausted queue and an empty string in it
    // act as a cancel.
    QString chooseFile() override {
        ++chooserCalls;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString attachText() const override { return attach; }
    void setAttachText(const QString& text) override { attach = text; }
    void addListPath(const QString& path) override { list << path; }
    void clearList() override { list.clear(); }
    void setListVisible(bool visible) override { listVisible = visible; }
    void setAttachEnabled(bool enabled) override { attachEnabled = enabled; }
    void setPasteEnabled(bool enabled) override { pasteEnabled = enabled; }

    QStringList answers, list;
    QString attach;
    int chooserCalls = 0;
    // The starting flags match a fresh screen: list hidden, first-attachment button on, paste off.
    bool listVisible = false, attachEnabled = true, pasteEnabled = false;
};

// The attachment buttons as a user presses them: a = first attachment, + = add, x = drop, s = before send.
void press(AttachmentList& list, const QString& keys) {
    // Characters other than a, +, x and s are ignored.
    for (QChar key : keys) {
        if (key == u'a')
            list.attach();
        else if (key == u'+')
            list.add();
        else if (key == u'x')
            list.drop();
        else if (key == u's')
            list.beforeSend();
    }
}

struct AttachmentCase {
    const char* name;
    AttachmentRules rules;
    const char* keys;
    // An empty string in the middle of the list cancels that one chooser call, as in the
    // "cancelled add" case.
    QStringList answers;  // of the chooser, in order; an empty one cancels
    QString attach;       // the path box afterwards
    QStringList list;
    bool listVisible, attachEnabled, pasteEnabled;
    int chooserCalls;
};

// Compose and reply differ in three ways here. Reply leaves paste disabled in every case. Under
// reply, + without a first attachment uses up 添付 as well. A reply drop opens the chooser again at
// once, so "a+x" makes 3 chooser calls under reply against 2 under compose.
TEST(AttachmentListTest, ComposeAndReplyRulesTable) {
    const auto compose = compose::kComposeAttachments;
    const auto reply = compose::kReplyAttachments;
    // clang-format off
    const AttachmentCase cases[] = {
        {"three files in order", compose, "a++", {"/a.pdf", "/b,c.bin", "/見積.txt"}, "/a.pdf,/b,c.bin,/見積.txt",
         {"/a.pdf", "/b,c.bin", "/見積.txt"}, true, false, true, 3},
        {"reply: three files in order", reply, "a++", {"/a", "/b", "/c"}, "/a,/b,/c", {"/a", "/b", "/c"}, true,
         false, false, 3},
        {"cancelled first: button used up all the same", compose, "a", {}, "", {}, false, false, true, 1},
        {"reply: cancelled first", reply, "a", {}, "", {}, false, false, false, 1},
        {"add without a first only shows the list", compose, "+", {"/never"}, "", {}, true, true, false, 0},
        {"reply: add without a first also uses up 添付", reply, "+", {"/never"}, "", {}, true, false, false, 0},
        {"cancelled add adds nothing", compose, "a+", {"/a", ""}, "/a", {"/a"}, true, false, true, 2},
        {"drop gives the first button back", compose, "a+x", {"/a", "/b"}, "", {}, false, true, false, 2},
        {"reply: drop chooses a new first at once", reply, "a+x", {"/a", "/b", "/new"}, "/new", {"/new"}, false,
         false, false, 3},
        {"reply: drop with the chooser cancelled", reply, "ax", {"/a", ""}, "", {}, false, false, false, 2},
        {"a second first attachment replaces the path box", compose, "axa", {"/a", "/b"}, "/b", {"/b"}, false,
         false, true, 2},
        {"before a send: list hidden, 添付File back, paths kept", compose, "a+s", {"/a", "/b"}, "/a,/b",
         {"/a", "/b"}, false, true, false, 2},
    };
    // clang-format on
    for (const AttachmentCase& c : cases) {
        // Each failure is labelled with its case name, since all the cases share one test.
        SCOPED_TRACE(c.name);
        FakeAttachments view;
        view.answers = c.answers;
        // A fresh view and list for each case, so no state carries over between rows.
        AttachmentList list(view, c.rules);
        // The keys are ASCII, so Latin-1 decoding is enough.
        press(list, QString::fromLatin1(c.keys));
        EXPECT_EQ(view.attach, c.attach);
        EXPECT_EQ(view.list, c.list);
        EXPECT_EQ(view.listVisible, c.listVisible);
        EXPECT_EQ(view.attachEnabled, c.attachEnabled);
        EXPECT_EQ(view.pasteEnabled, c.pasteEnabled);
        EXPECT_EQ(view.chooserCalls, c.chooserCalls);
    }
}

TEST(AttachmentListTest, ClearEmptiesBothBoxesAndGivesTheFirstButtonBack) {
    // Both rule sets must end in the same state after clear, even though they differ elsewhere.
    for (const AttachmentRules& rules : {compose::kComposeAttachments, compose::kReplyAttachments}) {
        FakeAttachments view;
        view.answers = {"/a", "/b"};
        AttachmentList list(view, rules);
        press(list, QStringLiteral("a+"));
        list.clear();
        EXPECT_TRUE(view.attach.isEmpty());
        EXPECT_TRUE(view.list.isEmpty());
        EXPECT_FALSE(view.listVisible);
        EXPECT_TRUE(view.attachEnabled);
        EXPECT_FALSE(view.pasteEnabled);
    }
}

// The compose screen's boxes, clipboard, address rows and window.
struct FakeComposeView : ComposeView, FakeAttachments {
    // said logs messages, warnings, file errors, list focus and the main-screen switch in order.
    // confirm always answers no.
    void message(const QString& text) override { said << QStringLiteral("message ") + text; }
    void warnNoSelection(const QString& text) override { said << QStringLiteral("warn ") + text; }
    bool confirm(const QString&) override { return false; }
    void fileError(const store::StoreError& error) override { said << QStringLiteral("file ") + error.path; }

    services::ComposeFields fields() const override { return {to, subject, body, attach, broadcast}; }
    // Any box other than To or Subject writes the body.
    void setBoxText(Box box, const QString& text) override {
        (box == Box::To ? to : box == Box::Subject ? subject : body) = text;
    }
    // bodyEdits keeps the body after each prepend or append, so tests can count the edits.
    void prependToBody(const QString& text) override {
        body.prepend(text);
        bodyEdits << body;
    }
    void appendToBody(const QString& text) override {
        body.append(text);
        bodyEdits << body;
    }
    QString clipboardText() const override { return clipboard; }
    void switchBroadcastOff() override { broadcast = false; }
    void setListColour(bool broadcasting) override { green = broadcasting; }
    std::optional<int> selectedAddressRow() const override { return selectedRow; }
    void focusAddressList() override { said << QStringLiteral("focus list"); }
    // An unreadable book gives a StoreError, and a row past the end gives an empty optional, which
    // stands for a record that is gone.
    store::Result<std::optional<QString>> addressOfRow(int row) const override {
        if (unreadable) return store::StoreError{QStringLiteral("vbmdata20.data"), QStringLiteral("read")};
        if (row >= book.size()) return std::optional<QString>();
        return std::optional<QString>(book[row]);
    }
    store::Result<QStringList> broadcastAddresses() const override {
        if (unreadable) return store::StoreError{QStringLiteral("vbmdata20.data"), QStringLiteral("read")};
        return book;
    }
    void showHelp(const QString& text) override { help = text; }
    void hideHelp() override { help.clear(); }
    bool sendRunning() const override { return running; }
    // The recipients are logged before during runs, and f was captured before it, so edits made in
    // during never reach what is sent. Example: four addresses with b and d refused gives passes
    // 4, failed 2 and undelivered [b, d]. A result is returned every time.
    std::optional<SendResult> send(const services::ComposeFields& f, const QStringList& recipients) override {
        sends << (f.broadcast ? recipients : QStringList{f.to});
        if (during) during();
        SendResult result;
        const QStringList passes = f.broadcast ? recipients : QStringList{f.to};
        result.report.passes = int(passes.size());
        for (const QString& r : passes)
            if (refuse.contains(r)) {
                ++result.report.failed;
                result.undelivered << r;
            }
        return result;
    }
    void showMainScreen() override { said << QStringLiteral("main screen"); }
    void setStatus(const QString& text) override { status = text; }

    QString to, subject, body, clipboard, help, status;
    bool broadcast = false, green = false, unreadable = false, running = false;
    std::optional<int> selectedRow;
    QStringList book, refuse, said, bodyEdits;
    QList<QStringList> sends;  // the recipients of each send
    std::function<void()> during;
};

TEST(ComposeStepTest, APickedTemplateGoesBeforeTheBodyAsOneEdit) {
    struct Case {
        const char* name;
        QString body, picked, expected;
    } cases[] = {
        {"before a typed body, on its own line", "書きかけの本文", "いつもお世話になっております。",
         "いつもお世話になっております。\n書きかけの本文"},
        {"into an empty body", "", "平素のご愛顧誠にありがとうございます。", "平素のご愛顧誠にありがとうございます。"},
        {"an empty pick changes nothing", "本文", "", "本文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComposeView view;
        ComposeStep step(view);
        view.body = c.body;
        // templatePicked receives the picked text itself, not an index.
        step.templatePicked(c.picked);
        EXPECT_EQ(view.body, c.expected);
        // Never a replacement of the whole body: at most one edit that adds text.
        EXPECT_LE(view.bodyEdits.size(), 1);
    }
}

TEST(ComposeStepTest, ClipboardPastesTrimOnlyTheBody) {
    FakeComposeView view;
    ComposeStep step(view);
    view.body = QStringLiteral("本文:");
    view.clipboard = QStringLiteral("  貼り付け\tテキスト  ");
    step.pasteBody();
    // Only outer whitespace is removed; the inner tab stays.
    EXPECT_EQ(view.body, QStringLiteral("本文:貼り付け\tテキスト"));
    view.clipboard = QStringLiteral(" to@example.jp ");
    step.pasteRecipient();
    EXPECT_EQ(view.to, QStringLiteral(" to@example.jp "));
}

TEST(ComposeStepTest, ThePressedAddressRowFillsTheRecipient) {
    FakeComposeView view;
    ComposeStep step(view);
    const QString longAddress = QStringLiteral(" ") + QString(70, u'x') + QStringLiteral("@example.jp");
    // Row 0 carries 73 spaces of padding, which must not reach the recipient.
    view.book = {QStringLiteral("yamada@example.jp") + QString(73, u' '), longAddress};

    step.addressPressed();  // nothing selected
    // The warning comes first and the list then gets focus.
    EXPECT_EQ(view.said, (QStringList{"warn データが選択されていません", "focus list"}));
    EXPECT_TRUE(view.to.isEmpty());

    view.selectedRow = 0;
    step.addressPressed();
    EXPECT_EQ(view.to, QStringLiteral("yamada@example.jp"));
    view.selectedRow = 1;
    step.addressPressed();
    // longAddress is 82 characters long; its first 60 are a space and 59 x's, and trimming drops
    // the space.
    EXPECT_EQ(view.to, QString(59, u'x'));  // the first 60 characters, the leading space removed

    view.selectedRow = 5;  // a record that is gone
    step.addressPressed();
    // Row 5 is past the book's end, so the recipient keeps its previous value.
    EXPECT_EQ(view.to, QString(59, u'x'));
    view.unreadable = true;
    view.said.clear();
    step.addressPressed();
    // A read failure reports the file's path through fileError and does not change the recipient.
    EXPECT_EQ(view.said, QStringList{"file vbmdata20.data"});
}

TEST(ComposeStepTest, ClearEmptiesTheFieldsAndKeepsTheAttachmentList) {
    FakeComposeView view;
    ComposeStep step(view);
    view.answers = {"/a", "/b"};
    step.attach();
    step.add();
    view.to = "to", view.subject = "s", view.body = "b", view.broadcast = true;
    // broadcastOn turns the list green, so clear has a colour to reset.
    step.broadcastOn();
    step.clear();
    const services::ComposeFields f = view.fields();
    EXPECT_TRUE(f.to.isEmpty() && f.subject.isEmpty() && f.body.isEmpty() && f.attachText.isEmpty());
    EXPECT_FALSE(f.broadcast);
    EXPECT_FALSE(view.green);
    EXPECT_TRUE(view.attachEnabled);
    EXPECT_FALSE(view.pasteEnabled);
    // clear keeps the list rows and their visibility, unlike a successful send.
    EXPECT_EQ(view.list, (QStringList{"/a", "/b"}));
    EXPECT_TRUE(view.listVisible);
}

TEST(ComposeStepTest, ASendThatWentThroughEmptiesOnlyWhatWasSent) {
    FakeComposeView view;
    ComposeStep step(view);
    view.answers = {"/a"};
    step.attach();
    view.to = "to@example.jp", view.subject = "件名", view.body = "本文";
    // While the send runs the user goes on writing the body.
    view.during = [&] { view.body += QStringLiteral("、続き"); };
    step.send();
    EXPECT_EQ(view.sends, QList<QStringList>{{"to@example.jp"}});
    EXPECT_TRUE(view.to.isEmpty());
    EXPECT_TRUE(view.subject.isEmpty());
    // The changed body is kept whole, while the recipient and subject are emptied.
    EXPECT_EQ(view.body, QStringLiteral("本文、続き"));
    EXPECT_TRUE(view.attach.isEmpty());
    // After a successful send the attachment list is emptied as well, unlike after clear.
    EXPECT_TRUE(view.list.isEmpty());
    EXPECT_TRUE(view.attachEnabled);
    EXPECT_EQ(view.said, QStringList{"main screen"});
    EXPECT_EQ(view.status, ComposeStep::kSentText);
}

TEST(ComposeStepTest, AfterAPartialBroadcastOnlyTheUnreachedGetTheNextSend) {
    FakeComposeView view;
    ComposeStep step(view);
    view.book = {"a@example.jp", "b@example.jp", "c@example.jp", "d@example.jp"};
    view.refuse = {"b@example.jp", "d@example.jp"};
    view.subject = "お知らせ", view.body = "本文", view.broadcast = true;
    step.broadcastOn();

    step.send();
    // The pending list holds exactly the refused addresses, in book order.
    EXPECT_EQ(step.pendingRecipients(), (QStringList{"b@example.jp", "d@example.jp"}));
    EXPECT_EQ(view.subject, QStringLiteral("お知らせ"));  // the screen is kept for the retry
    EXPECT_TRUE(view.broadcast);
    // The help line gives the count and the addresses still owed the mail.
    EXPECT_TRUE(view.help.contains(QStringLiteral("2 件")) && view.help.contains(QStringLiteral("d@example.jp")))
        << view.help.toStdString();

    view.refuse = {"d@example.jp"};
    step.send();
    // The second send went to b and d and only d was refused again, so this send goes to d alone.
    step.send();  // d still refuses: only d again
    view.refuse.clear();
    step.send();
    EXPECT_EQ(view.sends, (QList<QStringList>{{"a@example.jp", "b@example.jp", "c@example.jp", "d@example.jp"},
                                              {"b@example.jp", "d@example.jp"},
                                              {"d@example.jp"},
                                              {"d@example.jp"}}));
    // A full success forgets the pending list, switches broadcast off, empties the subject and
    // hides the help.
    EXPECT_TRUE(step.pendingRecipients().isEmpty());
    EXPECT_FALSE(view.broadcast);
    EXPECT_TRUE(view.subject.isEmpty());
    EXPECT_TRUE(view.help.isEmpty());

    // A fresh broadcast goes to the whole list again.
    view.subject = "次", view.broadcast = true;
    step.send();
    // With nothing pending, the broadcast reads the whole book again: 4 addresses.
    EXPECT_EQ(view.sends.last().size(), 4);
}

TEST(ComposeStepTest, SwitchingTheBroadcastOffOrClearingForgetsTheUnreached) {
    for (const bool viaClear : {false, true}) {
        SCOPED_TRACE(viaClear ? "クリア" : "取消");
        FakeComposeView view;
        ComposeStep step(view);
        view.book = {"a@example.jp", "b@example.jp"};
        view.refuse = {"b@example.jp"};
        view.broadcast = true;
        step.send();
        ASSERT_EQ(step.pendingRecipients(), QStringList{"b@example.jp"});
        if (viaClear)
            step.clear();
        else
            step.broadcastOff();
        // Both the broadcast switch turning off and clear drop the pending addresses and hide the
        // help.
        EXPECT_TRUE(step.pendingRecipients().isEmpty());
        EXPECT_TRUE(view.help.isEmpty());
        view.broadcast = true;
        view.refuse.clear();
        step.send();
        // With nothing pending, the next broadcast goes to the whole book again.
        EXPECT_EQ(view.sends.last(), (QStringList{"a@example.jp", "b@example.jp"}));
    }
}

TEST(ComposeStepTest, ASendIsRefusedWhileAnotherRunsAndWhenTheBookCannotBeRead) {
    FakeComposeView view;
    ComposeStep step(view);
    view.answers = {"/a"};
    step.attach();
    view.running = true;
    step.send();
    // While a send is running the step only sets the busy status; it sends nothing and changes
    // nothing on the screen.
    EXPECT_EQ(view.status, ComposeStep::kBusyText);
    EXPECT_TRUE(view.sends.isEmpty());
    EXPECT_FALSE(view.attachEnabled);  // nothing of the screen changed

    view.running = false;
    view.broadcast = true;
    view.unreadable = true;
    step.send();
    EXPECT_TRUE(view.sends.isEmpty());
    // Broadcasting reads the book before sending, so a read failure stops the send and is reported
    // through fileError.
    EXPECT_EQ(view.said, QStringList{"file vbmdata20.data"});
}

TEST(ComposeStepTest, AFailedSingleSendKeepsEverythingAndRemembersNothing) {
    FakeComposeView view;
    ComposeStep step(view);
    view.to = "nosuchuser@example.jp", view.body = "本文";
    view.refuse = {"nosuchuser@example.jp"};
    step.send();
    EXPECT_EQ(view.to, QStringLiteral("nosuchuser@example.jp"));
    EXPECT_EQ(view.body, QStringLiteral("本文"));
    EXPECT_TRUE(step.pendingRecipients().isEmpty());
    // A refused single send keeps every field and records no pending address, because the pending
    // list is kept only for broadcasts. The step reports nothing through the view and does not
    // switch to the main screen.
    EXPECT_TRUE(view.said.isEmpty());
}

}  // namespace
