#include "services/SendStep.h"
#include "ComposeFakes.h"
#include "ShellTestSupport.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>

using services::ComposeFields;
using services::SendStep;

namespace {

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
    store::ServerSettings settings{QStringLiteral("smtp.example"), QStringLiteral("pop.example"),
                                   QStringLiteral("me@example.jp"), 0};
    store::RecordFile history = program.folder().sentHistory();
    SendRecorder service;
    FakeSendView view;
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
    EXPECT_FALSE(QFile::exists(history.path()));
    const ComposeFields fields{QStringLiteral("  you@example.jp "), QStringLiteral(" 件名 "),
                               QStringLiteral(" 本文\r\n2行目 "), QStringLiteral("/tmp/a.bin,/tmp/b.txt"), false};
    auto first = step.send(fields, {});
    EXPECT_TRUE(first.ok()) << first.lastError.toStdString();
    auto second = step.send(fields, {});
    EXPECT_TRUE(second.ok());

    ASSERT_EQ(service.sent.size(), 2);
    EXPECT_EQ(service.historyAtSend, (QList<int>{1, 2}));  // the first send created the file with record 1
    // The wire gets the texts as typed; the attachments as separate paths.
    EXPECT_EQ(service.sent[0].to, fields.to);
    EXPECT_EQ(service.sent[0].subject, fields.subject);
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
        EXPECT_EQ(r.text(store::fields::Reserved).trimmed(), QString());
    }
    EXPECT_EQ(view.statuses,
              (QStringList{services::SendingText(), "送信完了です。", services::SendingText(), "送信完了です。"}));
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(SendFixture, BroadcastSendsToEachEntryAndRecordsTheRealRecipients) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("a@example.jp"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("  b@example.jp"));
    program.addAddress(QStringLiteral("三"), QStringLiteral("c@example.jp"));
    auto recipients = services::BroadcastRecipients(program.folder(), {1, 2, 3});
    ASSERT_TRUE(recipients.ok());
    // Leading spaces stay, the trailing padding of the 90-character field goes.
    EXPECT_EQ(*recipients, (QStringList{"a@example.jp", "  b@example.jp", "c@example.jp"}));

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
    EXPECT_TRUE(view.errors[0].contains(QStringLiteral("550 5.1.1"))) << view.errors[0].toStdString();
    EXPECT_TRUE(view.statuses.contains(services::SendingProgressText(2, 3)));
    EXPECT_EQ(view.statuses.last(), services::SendFailedText(1, 3));
    EXPECT_EQ(view.statuses.last(), QStringLiteral("送信に失敗しました。（失敗 1/3 件）"));
    EXPECT_EQ(view.yields, 3);
}

TEST_F(SendFixture, BroadcastOverAnEmptyBookSendsAndRecordsNothing) {
    const auto report = step.send({QString(), QStringLiteral("s"), QStringLiteral("b"), QString(), true}, {});
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.passes, 0);
    EXPECT_TRUE(service.sent.isEmpty());
    EXPECT_EQ(history.wholeCount(), 0);
    EXPECT_EQ(view.statuses.last(), QStringLiteral("送信完了です。"));
}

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
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        view.errors.clear();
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
    const auto report = step.send({QStringLiteral("you@example.jp"), subject, subject, QString(), false}, {});
    EXPECT_TRUE(report.ok());
    ASSERT_EQ(service.sent.size(), 1);
    EXPECT_EQ(service.sent[0].subject, subject);
    EXPECT_EQ(service.sent[0].body, subject);
    const auto all = records();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), QStringLiteral("①㈱髙～ ・ Ωmega"));
}

TEST_F(SendFixture, AHistoryThatCannotBeWrittenStopsThatPassBeforeTheServer) {
    // A folder in place of the history file: the record cannot be written.
    ASSERT_TRUE(QDir(program.folder().dataFolder()).mkdir(QStringLiteral("vbmdata30.data")));
    const auto report = step.send({QStringLiteral("you@example.jp"), "s", "b", QString(), false}, {});
    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(service.sent.isEmpty());
    ASSERT_EQ(view.errors.size(), 1);
    EXPECT_TRUE(view.errors[0].contains(QStringLiteral("vbmdata30.data"))) << view.errors[0].toStdString();
}

}  // namespace
