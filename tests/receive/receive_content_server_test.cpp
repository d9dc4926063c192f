// What the receive run makes of hostile or unusual mail content, end to end against the real Dovecot:
// 8-bit header bytes, the work file, attachments that cannot be written, many text parts, deep
// nesting and split messages spread over several runs.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/MailSorter.h"
#include "receive/ReceiveRun.h"
#include "support/ReceiveFixture.h"
#include "support/TestServers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace receive;

namespace {

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readContentFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray plainMail(const QByteArray& subject, const QByteArray& body = "text") {
    static int n = 0;
    return "From: plain@example.jp\r\nTo: tarnwick@example.jp\r\nSubject: " + subject +
           "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMessage-ID: <content" + QByteArray::number(++n) +
           "@test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\n" + body + "\r\n";
}

// A mail with one base64 attachment of the given bytes.
QByteArray mailWithFile(const QByteArray& subject, const QByteArray& fileName, const QByteArray& bytes) {
    QByteArray b64;
    const QByteArray all = bytes.toBase64();
    for (qsizetype i = 0; i < all.size(); i += 76) b64 += all.mid(i, 76) + "\r\n";
    return "From: files@example.jp\r\nTo: tarnwick@example.jp\r\nSubject: " + subject +
           "\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"fb\"\r\n\r\n"
           "--fb\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\nfile enclosed\r\n"
           "--fb\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
           fileName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64 + "--fb--\r\n";
}

// Every file under the folder, relative names, sorted.
QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Makes a folder refuse new files even to root (immutable); undone by the destructor.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : path_(std::move(path)) {
        if (geteuid() == 0)
            ok_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
        else
            ok_ = ::chmod(QFile::encodeName(path_).constData(), 0555) == 0;
    }
    ~ReadOnlyFolder() {
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        else
            ::chmod(QFile::encodeName(path_).constData(), 0755);
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

// Files may grow to `bytes` only, while it lives: a write past that fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = nullptr;
    bool ok_ = false;
};

class ReceiveContent : public ReceiveFromServer {};

}  // namespace

// Header bytes that code page 932 cannot hold, or spells differently, never change what the body becomes.
TEST_F(ReceiveContent, EightBitHeaderBytesLeaveBodyAndAttachmentsIntact) {
    struct Case {
        const char* fixture;
        QString subjectPart;
        QStringList bodyParts;
        QString savedFile;  // with the bytes of the fixture of the same name, ".bin"
    } cases[] = {
        {"8bit-headers-base64.eml", u"会議 10時"_qs, {u"議題は予算です。\r\n会議室Bで。"_qs}, {}},
        {"latin1-from-quoted-printable.eml", u"caf"_qs, {u"a=41 and =3D\r\nsoftbreak caf"_qs}, {}},
        {"emoji-subject-iso2022jp.eml", u"進捗"_qs, {u"お世話になっております。\r\n進捗を報告します。"_qs}, {}},
        {"nul-received-8bit-attachment.eml", u"8bit file"_qs, {u"本文です。"_qs}, u"blob.bin"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        servers.clearMailbox();
        const int before = int(records().size());
        deliver(fixture(c.fixture));
        const ReceiveOutcome o = receive();
        EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
        const QList<store::Record> all = records();
        ASSERT_EQ(all.size(), before + 1);
        const QString subject = all.last().text(store::fields::Subject).trimmed();
        const QString body = all.last().text(store::fields::Body);
        EXPECT_TRUE(subject.contains(c.subjectPart)) << subject.toStdString();
        for (const QString& part : c.bodyParts) EXPECT_TRUE(body.contains(part)) << body.toStdString();
        if (!c.savedFile.isEmpty()) {
            QByteArray expected = fixture(c.fixture);
            expected = fixture(QByteArray(c.fixture).replace(".eml", ".bin").constData());
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(readContentFile(attachments() + u'/' + c.savedFile), expected);
        }
        EXPECT_TRUE(servers.messageFiles().isEmpty());
        EXPECT_TRUE(screen.messages().isEmpty()) << screen.messages().value(0).text.toStdString();
    }
}

// "0.txt" is created fresh: a link there is not followed, a FIFO is neither written nor waited on.
TEST_F(ReceiveContent, TheWorkFileFollowsNoLinkAndOpensNoFifo) {
    QTemporaryDir outside;
    const QString target = outside.filePath(u"precious.txt"_qs);
    {
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("keep me\n");
    }
    const QString work = attachments() + u"/0.txt"_qs;
    ASSERT_TRUE(QFile::link(target, work));
    deliver(plainMail("through a link", "linked body"));
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(readContentFile(target), QByteArray("keep me\n"));
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records()[0].text(store::fields::Body).trimmed(), u"linked body"_qs);
    EXPECT_TRUE(servers.messageFiles().isEmpty());

    // A FIFO with a reader that never blocks: anything the run wrote there could be read back.
    ASSERT_TRUE(QFile::remove(work));
    ASSERT_EQ(mkfifo(QFile::encodeName(work).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    deliver(plainMail("past a fifo", "fifo body"));
    o = receive();
    char buf[256];
    const ssize_t got = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_LE(got, 0) << "the run wrote into the FIFO: " << std::string(buf, size_t(qMax<ssize_t>(got, 0)));
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records()[1].text(store::fields::Body).trimmed(), u"fifo body"_qs);
    EXPECT_TRUE(servers.messageFiles().isEmpty());

    // A stale regular work file from an interrupted run is replaced and gone afterwards.
    ASSERT_TRUE(QFile::remove(work));
    {
        QFile stale(work);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
    }
    deliver(plainMail("after a stale file", "fresh body"));
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_FALSE(QFileInfo::exists(work));
    ASSERT_EQ(records().size(), 3);
    EXPECT_EQ(records()[2].text(store::fields::Body).trimmed(), u"fresh body"_qs);
}

// A file of ours that cannot be written is a store failure: the mail and all later ones stay on the server.
TEST_F(ReceiveContent, AnAttachmentThatCannotBeWrittenKeepsThisMailAndTheRestOnTheServer) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> breakDisk;  // the fault, lifted when the result goes
    } cases[] = {
        {"read-only attachment folder",
         [this]() -> std::shared_ptr<void> {
             auto ro = std::make_shared<ReadOnlyFolder>(attachments());
             return ro->ok() ? ro : nullptr;
         }},
        {"full disk",
         []() -> std::shared_ptr<void> {
             auto limit = std::make_shared<FileSizeLimit>(256 * 1024);
             return limit->ok() ? limit : nullptr;
         }},
    };
    const QByteArray big(600 * 1024, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers.clearMailbox();
        screen = HeadlessScreen();
        const qsizetype before = records().size();
        deliver(plainMail("first"));
        deliver(mailWithFile("with a file", "big.dat", big));
        deliver(plainMail("third"));
        ReceiveOutcome o;
        {
            std::shared_ptr<void> fault = c.breakDisk();
            ASSERT_TRUE(fault) << "the fault could not be set up";
            o = receive();
        }
        EXPECT_EQ(o.kind, ReceiveOutcome::StoreFailure);
        ASSERT_EQ(screen.messages().size(), 1);
        EXPECT_EQ(screen.messages()[0].title, u"エラー"_qs);
        EXPECT_TRUE(screen.messages()[0].text.contains(u"big.dat"_qs)) << screen.messages()[0].text.toStdString();
        EXPECT_EQ(records().size(), before + 1);
        EXPECT_EQ(records().last().text(store::fields::Subject).trimmed(), u"first"_qs);
        EXPECT_EQ(servers.messageFiles().size(), 2);
        EXPECT_TRUE(savedFiles().isEmpty()) << savedFiles().join(u' ').toStdString();

        // With the fault gone the next run takes both and saves the file whole.
        screen = HeadlessScreen();
        o = receive();
        EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
        EXPECT_TRUE(servers.messageFiles().isEmpty());
        EXPECT_EQ(records().size(), before + 3);
        EXPECT_EQ(readContentFile(attachments() + u"/big.dat"_qs), big);
        EXPECT_TRUE(records()[before + 1].text(store::fields::Body).contains(kAttachmentNotice));
        ASSERT_TRUE(QFile::remove(attachments() + u"/big.dat"_qs));
    }
}

// A name already taken ten thousand times still finds a free name at once.
TEST_F(ReceiveContent, ANameTakenTenThousandTimesStillGetsAFreeName) {
    QStringList taken{u"same.txt"_qs};
    for (int k = 2; k <= 10000; ++k) taken << u"same(%1).txt"_qs.arg(k);
    for (const QString& name : taken) {
        QFile f(attachments() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    deliver(mailWithFile("crowded", "same.txt", "the newest one"));
    deliver(mailWithFile("crowded again", "same.txt", "and another"));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(screen.messages().isEmpty()) << screen.messages().value(0).text.toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    QStringList fresh = savedFiles();
    for (const QString& name : taken) fresh.removeOne(name);
    ASSERT_EQ(fresh.size(), 2) << fresh.join(u' ').toStdString();
    QList<QByteArray> contents{readContentFile(attachments() + u'/' + fresh[0]), readContentFile(attachments() + u'/' + fresh[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{"and another", "the newest one"}));
    for (const QString& name : fresh)
        EXPECT_TRUE(name.startsWith(u"same("_qs) && name.endsWith(u").txt"_qs)) << name.toStdString();
}

// Every text part goes into the stored body; alternatives count once; the rest is saved.
TEST_F(ReceiveContent, EveryTextPartIsStoredAndTheRestSaved) {
    deliver(fixture("text-image-text.eml"));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_EQ(records().size(), 1);
    const QString body = records()[0].text(store::fields::Body);
    const qsizetype first = body.indexOf(u"最初の本文です。"_qs);
    const qsizetype second = body.indexOf(u"二つ目の本文です。"_qs);
    const qsizetype footer = body.indexOf(u"list footer a=41"_qs);
    EXPECT_TRUE(first >= 0 && second > first && footer > second) << body.toStdString();
    EXPECT_EQ(body.count(u"最初の本文です。"_qs), 1) << "the HTML alternative is the same text";
    EXPECT_FALSE(body.contains(u"<p>"_qs));
    // A separator line of its own between two parts.
    const QString between = body.mid(first, second - first);
    EXPECT_TRUE(between.contains(u"\r\n\r\n"_qs) || between.count(u"\r\n"_qs) >= 2) << between.toStdString();
    EXPECT_EQ(savedFiles(), QStringList{u"pic.png"_qs});
    EXPECT_EQ(readContentFile(attachments() + u"/pic.png"_qs), fixture("text-image-text.png"));
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// Nesting past the depth limit keeps the rest of the message as a file instead of dropping it.
TEST_F(ReceiveContent, PartsNestedTooDeepAreKeptAsAFile) {
    const int levels = 100;
    QByteArray raw =
        "From: deep@example.jp\r\nTo: tarnwick@example.jp\r\nSubject: deep\r\n"
        "Date: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    for (int k = 0; k < levels; ++k) {
        raw += "--b" + QByteArray::number(k) + "\r\nContent-Type: text/plain\r\n\r\nlevel " + QByteArray::number(k) +
               "\r\n--b" + QByteArray::number(k) + "\r\nContent-Type: multipart/mixed; boundary=\"b" +
               QByteArray::number(k + 1) + "\"\r\n\r\n";
    }
    raw +=
        "--b" + QByteArray::number(levels) + "\r\nContent-Type: text/plain\r\n\r\ndeepest text\r\n--b" +
        QByteArray::number(levels) +
        "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"deep.bin\"\r\n\r\n"
        "deep bytes\r\n--b" +
        QByteArray::number(levels) + "--\r\n";
    for (int k = levels - 1; k >= 0; --k) raw += "--b" + QByteArray::number(k) + "--\r\n";
    deliver(raw);
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_EQ(records().size(), 1);
    const QString body = records()[0].text(store::fields::Body);
    EXPECT_TRUE(body.contains(u"level 0"_qs) && body.contains(u"level 10"_qs)) << body.left(400).toStdString();
    // Whatever the body does not hold is in a saved file: nothing of the message is lost.
    bool deepestKept = body.contains(u"deepest text"_qs);
    bool fileKept = false;
    for (const QString& name : savedFiles()) {
        const QByteArray bytes = readContentFile(attachments() + u'/' + name);
        deepestKept = deepestKept || bytes.contains("deepest text");
        fileKept = fileKept || bytes.contains("deep bytes");
    }
    EXPECT_TRUE(deepestKept) << savedFiles().join(u' ').toStdString();
    EXPECT_TRUE(fileKept) << savedFiles().join(u' ').toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// A split message whose parts arrive in different runs is still put together; a second part with
// the same number does not replace the first.
TEST_F(ReceiveContent, SplitMessagesAreCompletedAcrossRunsAndKeepTheFirstCopyOfAPart) {
    deliver(fixture("partial-1-of-2.eml"));
    deliver(fixture("partial-1-of-2-forged.eml"));
    ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_EQ(screen.messages().size(), 2);  // each piece is reported incomplete
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_EQ(records().size(), 2);

    screen = HeadlessScreen();
    deliver(fixture("partial-2-of-2.eml"));
    o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    EXPECT_TRUE(screen.messages().isEmpty()) << screen.messages().value(0).text.toStdString();
    ASSERT_EQ(records().size(), 3);
    const store::Record whole = records()[2];
    EXPECT_EQ(whole.text(store::fields::Subject).trimmed(), u"分割メール"_qs);
    EXPECT_TRUE(whole.text(store::fields::Body).contains(u"分割された本文です。"_qs))
        << whole.text(store::fields::Body).toStdString();
    EXPECT_FALSE(whole.text(store::fields::Body).contains(u"偽物"_qs));
    QByteArray expected;
    for (int i = 0; i < 512; ++i) expected += char(i & 0xFF);
    EXPECT_EQ(readContentFile(attachments() + u"/split.bin"_qs), expected);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    // The pieces kept between the runs are gone once their set is complete.
    EXPECT_TRUE(filesUnder(folder.dataFolder() + u"/分割メール"_qs).isEmpty())
        << filesUnder(folder.dataFolder()).join(u' ').toStdString();
}

// A mail too large to handle as a mail does not block the ones after it: it is saved whole as a file in the
// attachment folder, its header and the start of its text are stored with a notice naming that file, and it
// is deleted on the server like any stored mail.
TEST_F(ReceiveContent, AMailTooLargeToHandleIsSavedWholeAndTheRestGoOn) {
    maxMailSize = 100 * 1024;
    deliver(plainMail("before"));
    deliver(mailWithFile("=?UTF-8?B?5aSn44GN44GZ44GO44KL?=", "huge.bin", QByteArray(300 * 1024, 'h')));
    deliver(plainMail("after"));
    const QStringList onServer = servers.messageFiles();
    ASSERT_EQ(onServer.size(), 3);
    QByteArray huge;
    for (const QString& file : onServer)
        if (readContentFile(file).contains("huge.bin")) huge = readContentFile(file);
    ASSERT_FALSE(huge.isEmpty());

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    const QList<store::Record> all = records();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), u"before"_qs);
    EXPECT_EQ(all[1].text(store::fields::Subject).trimmed(), u"大きすぎる"_qs);
    EXPECT_EQ(all[2].text(store::fields::Subject).trimmed(), u"after"_qs);
    const QString body = all[1].text(store::fields::Body);
    EXPECT_TRUE(body.startsWith(u"このメールは大きすぎるため（"_qs)) << body.left(200).toStdString();
    EXPECT_TRUE(body.contains(u"メール全体を添付フォルダの「大きすぎる.eml」に保存しました。"_qs))
        << body.left(400).toStdString();
    EXPECT_TRUE(body.contains(u"file enclosed"_qs)) << body.left(400).toStdString();
    // Saved whole, as the server had it; its attachment is not unpacked beside it.
    EXPECT_EQ(savedFiles(), QStringList{u"大きすぎる.eml"_qs});
    EXPECT_TRUE(readContentFile(QDir(attachments()).filePath(u"大きすぎる.eml"_qs)) == huge);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// Only a part that cannot be decoded is reported as "cannot open"; the mail is stored and deleted.
TEST_F(ReceiveContent, APartThatCannotBeDecodedIsReportedAndTheMailKept) {
    deliver(
        "From: fwd@example.jp\r\nSubject: empty forward\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"e\"\r\n\r\n"
        "--e\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
        "--e\r\nContent-Type: message/rfc822\r\n\r\n--e--\r\n");
    deliver(plainMail("next"));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal);
    ASSERT_EQ(screen.messages().size(), 1);
    EXPECT_EQ(screen.messages()[0].text, u"添付ファイルをオープンできません"_qs);
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records()[0].text(store::fields::Body).left(9), u"see below"_qs);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}

// A megabyte of encoded words that never close in the subject:
// stored like any other mail (the speed is measured by bench/hostile_content_bench).
TEST_F(ReceiveContent, AHugeSubjectOfUnclosedWordsIsStoredLikeAnyOtherMail) {
    QByteArray subject;
    while (subject.size() < 1024 * 1024) subject += "=?UTF-8?B?5Lya6K2w ";
    deliver("From: huge@example.jp\r\nSubject: " + subject +
            "\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n\r\nsmall body\r\n");
    deliver(plainMail("next"));
    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    ASSERT_EQ(records().size(), 2);
    EXPECT_TRUE(records()[0].text(store::fields::Subject).startsWith(u"=?UTF-8?B?5Lya6K2w =?UTF-8?B?"_qs))
        << records()[0].text(store::fields::Subject).left(80).toStdString();
    EXPECT_EQ(records()[0].text(store::fields::Body).trimmed(), u"small body"_qs);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}
