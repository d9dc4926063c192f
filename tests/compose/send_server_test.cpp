// "送信" against the real SMTP sink: what arrives is read back with an independent decoder and fetched
// back from Dovecot by our own receive run.
#include "ShellTestSupport.h"
#include "compose/ComposeScreen.h"
#include "services/LibraryMailService.h"
#include "shell/MainForm.h"
#include "store/SentMark.h"
#include "store/Settings.h"
#include "support/DecodeMail.h"
#include "support/TestServers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>

using compose::ComposeScreen;

namespace {

// Like the login fixture but against the SMTP port that takes mail without a login; open() also
// switches to the compose tab, keeps its screen in screen, and replaces the file chooser so
// attachments come from chosen instead of a dialog.
struct SendServerTest : ::testing::Test {
    TestServers servers;
    TempProgram program;
    MessageBoxAnswerer boxes;
    services::LibraryMailService library;
    std::unique_ptr<MainForm> form;
    ComposeScreen* screen = nullptr;
    // Paths the chooser hands out, first in first out, one per call.
    QStringList chosen;

    void open() {
        ASSERT_TRUE(servers.ok()) << servers.notStartedMessage().toStdString();
        servers.clearMailbox();
        program.writeServerIni(servers.pop3Server(), QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort),
                               QStringLiteral("sender@localhost"));
        form = std::make_unique<MainForm>(program.folder(), &library);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        clickTab(*form, 2);
        screen = child<ComposeScreen>(form.get(), QStringLiteral("Frame3"));
        ASSERT_NE(screen, nullptr);
        // takeFirst removes the path it returns, so each chooser call gets the next one; a null
        // QString comes back once the list is used up.
        screen->setFileChooser([this](QWidget*) { return chosen.isEmpty() ? QString() : chosen.takeFirst(); });
    }
    QList<store::Record> history() {
        // A failed read is recorded as a non-fatal failure and gives an empty list, so the
        // caller's size assertion fails instead of dereferencing a missing value.
        auto all = program.folder().sentHistory().readAll();
        EXPECT_TRUE(all.ok());
        return all.ok() ? *all : QList<store::Record>{};
    }
    // Label17 holds the status line each send test compares.
    QString status() { return label(form.get(), QStringLiteral("Label17"))->text(); }
};

TEST_F(SendServerTest, JapaneseTextLongLinesAndAttachmentsArriveIntact) {
    ASSERT_NO_FATAL_FAILURE(open());
    QByteArray binary;
    // 4096 bytes; since 7 is odd, i * 7 runs through every byte value within each block of 256,
    // and i / 256 shifts each block, so i = 257 gives (1799 + 1) & 0xFF = 8.
    for (int i = 0; i < 4096; ++i) binary.append(char((i * 7 + i / 256) & 0xFF));
    // The explicit length of 9 is needed because the literal holds a NUL, which would end a plain
    // C-string append; the tail also carries CRLF "." CRLF, SMTP's end-of-data line, which has to
    // arrive as data.
    binary.append("\r\n.\r\n\0\x1b$B", 9);
    // A space and non-ASCII characters in the name test that the attachment name survives
    // encoding.
    const QString binaryPath = program.root() + QStringLiteral("/見積書 第2版.bin");
    const QString textPath = program.root() + QStringLiteral("/memo.txt");
    {
        QFile f(binaryPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(binary);
        QFile t(textPath);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("plain attachment\r\n");
    }
    const QString subject = QStringLiteral("①㈱髙～ のお知らせ");
    const QString longLine = QString(700, QChar(u'あ'));  // 2100 octets in UTF-8, 1400 in JIS
    const QString body =
        QStringLiteral("いつもお世話になっております。①㈱髙～\n") + longLine + QStringLiteral("\n以上");
    screen->ToText->setText(QStringLiteral("tarnwick@localhost"));
    screen->SubjectText->setText(subject);
    screen->BodyText->setPlainText(body);
    chosen = {binaryPath, textPath};
    // Both paths are queued before AttachCommand and Command12 are clicked; the two attachments
    // checked below show that each was taken.
    screen->AttachCommand->click();
    screen->Command12->click();
    screen->Command14->click();

    EXPECT_TRUE(boxes.seen.isEmpty()) << (boxes.seen.isEmpty() ? "" : boxes.seen[0].text.toStdString());
    EXPECT_EQ(status(), QStringLiteral("送信を完了しました。"));
    const QStringList files = servers.messageFiles();
    ASSERT_EQ(files.size(), 1);
    // The raw file's fields as decodeWithPython reports them in JSON: subject, to, from, body,
    // defects and a list of attachments with name and SHA-256.
    const QJsonObject mail = decodeWithPython(files[0]);
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), subject);
    EXPECT_EQ(mail[QStringLiteral("to")].toString(), QStringLiteral("tarnwick@localhost"));
    EXPECT_TRUE(mail[QStringLiteral("from")].toString().contains(QStringLiteral("sender@localhost")));
    EXPECT_EQ(mail[QStringLiteral("body")].toString().trimmed(), body);
    // No defects means the decoder found nothing malformed.
    EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty());
    const QJsonArray attachments = mail[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0][QStringLiteral("name")].toString(), QStringLiteral("見積書 第2版.bin"));
    // The hashes compare every byte, the NUL and the end-of-data tail included.
    EXPECT_EQ(attachments[0][QStringLiteral("sha256")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(binary, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(attachments[1][QStringLiteral("name")].toString(), QStringLiteral("memo.txt"));
    // No line of the mail on the wire is longer than SMTP allows.
    QFile raw(files[0]);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Splitting on LF leaves each line's CR in place, so 999 allows 998 characters plus CR, which
    // with the LF is SMTP's 1000-octet limit; the 700-character line must have been folded or
    // encoded to fit.
    for (const QByteArray& line : raw.readAll().split('\n')) EXPECT_LE(line.size(), 999);

    // The send leaves exactly one history record.
    const auto records = history();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].text(store::fields::Subject).trimmed(), subject);
    EXPECT_EQ(records[0].text(store::fields::To).trimmed(), QStringLiteral("tarnwick@localhost"));

    // The same mail fetched back from Dovecot by the window's own receive run.
    ASSERT_TRUE(store::AccountFile{program.folder().accountIni()}.store(servers.user, servers.password).ok());
    clickTab(*form, 3);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.texts().join(u'|').toStdString();
    // The receive is expected to have taken the mail off the server.
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    ASSERT_EQ(program.folder().mailbox(10).wholeCount(), 1);
    const auto back = program.folder().mailbox(10).read(1);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)->text(store::fields::Subject).trimmed(), subject);
    EXPECT_TRUE((*back)->text(store::fields::From).contains(QStringLiteral("sender@localhost")));
    const QString storedBody = (*back)->text(store::fields::Body);
    // The stored body has CRLF line ends, so the typed body's LFs are converted first; body is
    // const, hence the copy that replace() changes in place.
    EXPECT_TRUE(storedBody.contains(QString(body).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))))
        << storedBody.left(200).toStdString();
    // Both attachments land in the attachment folder under their own names with identical bytes.
    EXPECT_EQ(TempProgram::bytes(program.folder().attachmentFolder() + QStringLiteral("/見積書 第2版.bin")), binary);
    EXPECT_EQ(TempProgram::bytes(program.folder().attachmentFolder() + QStringLiteral("/memo.txt")),
              QByteArray("plain attachment\r\n"));
}

TEST_F(SendServerTest, BroadcastSendsOneMailPerEntryAndRecordsEachRecipient) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("first@localhost"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("second@localhost"));
    program.addAddress(QStringLiteral("三"), QStringLiteral("third@localhost"));
    ASSERT_NO_FATAL_FAILURE(open());
    // The typed address is not among the recipients checked below: the broadcast goes to the
    // address entries only.
    screen->ToText->setText(QStringLiteral("typed@localhost"));
    screen->SubjectText->setText(QStringLiteral("一括のお知らせ"));
    screen->BodyText->setPlainText(QStringLiteral("皆様へ"));
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    // Each pass's record holds the clock's text as the window showed it then (the clock may tick meanwhile).
    auto* clock = lineEdit(form.get(), QStringLiteral("Text27"));
    ASSERT_NE(clock, nullptr);
    clock->setText(QStringLiteral("2026/12/13 19:10:00"));
    QStringList shown{clock->text()};
    QObject::connect(clock, &QLineEdit::textChanged, [&](const QString& text) { shown << text; });
    screen->Command14->click();

    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("送信を完了しました。"));
    const QStringList files = servers.messageFiles();
    ASSERT_EQ(files.size(), 3);
    QStringList to;
    QSet<QByteArray> sessions;
    for (const QString& f : files) {
        to << decodeWithPython(f)[QStringLiteral("to")].toString();
        const QByteArray raw = TempProgram::bytes(f);
        // The whole header line goes into the set, so the set's size is the number of distinct
        // sessions the sink saw.
        const qsizetype at = raw.indexOf("X-Sink-Session: ");
        ASSERT_GE(at, 0);
        sessions.insert(raw.mid(at, raw.indexOf("\r\n", at) - at));
    }
    // Sorted because the order of the sink's files need not follow the send order.
    to.sort();
    EXPECT_EQ(to, (QStringList{"first@localhost", "second@localhost", "third@localhost"}));
    // The first pass alone on one connection, the other two beside it on at most one more each.
    EXPECT_LE(sessions.size(), 3);
    // Each SMTP connection the library opened shows up as one session in the sink.
    EXPECT_EQ(library.smtpConnectionsOpened(), sessions.size());
    const auto records = history();
    ASSERT_EQ(records.size(), 3);
    // Records follow the order of the address list.
    EXPECT_EQ(records[0].text(store::fields::To).trimmed(), QStringLiteral("first@localhost"));
    EXPECT_EQ(records[1].text(store::fields::To).trimmed(), QStringLiteral("second@localhost"));
    EXPECT_EQ(records[2].text(store::fields::To).trimmed(), QStringLiteral("third@localhost"));
    for (const store::Record& r : records) {
        EXPECT_EQ(store::sentOutcome(r), store::SentOutcome::Sent);
        EXPECT_TRUE(shown.contains(r.text(store::fields::Date).trimmed())) << r.text(store::fields::Date).toStdString();
    }
    // After a broadcast with no failures the screen clears Option2 and empties the subject.
    EXPECT_FALSE(screen->Option2->isChecked());
    EXPECT_TRUE(screen->SubjectText->text().isEmpty());
}

TEST_F(SendServerTest, ARefusedRecipientShowsTheServersTextAndKeepsTheScreen) {
    ASSERT_NO_FATAL_FAILURE(open());
    screen->ToText->setText(QStringLiteral("nosuchuser@localhost"));
    screen->SubjectText->setText(QStringLiteral("届かない"));
    screen->BodyText->setPlainText(QStringLiteral("本文"));
    screen->Command14->click();

    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("送信エラー"));
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("550"))) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(status(), QStringLiteral("送信に失敗しました。"));
    EXPECT_EQ(screen->ToText->text(), QStringLiteral("nosuchuser@localhost"));
    EXPECT_EQ(screen->BodyText->toPlainText(), QStringLiteral("本文"));
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    // The refused send still left one record, with the address as typed.
    const auto records = history();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].text(store::fields::To).trimmed(), QStringLiteral("nosuchuser@localhost"));
}

TEST_F(SendServerTest, ABroadcastWithARefusedAddressSendsAgainOnlyToThatAddress) {
    program.addAddress(QStringLiteral("一"), QStringLiteral("first@localhost"));
    program.addAddress(QStringLiteral("二"), QStringLiteral("nosuchuser@localhost"));
    program.addAddress(QStringLiteral("三"), QStringLiteral("third@localhost"));
    ASSERT_NO_FATAL_FAILURE(open());
    screen->SubjectText->setText(QStringLiteral("一括のお知らせ"));
    screen->BodyText->setPlainText(QStringLiteral("皆様へ"));
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    // Sorted recipients of every mail now in the sink; the sink is not emptied between the sends
    // below, so a second delivery to anyone would show.
    const auto delivered = [&] {
        QStringList to;
        for (const QString& f : servers.messageFiles()) to << decodeWithPython(f)[QStringLiteral("to")].toString();
        to.sort();
        return to;
    };

    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].text.contains(QStringLiteral("550"))) << boxes.seen[0].text.toStdString();
    // The status counts failures over passes: one of three.
    EXPECT_EQ(status(), QStringLiteral("送信に失敗しました。（失敗 1/3 件）"));
    EXPECT_EQ(delivered(), (QStringList{"first@localhost", "third@localhost"}));
    {
        // Each pass's record marked with how it ended, in the order of the list, whatever order the answers came in.
        const auto marked = history();
        ASSERT_EQ(marked.size(), 3);
        EXPECT_EQ(store::sentOutcome(marked[0]), store::SentOutcome::Sent);
        EXPECT_EQ(store::sentOutcome(marked[1]), store::SentOutcome::Failed);
        EXPECT_EQ(store::sentOutcome(marked[2]), store::SentOutcome::Sent);
        EXPECT_EQ(marked[1].text(store::fields::To).trimmed(), QStringLiteral("nosuchuser@localhost"));
    }
    // Option2 stays on and Text14 names the refused address, so the next 送信 retries.
    EXPECT_TRUE(screen->Option2->isChecked());
    EXPECT_TRUE(screen->Text14->toPlainText().contains(QStringLiteral("nosuchuser@localhost")));

    // 送信 twice more: only the refused address is tried, nobody who has the mail gets it again.
    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    // One box per failed try: the first broadcast's plus one for each retry.
    EXPECT_EQ(boxes.seen.size(), 3);
    EXPECT_EQ(status(), QStringLiteral("送信に失敗しました。"));
    EXPECT_EQ(delivered(), (QStringList{"first@localhost", "third@localhost"}));
    const auto records = history();
    // Three records from the broadcast plus one per retry, each addressed to the refused entry
    // alone.
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[3].text(store::fields::To).trimmed(), QStringLiteral("nosuchuser@localhost"));
    EXPECT_EQ(records[4].text(store::fields::To).trimmed(), QStringLiteral("nosuchuser@localhost"));
    EXPECT_EQ(screen->SubjectText->text(), QStringLiteral("一括のお知らせ"));

    // 取消 ends the retry; a new broadcast goes to the whole list again.
    QTest::mouseClick(screen->Option1, Qt::LeftButton);
    QTest::mouseClick(screen->Option2, Qt::LeftButton);
    // Emptied so delivered() shows only the new broadcast's mails.
    servers.clearMailbox();
    QTest::mouseClick(screen->Command14, Qt::LeftButton);
    EXPECT_EQ(delivered(), (QStringList{"first@localhost", "third@localhost"}));
    // Five earlier records plus three for the full list, the refused entry included, make eight.
    EXPECT_EQ(history().size(), 8);
}

}  // namespace
