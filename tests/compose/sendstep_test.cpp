/*
 * Drives SendStep directly, with a recording mail service and a view that collects statuses,
 * errors and yields, and checks the sent history it writes. Each pass writes its record before the
 * service is called and afterwards marks the outcome in the record's Reserved field; broadcasts
 * make one pass per address entry and keep going after a refusal. MarkFixture swaps in a service
 * whose answer a test sets and a hook that runs while the mail is with the service, used to catch
 * the pending mark and to compact the history mid-send. The last test opens the whole window over
 * such a history and checks the marks its list shows.
 */
#include "services/SendStep.h"
#include "ComposeFakes.h"
#include "ShellTestSupport.h"
#include "store/RecordFile.h"
#include "store/SentMark.h"
#include "compose/ComposeScreen.h"
#include "shell/MainForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <QDir>
#include <QFile>

#include <optional>

using services::ComposeFields;
using services::SendStep;

namespace {

// Keeps every status and error in call order, answers a fixed clock text padded with spaces, and
// counts the yields.
class FakeSendView : public services::SendView {
public:
    void setStatus(const QString& text) override { statuses << text; }
    void sendError(const QString& text) override { errors << text; }
    QString clock() const override { return QStringLiteral(" 2026/12/13 19:10:00 "); }
    void yieldToEvents() override { ++yields; }
    QStringList statuses, errors;
    int yields = 0;
};

struct SendFixture : ::testing::Test {
    TempProgram program;
    // The first field is what service.servers records as the SMTP server.
    store::ServerSettings settings{QStringLiteral("smtp.example"), QStringLiteral("pop.example"),
                                   QStringLiteral("me@example.jp"), 0};
    // service.history points here, so the recorder can note how many records the file held at each
    // send.
    store::RecordFile history = program.folder().sentHistory();
    SendRecorder service;
    FakeSendView view;
    // Declared after settings, service and view, so those members are constructed before step is
    // given them.
    SendStep step{service, program.folder(), settings, view};
    SendFixture() {
        EXPECT_TRUE(program.folder().ensureLayout().ok());
        service.history = &history;
    }

    QList<store::Record> records() {
        auto all = history.readAll();
        EXPECT_TRUE(all.ok());
        return all.ok() ? *all : QList<store::Record>{};
    }
};

TEST_F(SendFixture, OneSendRecordsBeforeSendingAndAppendsAfterEarlierRecords) {
    // The history file does not exist until the first send writes its record.
    EXPECT_FALSE(QFile::exists(history.path()));
    const ComposeFields fields{QStringLiteral("  you@example.jp "), QStringLiteral(" 件名 "),
                               QStringLiteral(" 本文\r\n2行目 "), QStringLiteral("/tmp/a.bin,/tmp/b.txt"), false};
    // An empty recipient list; with the last field false the send goes to fields.to.
    auto first = step.send(fields, {});
    EXPECT_TRUE(first.ok()) << first.lastError.toStdString();
    auto second = step.send(fields, {});
    EXPECT_TRUE(second.ok());

    ASSERT_EQ(service.sent.size(), 2);
    EXPECT_EQ(service.historyAtSend, (QList<int>{1, 2}));  // the first send created the file with record 1
    // The wire gets the texts as typed; the attachments as separate paths.
    EXPECT_EQ(service.sent[0].to, fields.to);
    EXPECT_EQ(service.sent[0].subject, fields.subject);
    // The attachment text, comma-separated, reaches the service as a list of paths.
    EXPECT_EQ(service.sent[0].attachments, (QStringList{"/tmp/a.bin", "/tmp/b.txt"}));
    EXPECT_EQ(service.servers[0], settings.SmtpServer);

    const auto all = records();
    ASSERT_EQ(all.size(), 2);
    for (const store::Record& r : all) {
        EXPECT_EQ(r.text(store::fields::To).trimmed(), QStringLiteral("you@example.jp"));
        EXPECT_EQ(r.text(store::fields::Subject).trimmed(), QStringLiteral("件名"));
        EXPECT_EQ(r.text(store::fields::Body).trimmed(), QStringLiteral("本文\r\n2行目"));
        EXPECT_EQ(r.text(store::fields::Date).trimmed(), QStringLiteral("2026/12/13 19:10:00"));
        EXPECT_EQ(r.flag(), 1);
        EXPECT_EQ(store::sentOutcome(r), store::SentOutcome::Sent);
    }
    // Each send shows the sending text, then the completion text.
    EXPECT_EQ(view.statuses,
              (QStringList{services::SendingText(), "送信完了です。", services::SendingText(), "送信完了です。"}));
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(SendFixture, BroadcastSendsToEachEntryAndRecordsTheRealRecipients) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("a@example.jp"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("  b@example.jp"));
    program.addAddress(QStringLiteral("三"), QStringLiteral("c@example.jp"));
    // The list {1, 2, 3} names the three entries just added; the result holds their addresses in
    // that order.
    auto recipients = services::BroadcastRecipients(program.folder(), {1, 2, 3});
    ASSERT_TRUE(recipients.ok());
    // Leading spaces stay, the trailing padding of the 90-character field goes.
    EXPECT_EQ(*recipients, (QStringList{"a@example.jp", "  b@example.jp", "c@example.jp"}));

    // The refusal matches the address with its leading spaces, as the service receives it.
    service.refuse = QStringList{"  b@example.jp"};
    const ComposeFields fields{QStringLiteral("typed@example.jp"), QStringLiteral("お知らせ"), QStringLiteral("本文"),
                               QString(), true};
    const auto report = step.send(fields, *recipients);
    EXPECT_EQ(report.passes, 3);
    EXPECT_EQ(report.failed, 1);
    ASSERT_EQ(service.sent.size(), 3);  // the refusal does not stop the later passes
    EXPECT_EQ(service.sent[2].to, QStringLiteral("c@example.jp"));
    const auto all = records();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].text(store::fields::To).trimmed(), QStringLiteral("a@example.jp"));
    EXPECT_EQ(all[1].text(store::fields::To).trimmed(),
              QStringLiteral("b@example.jp"));  // trimmed as every record field
    EXPECT_EQ(all[2].text(store::fields::To).trimmed(), QStringLiteral("c@example.jp"));
    ASSERT_EQ(view.errors.size(), 1);
    // The error text carries the recorder's refusal reply.
    EXPECT_TRUE(view.errors[0].contains(QStringLiteral("550 5.1.1"))) << view.errors[0].toStdString();
    // Progress for pass 2 of 3 appeared along the way, and the last status is the failure count
    // over passes.
    EXPECT_TRUE(view.statuses.contains(services::SendingProgressText(2, 3)));
    EXPECT_EQ(view.statuses.last(), services::SendFailedText(1, 3));
    EXPECT_EQ(view.statuses.last(), QStringLiteral("送信に失敗しました。（失敗 1/3 件）"));
    // One yield per pass.
    EXPECT_EQ(view.yields, 3);
}

TEST_F(SendFixture, BroadcastOverAnEmptyBookSendsAndRecordsNothing) {
    // Broadcast flag on with an empty list: nothing to send, which counts as success.
    const auto report = step.send({QString(), QStringLiteral("s"), QStringLiteral("b"), QString(), true}, {});
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.passes, 0);
    EXPECT_TRUE(service.sent.isEmpty());
    // No pass, so no record either.
    EXPECT_EQ(history.wholeCount(), 0);
    EXPECT_EQ(view.statuses.last(), QStringLiteral("送信完了です。"));
}

// Each case puts a line break, a tab or DEL into the To or Subject text; the step refuses it with
// a message naming the field, never calls the service, and still writes the record.
TEST_F(SendFixture, HeaderInjectionIsRefusedBeforeTheServerButRecorded) {
    struct Case {
        const char* to;
        const char* subject;
        const char* expected;
    } cases[] = {
        {"you@example.jp\r\nBcc: x@evil.example", "s", "宛先に改行や制御文字は使えません。"},
        {"you@example.jp", "件名\nBcc: x@evil.example", "件名に改行や制御文字は使えません。"},
        {"you@example.jp", "tab\tinside", "件名に改行や制御文字は使えません。"},
        {"you@example.jp", "del\x7f", "件名に改行や制御文字は使えません。"},
    };
    // Counts the records expected so far: one per case.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        view.errors.clear();
        // "b" converts implicitly to the QString body; no attachments, no broadcast.
        const auto report =
            step.send({QString::fromUtf8(c.to), QString::fromUtf8(c.subject), "b", QString(), false}, {});
        EXPECT_FALSE(report.ok());
        ASSERT_EQ(view.errors.size(), 1);
        EXPECT_EQ(view.errors[0], QString::fromUtf8(c.expected));
        EXPECT_EQ(history.wholeCount(), ++k);  // the attempt is in the history
        EXPECT_EQ(view.statuses.last(), QStringLiteral("送信に失敗しました。"));
    }
    EXPECT_TRUE(service.sent.isEmpty());
}

TEST_F(SendFixture, TextOutsideCodePage932GoesOutAsTypedAndIsStoredAsTheRecordCan) {
    const QString subject = QStringLiteral("①㈱髙～ 😀 Ωmega");
    // The emoji has no CP932 code; the other characters do.
    const auto report = step.send({QStringLiteral("you@example.jp"), subject, subject, QString(), false}, {});
    EXPECT_TRUE(report.ok());
    ASSERT_EQ(service.sent.size(), 1);
    EXPECT_EQ(service.sent[0].subject, subject);
    EXPECT_EQ(service.sent[0].body, subject);
    const auto all = records();
    ASSERT_EQ(all.size(), 1);
    // In the record the emoji alone becomes ・.
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), QStringLiteral("①㈱髙～ ・ Ωmega"));
}

TEST_F(SendFixture, AHistoryThatCannotBeWrittenStopsThatPassBeforeTheServer) {
    // A folder in place of the history file: the record cannot be written.
    ASSERT_TRUE(QDir(program.folder().dataFolder()).mkdir(QStringLiteral("vbmdata30.data")));
    const auto report = step.send({QStringLiteral("you@example.jp"), "s", "b", QString(), false}, {});
    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(service.sent.isEmpty());
    ASSERT_EQ(view.errors.size(), 1);
    // The error names the file that could not be written.
    EXPECT_TRUE(view.errors[0].contains(QStringLiteral("vbmdata30.data"))) << view.errors[0].toStdString();
}

// A library whose answer a test sets per mail: taken, refused by the server, server not reached.
class ScriptedService : public SendRecorder {
public:
    // Records the mail through SendRecorder::send, then returns the test's answer instead of the
    // recorder's.
    services::SendOutcome send(const store::ServerSettings& settings, const services::OutgoingMail& mail) override {
        SendRecorder::send(settings, mail);
        return answer;
    }
    // A code and a text; the cases below use 0 for taken, -1 for refused and -2 for not reached.
    services::SendOutcome answer;
};

struct MarkFixture : SendFixture {
    ScriptedService scripted;
    // Uses the scripted service but the same folder, settings, view and history as the fixture's
    // step.
    SendStep scriptedStep{scripted, program.folder(), settings, view};
    // The record as it stood while its mail was with the library.
    std::optional<store::Record> duringSend;
    MarkFixture() {
        scripted.history = &history;
        // Reads the newest record, numbered from 1 up to wholeCount, while the mail is out, and
        // keeps a copy if the read works and finds one.
        scripted.during = [this] {
            auto r = history.read(history.wholeCount());
            if (r.ok() && r->has_value()) duringSend = **r;
        };
    }
};

// Every byte but the Reserved field's.
QByteArray withoutReserved(const store::Record& r) {
    // For a Reserved field at offset 100 with width 4 this keeps bytes 0 to 99 and 104 onward.
    const store::Field* reserved = r.layout().field(store::fields::Reserved);
    return r.bytes().left(reserved->offset) + r.bytes().mid(reserved->offset + reserved->width);
}

// The refused-input case never reaches the library but its record is still marked Failed; the
// three others reach it and must read Pending while there.
TEST_F(MarkFixture, EachSendMarksItsOutcomeInTheRecordItWroteFirst) {
    struct Case {
        const char* what;
        services::SendOutcome answer;
        const char* to;
        const char* subject;
        store::SentOutcome outcome;
        bool reachesLibrary;
    } cases[] = {
        {"taken", {0, QString()}, "you@example.jp", "件名", store::SentOutcome::Sent, true},
        {"refused", {-1, "550 5.1.1 <you@example.jp>: Recipient address rejected"}, "you@example.jp", "件名",
         store::SentOutcome::Failed, true},
        {"not reached", {-2, "SMTPサーバー smtp.example:25: Connection refused"}, "you@example.jp", "件名",
         store::SentOutcome::Failed, true},
        {"refused input", {0, QString()}, "you@example.jp\r\nBcc: x@evil.example", "件名", store::SentOutcome::Failed,
         false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scripted.answer = c.answer;
        duringSend.reset();
        const qsizetype before = scripted.sent.size();
        const auto report = scriptedStep.send(
            {QString::fromUtf8(c.to), QString::fromUtf8(c.subject), QStringLiteral("本文"), QString(), false}, {});
        // Only a Sent outcome counts as success.
        EXPECT_EQ(report.ok(), c.outcome == store::SentOutcome::Sent);
        EXPECT_EQ(scripted.sent.size() - before, c.reachesLibrary ? 1 : 0);
        ASSERT_EQ(history.wholeCount(), ++k);  // one record per send, no more: the mark changes it in place
        const auto all = records();
        ASSERT_EQ(all.size(), k);
        const store::Record& r = all.last();
        EXPECT_EQ(store::sentOutcome(r), c.outcome);
        EXPECT_EQ(r.text(store::fields::Subject).trimmed(), QString::fromUtf8(c.subject));
        if (c.reachesLibrary) {
            // While the mail was out the record said so, and the mark changed nothing but Reserved.
            ASSERT_TRUE(duringSend.has_value());
            EXPECT_EQ(store::sentOutcome(*duringSend), store::SentOutcome::Pending);
            EXPECT_EQ(withoutReserved(*duringSend), withoutReserved(r));
        }
        // The rest of the Reserved field stays NUL.
        const store::Field* reserved = r.layout().field(store::fields::Reserved);
        // Only the first byte of Reserved carries the mark.
        EXPECT_EQ(r.bytes().mid(reserved->offset + 1, reserved->width - 1), QByteArray(reserved->width - 1, '\0'));
    }
}

TEST_F(MarkFixture, TheMarkFollowsItsRecordWhenTheHistoryIsCompactedDuringTheSend) {
    // Two older records first, so this send's record starts as number 3.
    program.addSent(QStringLiteral("古い"), QStringLiteral("old@example.jp"), QStringLiteral("2026/01/01"),
                    QStringLiteral("b"));
    program.addSent(QStringLiteral("もう一つ"), QStringLiteral("old@example.jp"), QStringLiteral("2026/01/02"),
                    QStringLiteral("b"));
    scripted.answer = {-1, QStringLiteral("550 refused")};
    // The user deletes the first record while the mail is out: ours moves from record 3 to record 2.
    scripted.during = [this] {
        ASSERT_TRUE(history.markDeleted(1).ok());
        ASSERT_TRUE(history.CompactFile().ok());
    };
    scriptedStep.send({QStringLiteral("you@example.jp"), QStringLiteral("今回"), QStringLiteral("b"), QString(), false},
                      {});
    const auto all = records();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), QStringLiteral("もう一つ"));
    EXPECT_EQ(store::sentOutcome(all[0]), store::SentOutcome::Sent);  // an older record without a mark
    EXPECT_EQ(all[1].text(store::fields::Subject).trimmed(), QStringLiteral("今回"));
    // Failed lands on this send's record at its new position 2.
    EXPECT_EQ(store::sentOutcome(all[1]), store::SentOutcome::Failed);

    // Its own record deleted while the mail is out: nothing is marked and nothing is added.
    scripted.during = [this] {
        // wholeCount is this send's record number here, since it was written last.
        ASSERT_TRUE(history.markDeleted(history.wholeCount()).ok());
        ASSERT_TRUE(history.CompactFile().ok());
    };
    scriptedStep.send({QStringLiteral("you@example.jp"), QStringLiteral("消える"), QStringLiteral("b"), QString(), false},
                      {});
    const auto after = records();
    ASSERT_EQ(after.size(), 2);
    // The earlier send's record is byte for byte as before outside Reserved and still Failed, so
    // the vanished record's mark touched nothing else.
    EXPECT_EQ(withoutReserved(after[1]), withoutReserved(all[1]));
    EXPECT_EQ(store::sentOutcome(after[1]), store::SentOutcome::Failed);
}

// The history list of the window: a refused send and one whose send never ended are marked before the
// subject, a sent one and a record of an earlier version (Reserved NUL) are not.
TEST(SentHistoryWindow, FailedAndUnfinishedSendsAreMarkedInTheList) {
    TempProgram program;
    MessageBoxAnswerer boxes;
    SendRecorder mail;
    program.writeServerIni(QStringLiteral("pop.example"), QStringLiteral("smtp.example"),
                           QStringLiteral("me@example.jp"));
    program.addSent(QStringLiteral("以前の送信"), QStringLiteral("old@example.jp"), QStringLiteral("2026/01/01"),
                    QStringLiteral("b"));
    // A send the program never saw end (it stopped while the mail was out).
    const store::RecordFile history = program.folder().sentHistory();
    // Written straight to position 2, after the one addSent record, with no outcome marked after
    // it.
    ASSERT_TRUE(services::WriteSentRecord(history, 2,
                                          {QStringLiteral("途中"), QStringLiteral("x@example.jp"), QStringLiteral("b"),
                                           QStringLiteral("2026/01/02")})
                    .ok());
    MainForm form(program.folder(), &mail);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    mail.refuse = {QStringLiteral("bad@example.jp")};
    auto* screen = child<compose::ComposeScreen>(&form, QStringLiteral("Frame3"));
    ASSERT_NE(screen, nullptr);
    // Tab 2 is clicked before each send, and boxes.answer(Ok) covers the error box the refused
    // send brings up.
    for (const char* to : {"bad@example.jp", "good@example.jp"}) {
        clickTab(form, 2);
        screen->ToText->setText(QString::fromUtf8(to));
        screen->SubjectText->setText(QStringLiteral("件名 ") + QString::fromUtf8(to));
        screen->BodyText->setPlainText(QStringLiteral("本文"));
        boxes.answer(QMessageBox::Ok);
        screen->Command14->click();
    }
    ASSERT_EQ(mail.sent.size(), 2);
    // Tab 17 shows the sent history as rows of the MailListView.
    clickTab(form, 17);
    QStringList subjects;  // each cell without the field's padding
    for (const QString& row : rows(&form, QStringLiteral("MailListView"))) subjects << row.trimmed();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("以前の送信"), QStringLiteral("？途中"),
                                     QStringLiteral("×件名 bad@example.jp"), QStringLiteral("件名 good@example.jp")}));
    // The mark is the list's: the view boxes show the subject as stored.
    clickRow(&form, 2);
    EXPECT_EQ(lineEdit(&form, "Text7")->text(), QStringLiteral("件名 bad@example.jp"));
}

}  // namespace
