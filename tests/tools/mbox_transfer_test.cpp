// tarnwick-data export and import, checked against an independent reader (Python's mailbox module): what
// export writes reads back the same as dump shows it, what that reader writes imports as receiving decodes
// it, and a bad file or a failure on the way stores nothing.
#include "store/Cp932.h"
#include "store/FolderLock.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "support/RunTool.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace store;

namespace {

// Tests the tarnwick-data export and import commands against a Python mailbox reader script, each
// test in a fresh temporary program folder. Helpers build records for export and hand-made mailbox
// text for import, run the tool through runTool, and read the results back through the reader and
// through the tool's own dump command, then compare the two. Import tests also drive failures: a
// malformed message, a file-size limit that stops an attachment from being written, a held receive
// lock, and the real program killed with SIGKILL mid-write. In each failure case they check that
// the mailbox file and the attachment folder are left exactly as before.
const QString kReader = QStringLiteral(TARNWICK_SOURCE_DIR "/tests/tools/mbox_reader.py");
// The notice receiving appends to a body when it saved attachments; export must carry it
// unchanged, and import must add it followed by the saved file's name.
const QString kNotice = QStringLiteral("♪♪♪　添付ファイルがありましので、添付フォルダに展開しました。♪♪♪");

// Every run returns its exit code, standard error text and raw standard output bytes, which the
// tests check in that order.
ToolRun runMbox(const QStringList& args, const QString& folder) { return runTool(args, folder); }

// Members are built in declaration order, so dir exists before folder is built on its path; the
// result of ensureLayout is ignored here, and a failed layout shows up in the tests instead.
struct MboxTransferFolder {
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    MboxTransferFolder() { (void)folder.ensureLayout(); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

// True only when the file opened and every byte was written, so a short write fails the ASSERT
// that calls it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array for a missing file, so comparisons such as the one with "secret" fail
// cleanly rather than stop the test.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The reader's answer as a JSON array; an empty array when it failed (the failure is reported).
QJsonArray reader(const QStringList& args) {
    // The script is run by a fixed interpreter path with up to 60 s to finish; a nonzero exit is
    // only an EXPECT, so the test goes on, and output that is not a JSON array yields an empty
    // array that the size checks then catch.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{kReader} + args);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// dump's records, each field cut at a NUL and trimmed as the screens show it.
QList<QJsonObject> dumped(const MboxTransferFolder& f, const QString& file) {
    // dump prints one JSON object per line; the trailing newline leaves an empty last piece, which
    // the loop skips.
    const ToolRun r = runMbox({QStringLiteral("dump"), file}, f.dir.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QList<QJsonObject> out;
    for (const QByteArray& line : r.outBytes.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonObject o = QJsonDocument::fromJson(line).object();
        // Only string values are trimmed, so numbers such as the record key stay as they are.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it->isString()) *it = trimSpaces(it->toString());
        out << o;
    }
    return out;
}

// The default date is RFC 2822 text with a +0900 offset, the form the export test expects to read
// back unchanged.
Record mail(const QString& subject, const QString& from, const QString& body,
            const QString& date = QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900")) {
    Record r(kMailRecord);
    r.setText(fields::Subject, subject);
    r.setText(fields::Date, date);
    r.setText(fields::From, from);
    r.setText(fields::Body, body);
    return r;
}

// Hidden files are listed too, so a leftover dot-file counts, and sorting by name lets two
// listings compare equal.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Comparing hex digests keeps a failure message short even for the 20 MiB attachment.
QByteArray sha256(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// One message of a mailbox file: separator, header lines, empty line, body lines, the empty line that ends it.
QByteArray mboxMessage(const QByteArray& header, const QByteArray& body) {
    // The header must end with its own newline; the added "\n" is the empty line before the body,
    // and the last one ends the message. For example, header "Subject: x\n" and body "b\n" give
    // "From …\nSubject: x\n\nb\n\n".
    return "From sender@example.jp Sun Dec 13 10:00:00 2026\n" + header + "\n" + body + "\n";
}

QByteArray textMail(const QByteArray& subject, const QByteArray& body) {
    return mboxMessage("From: sender@example.jp\nSubject: " + subject +
                           "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n",
                       body);
}

QByteArray attachmentMail(const QByteArray& subject, const QByteArray& fileName, const QByteArray& content) {
    QByteArray b64;
    const QByteArray all = content.toBase64();
    // Base64 is cut into 76-character lines, each ended with a newline. For example, 600 KiB of
    // content is 819200 base64 characters, which makes 10779 lines, the last one shorter.
    for (qsizetype i = 0; i < all.size(); i += 76) b64 += all.mid(i, 76) + "\n";
    // The boundary b1 parts a UTF-8 text part and an attachment part, and the closing "--b1--"
    // ends the multipart body.
    return mboxMessage("From: sender@example.jp\nSubject: " + subject +
                           "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n",
                       "--b1\nContent-Type: text/plain; charset=UTF-8\n\n" +
                           QStringLiteral("添付を送ります。").toUtf8() +
                           "\n--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
                           "filename=\"" +
                           fileName + "\"\nContent-Transfer-Encoding: base64\n\n" + b64 + "--b1--\n");
}

}  // namespace

TEST(MboxExport, ReadsBackInAnIndependentReaderAsDumpShowsIt) {
    MboxTransferFolder f;
    // The export argument vbmdata3.data names the file of this mailbox.
    const RecordFile box = f.folder.mailbox(3);
    const QString longSubject =
        QStringLiteral("【ご案内】年末年始の営業日について（十二月二十九日から一月三日まで休業いたします）");
    // The body holds an unquoted "From " line and an already quoted one, so the reader must get
    // both back as they were stored.
    ASSERT_TRUE(box.append(mail(QStringLiteral("会議の件"), QStringLiteral("山田太郎 <taro@yamada.example.jp>"),
                                QStringLiteral("山田です。\r\nFrom 明日の会議について\r\n>From quoted\r\n\r\n以上"))));
    // The date text cannot be parsed; the test checks it leaves as it came.
    ASSERT_TRUE(box.append(mail(longSubject, QStringLiteral("hanako@example.jp"),
                                QStringLiteral("添付があります\r\n") + kNotice, QStringLiteral("invalid date text"))));
    // An ASCII subject that looks like an encoded word, a display name holding a comma, and
    // characters of code page 932 outside plain JIS.
    ASSERT_TRUE(box.append(mail(QStringLiteral("Re: plain ASCII subject with =?odd?= text"),
                                QStringLiteral("\"Suzuki, Ichiro\" <ichiro@example.com>"),
                                QStringLiteral("From the team,\r\nline two ～ ① ㈱"))));
    // An empty subject and a body that is the single word "From", with no line end.
    ASSERT_TRUE(box.append(mail(QString(), QStringLiteral("差出人だけ"), QStringLiteral("From"))));

    const ToolRun r = runMbox({QStringLiteral("export"), QStringLiteral("vbmdata3.data")}, f.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(writeFile(f.path(QStringLiteral("box.mbox")), r.outBytes));
    // Header lines stay short and 7-bit; only bodies carry UTF-8.
    const QByteArray head = r.outBytes.left(r.outBytes.indexOf("\n\n"));
    for (const QByteArray& line : head.split('\n')) {
        EXPECT_LE(line.size(), 78) << line.toStdString();
        for (char c : line) EXPECT_LT(uchar(c), 0x80) << line.toStdString();
    }

    const QJsonArray read = reader({QStringLiteral("read"), f.path(QStringLiteral("box.mbox"))});
    const QList<QJsonObject> dump = dumped(f, QStringLiteral("vbmdata3.data"));
    // Both sides must see the same number of messages before they are compared one by one.
    ASSERT_EQ(read.size(), dump.size());
    ASSERT_EQ(dump.size(), 4);
    for (qsizetype i = 0; i < dump.size(); ++i) {
        const QJsonObject m = read[i].toObject();
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(m[QStringLiteral("subject")].toString(), dump[i][QStringLiteral("Subject")].toString());
        EXPECT_EQ(m[QStringLiteral("from")].toString(), dump[i][QStringLiteral("From")].toString());
        // Records hold CR LF line ends while the reader gives LF, so the dumped body is converted
        // before comparing.
        EXPECT_EQ(m[QStringLiteral("body")].toString(),
                  dump[i][QStringLiteral("Body")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    // The separator carries the address from the From field and the date in UTC: 10:00 at +0900
    // becomes 01:00.
    EXPECT_EQ(read[0].toObject()[QStringLiteral("separator")].toString(),
              QStringLiteral("taro@yamada.example.jp Sun Dec 13 01:00:00 2026"));
    EXPECT_EQ(read[0].toObject()[QStringLiteral("date")].toString(), QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"));
    // A date text no reader can parse leaves as it came, neither dropped nor replaced by a false one.
    EXPECT_EQ(read[1].toObject()[QStringLiteral("date")].toString(), QStringLiteral("invalid date text"));
    EXPECT_TRUE(read[1].toObject()[QStringLiteral("body")].toString().endsWith(kNotice));
}

// The sender comes from MailAddress in vbmail.ini and the recipient from the record's To field.
TEST(MboxExport, SentHistoryGoesOutFromTheOwnAddressToItsRecipient) {
    MboxTransferFolder f;
    ServerSettings settings;
    settings.MailAddress = QStringLiteral("me@tarnwick.example.jp");
    ASSERT_TRUE(settings.write(f.path(QStringLiteral("vbmail.ini"))));
    Record sent(kSentRecord);
    sent.setText(fields::Subject, QStringLiteral("お見積りの送付"));
    sent.setText(fields::To, QStringLiteral("佐藤 <sato@example.jp>"));
    sent.setText(fields::Body, QStringLiteral("お世話になっております。\r\nFrom Tarnwick"));
    sent.setText(fields::Date, QStringLiteral("2026/12/13 9:05:07"));
    ASSERT_TRUE(f.folder.sentHistory().append(sent));

    // The sent history file is named in capitals here, and the test expects it to be accepted.
    const ToolRun r = runMbox({QStringLiteral("export"), QStringLiteral("VBMDATA30.DATA")}, f.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(writeFile(f.path(QStringLiteral("sent.mbox")), r.outBytes));
    const QJsonArray read = reader({QStringLiteral("read"), f.path(QStringLiteral("sent.mbox"))});
    ASSERT_EQ(read.size(), 1);
    const QJsonObject m = read[0].toObject();
    EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("お見積りの送付"));
    EXPECT_EQ(m[QStringLiteral("to")].toString(), QStringLiteral("佐藤 <sato@example.jp>"));
    EXPECT_EQ(m[QStringLiteral("from")].toString(), QStringLiteral("me@tarnwick.example.jp"));
    EXPECT_EQ(m[QStringLiteral("body")].toString(), QStringLiteral("お世話になっております。\nFrom Tarnwick"));
    // The clock text becomes a date a reader understands.
    const QDateTime when = QDateTime::fromString(m[QStringLiteral("date")].toString(), Qt::RFC2822Date);
    // The clock text "2026/12/13 9:05:07" must come out as RFC 2822 that parses to the same
    // instant as that local time.
    EXPECT_EQ(when, QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)));
}

// Names that are neither a mailbox nor the sent history, and a missing argument, exit with 2; a
// valid name whose file is absent exits with 1. In no case is anything written to standard output.
TEST(MboxExport, RefusesWhatIsNoMailboxAndReportsAMissingOne) {
    MboxTransferFolder f;
    struct Case {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{QStringLiteral("export"), QStringLiteral("vbmdata.data")}, 2, "neither a mailbox nor the sent history"},
        {{QStringLiteral("export"), QStringLiteral("vbmdata20.data")}, 2, "neither a mailbox nor the sent history"},
        {{QStringLiteral("export"), QStringLiteral("notes.txt")}, 2, "neither a mailbox nor the sent history"},
        {{QStringLiteral("export"), QStringLiteral("vbmdata30.data")}, 1, "does not exist"},
        {{QStringLiteral("export")}, 2, "usage"},
    };
    for (const Case& c : cases) {
        const ToolRun r = runMbox(c.args, f.dir.path());
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
        EXPECT_TRUE(r.outBytes.isEmpty());
    }
}

// The reader writes the fixture mails into one mailbox file and returns the subject it decoded for
// each, in the same order.
TEST(MboxImport, MailWrittenByAnIndependentReaderImportsWithTheSubjectsItDecodes) {
    MboxTransferFolder f;
    // Real-world shapes: ISO-2022-JP with Windows characters, Shift_JIS, EUC-JP, RFC 2231 and RFC 2047 file
    // names, HTML only, a subject split inside a character, an image between texts, the first piece of a split mail,
    // hostile attachment names. (Mails with raw 8-bit header bytes are left out here: this reader cannot decode them.)
    const QStringList names = {
        QStringLiteral("iso2022jp-windows-chars.eml"),
        QStringLiteral("shift-jis-cp932-chars.eml"),
        QStringLiteral("euc-jp-body.eml"),
        QStringLiteral("multipart-japanese-filename-rfc2231.eml"),
        QStringLiteral("multipart-japanese-filename-rfc2047.eml"),
        QStringLiteral("html-only.eml"),
        QStringLiteral("partial-1-of-2.eml"),
        QStringLiteral("subject-split-mid-character.eml"),
        QStringLiteral("text-image-text.eml"),
        QStringLiteral("utf8-base64.eml"),
        QStringLiteral("hostile-attachment-names.eml"),
        QStringLiteral("alternative-with-unnamed-attachment.eml"),
    };
    QStringList files;
    for (const QString& n : names) files << QStringLiteral(TARNWICK_FIXTURES "/") + n;
    const QString mboxPath = f.path(QStringLiteral("real.mbox"));
    const QJsonArray subjects = reader(QStringList{QStringLiteral("write"), mboxPath} + files);
    ASSERT_EQ(subjects.size(), names.size());

    const ToolRun r = runMbox({QStringLiteral("import"), mboxPath}, f.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Mailbox 10 starts empty, so the 12 mails take records 1 to 12.
    EXPECT_TRUE(r.outBytes.contains("imported 12 mails into mailbox 10 (records 1 to 12)")) << r.outBytes.toStdString();
    const QList<QJsonObject> dump = dumped(f, QStringLiteral("vbmdata10.data"));
    ASSERT_EQ(dump.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // As a record holds the reader's subject: in code page 932, "・" for what it cannot hold ("🎉").
        Record held(kMailRecord);
        held.setText(fields::Subject, subjects[i].toString());
        EXPECT_EQ(dump[i][QStringLiteral("Subject")].toString(), trimSpaces(held.text(fields::Subject)))
            << names[i].toStdString();
        EXPECT_FALSE(subjects[i].toString().isEmpty()) << names[i].toStdString();
    }
    // The attachments were saved as receiving saves them, and the mails say so.
    const QString attachments = f.folder.attachmentFolder();
    // The image saved from text-image-text.eml must match the fixture image byte for byte.
    EXPECT_EQ(sha256(readBytes(attachments + QStringLiteral("/pic.png"))),
              sha256(readBytes(QStringLiteral(TARNWICK_FIXTURES "/text-image-text.png"))))
        << filesIn(attachments).join(u' ').toStdString();
    // The notice line names the file this mail saved.
    EXPECT_TRUE(dump[4][QStringLiteral("Body")].toString().endsWith(kNotice + QStringLiteral("　「㈱髙橋商事①.txt」")))
        << dump[4][QStringLiteral("Body")].toString().toStdString();
    // dump[2], the EUC-JP body mail, has no attachment, so import must not add the notice.
    EXPECT_FALSE(dump[2][QStringLiteral("Body")].toString().contains(kNotice));
    // A successful import leaves no temporary .import file beside the mailbox.
    EXPECT_FALSE(QFile::exists(f.folder.mailboxPath(10) + QStringLiteral(".import")));
}

TEST(MboxImport, ExportThenImportKeepsEveryTextAndAppendsAfterWhatIsThere) {
    // Export runs in one program folder and import in another whose mailbox 10 already holds a
    // mail, so the copies must follow it.
    MboxTransferFolder from, to;
    // Bodies as receiving stores them end with a line end; the one that does not gains one on the way,
    // because a message's last line is ended.
    const QString body = QStringLiteral("From the start\r\n>From once\r\n>>From twice\r\n\r\n末尾\r\n");
    ASSERT_TRUE(
        from.folder.mailbox(1).append(mail(QStringLiteral("往復"), QStringLiteral("山田 <y@example.jp>"), body)));
    ASSERT_TRUE(from.folder.mailbox(1).append(
        mail(QStringLiteral("二通目 ①"), QStringLiteral("z@example.jp"), QStringLiteral("本文\r\n") + kNotice)));
    ASSERT_TRUE(
        to.folder.mailbox(10).append(mail(QStringLiteral("前からある"), QStringLiteral("a@b"), QStringLiteral("x"))));

    const ToolRun exported = runMbox({QStringLiteral("export"), QStringLiteral("vbmdata1.data")}, from.dir.path());
    ASSERT_EQ(exported.code, 0);
    ASSERT_TRUE(writeFile(to.path(QStringLiteral("moved.mbox")), exported.outBytes));
    const ToolRun imported = runMbox({QStringLiteral("import"), to.path(QStringLiteral("moved.mbox"))}, to.dir.path());
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();

    const QList<QJsonObject> before = dumped(from, QStringLiteral("vbmdata1.data"));
    const QList<QJsonObject> after = dumped(to, QStringLiteral("vbmdata10.data"));
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0][QStringLiteral("Subject")].toString(), QStringLiteral("前からある"));
    for (int i = 0; i < 2; ++i) {
        QJsonObject a = after[i + 1], b = before[i];
        // The record key differs because the copies sit one place later in the target mailbox, so
        // it is left out of the comparison.
        a.remove(QStringLiteral("record"));
        b.remove(QStringLiteral("record"));
        if (i == 1) b[QStringLiteral("Body")] = b[QStringLiteral("Body")].toString() + QStringLiteral("\r\n");
        EXPECT_EQ(a, b) << i;
    }
    EXPECT_EQ(after[1][QStringLiteral("Body")].toString(), body);
}

TEST(MboxImport, HostileContentIsStoredAsReceivingStoresIt) {
    MboxTransferFolder f;
    // 20 MiB of 'Z', made by replacing every NUL of a zero-filled array.
    const QByteArray big = QByteArray(20 * 1024 * 1024, '\0').replace(QByteArray(1, '\0'), "Z");
    QByteArray file;
    // An unquoted "From " line inside a body (no empty line before it) and a quoted one.
    file += textMail("from-lines", "first\nFrom me at 10:00 on 13 Dec 2026\n\n>From quoted\n>>From twice\n");
    // NUL bytes: shown as a received mail shows them.
    file += textMail("nul", QByteArray("before\0after\n", 13));
    // A name that climbs out of the folder.
    file += attachmentMail("climb", "../../escape.txt", "secret");
    // A huge message: 20 MB attachment and a long text.
    file += attachmentMail("huge", "big.bin", big);
    file += textMail("long", QByteArray(100000, 'a') + "\n");
    const QString mboxPath = f.path(QStringLiteral("hostile.mbox"));
    ASSERT_TRUE(writeFile(mboxPath, file));
    // A listing of the temporary folder taken before import, so any file written beside the
    // program folder's own files shows up.
    const QStringList outsideBefore = filesIn(f.dir.path());

    const ToolRun r = runMbox({QStringLiteral("import"), mboxPath}, f.dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QList<QJsonObject> dump = dumped(f, QStringLiteral("vbmdata10.data"));
    ASSERT_EQ(dump.size(), 5);
    // The "From " line with no empty line before it stays as it is, the quoted lines lose one ">",
    // and LF becomes CR LF.
    EXPECT_EQ(dump[0][QStringLiteral("Body")].toString(),
              QStringLiteral("first\r\nFrom me at 10:00 on 13 Dec 2026\r\n\r\nFrom quoted\r\n>From twice\r\n"));
    EXPECT_EQ(dump[1][QStringLiteral("Body")].toString(), QStringLiteral("before・after\r\n"));
    EXPECT_EQ(dump[2][QStringLiteral("Subject")].toString(), QStringLiteral("climb"));
    // The climbing name keeps only its last part, so the file lands in the attachment folder.
    EXPECT_EQ(readBytes(f.folder.attachmentFolder() + QStringLiteral("/escape.txt")), "secret");
    EXPECT_EQ(filesIn(f.dir.path()), outsideBefore);  // nothing written beside the program folder's own files
    // Checks the folder above the temporary folder, where "../../" would otherwise have led.
    EXPECT_FALSE(QFile::exists(QFileInfo(f.dir.path()).dir().filePath(QStringLiteral("escape.txt"))));
    EXPECT_EQ(sha256(readBytes(f.folder.attachmentFolder() + QStringLiteral("/big.bin"))), sha256(big));
    EXPECT_EQ(dump[3][QStringLiteral("Subject")].toString(), QStringLiteral("huge"));
    // A body longer than the field: the whole mail is saved beside the record, the record names it and holds
    // the start of the text, cut at its 32000 bytes.
    const QString notice =
        QStringLiteral("このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「long.eml」に保存しました。\r\n");
    // The field holds 32000 bytes counted in code page 932, so the count of 'a' kept is 32000
    // minus the notice's bytes, each 'a' being one byte.
    const int noticeBytes = int(store::Cp932::encode(notice).size());
    EXPECT_EQ(dump[4][QStringLiteral("Body")].toString(), notice + QString(32000 - noticeBytes, u'a'));
    EXPECT_TRUE(readBytes(f.folder.attachmentFolder() + QStringLiteral("/long.eml")).contains(QByteArray(100000, 'a')));
    // Records are of fixed length, so five records make the mailbox file exactly five record
    // lengths long.
    EXPECT_EQ(QFileInfo(f.folder.mailboxPath(10)).size(), 5 * kMailRecord.length);
}

TEST(MboxImport, AFileBadInTheMiddleStoresNothing) {
    MboxTransferFolder f;
    ASSERT_TRUE(
        f.folder.mailbox(10).append(mail(QStringLiteral("前から"), QStringLiteral("a@b"), QStringLiteral("x"))));
    const QByteArray boxBefore = readBytes(f.folder.mailboxPath(10));
    // Messages 1 to 3 are well formed, one with an attachment; message 4 has a line that is no
    // header field, and message 5 follows it.
    QByteArray file = attachmentMail("one", "one.txt", "1") + textMail("two", "2\n") + textMail("three", "3\n");
    file += "From sender@example.jp Sun Dec 13 10:00:00 2026\nSubject: four\nthis line is no header field\n\nbody\n\n";
    file += textMail("five", "5\n");
    const QString mboxPath = f.path(QStringLiteral("bad.mbox"));
    ASSERT_TRUE(writeFile(mboxPath, file));

    const ToolRun r = runMbox({QStringLiteral("import"), mboxPath}, f.dir.path());
    // A bad input file exits with 2, and the message names the bad message and says nothing was
    // imported.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("message 4 (line"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("is not a header field; nothing was imported"))) << r.err.toStdString();
    EXPECT_EQ(readBytes(f.folder.mailboxPath(10)), boxBefore);
    // one.txt from message 1 was not saved either, so the whole file is checked before anything is
    // stored.
    EXPECT_TRUE(filesIn(f.folder.attachmentFolder()).isEmpty());

    // A single mail, not a mailbox file; a missing file.
    ASSERT_TRUE(writeFile(f.path(QStringLiteral("one.eml")), "From: a@b\nSubject: x\n\nbody\n"));
    const ToolRun eml = runMbox({QStringLiteral("import"), f.path(QStringLiteral("one.eml"))}, f.dir.path());
    EXPECT_EQ(eml.code, 2);
    EXPECT_TRUE(eml.err.contains(QStringLiteral("not a mailbox file"))) << eml.err.toStdString();
    // A missing input file also exits with 2 and leaves the mailbox untouched.
    EXPECT_EQ(runMbox({QStringLiteral("import"), f.path(QStringLiteral("missing.mbox"))}, f.dir.path()).code, 2);
    EXPECT_EQ(readBytes(f.folder.mailboxPath(10)), boxBefore);
}

TEST(MboxImport, AFailureWhileStoringTakesBackRecordsAndAttachments) {
    MboxTransferFolder f;
    ASSERT_TRUE(
        f.folder.mailbox(10).append(mail(QStringLiteral("前から"), QStringLiteral("a@b"), QStringLiteral("x"))));
    const QByteArray boxBefore = readBytes(f.folder.mailboxPath(10));
    // The second mail's attachment is larger than this process may write: its file cannot be written.
    const QByteArray file = attachmentMail("small", "small.txt", "ok") + textMail("text", "t\n") +
                            attachmentMail("too big", "big.bin", QByteArray(600 * 1024, 'b')) +
                            textMail("after", "a\n");
    const QString mboxPath = f.path(QStringLiteral("fails.mbox"));
    ASSERT_TRUE(writeFile(mboxPath, file));

    // The file-size limit is lowered to 400 KiB so that writing the 600 KiB attachment fails.
    // Ignoring SIGXFSZ makes an over-limit write return an error instead of ending the process.
    // Both settings carry over to child processes, and both are restored right after the run.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 400 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ToolRun r = runMbox({QStringLiteral("import"), mboxPath}, f.dir.path());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);

    // A failure while storing exits with 1, naming message 3, the mail with the oversized
    // attachment.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("message 3:"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("nothing was imported"))) << r.err.toStdString();
    EXPECT_EQ(readBytes(f.folder.mailboxPath(10)), boxBefore);
    EXPECT_TRUE(filesIn(f.folder.attachmentFolder()).isEmpty())
        << filesIn(f.folder.attachmentFolder()).join(u' ').toStdString();
    // No temporary .import file may remain in the data folder after the records are taken back.
    EXPECT_EQ(filesIn(f.folder.dataFolder()).filter(QStringLiteral(".import")), QStringList());
}

TEST(MboxImport, WaitsForARunningReceiveAndThenGivesUp) {
    MboxTransferFolder f;
    const QString mboxPath = f.path(QStringLiteral("ok.mbox"));
    ASSERT_TRUE(writeFile(mboxPath, textMail("one", "1\n")));
    // Holding the receive lock makes import exit with 4 and store nothing; once it is released,
    // the same import succeeds.
    FolderLock receiving(f.folder.receiveLockFile());
    ASSERT_EQ(receiving.acquire(), FolderLock::Held);
    const ToolRun busy = runMbox({QStringLiteral("import"), mboxPath}, f.dir.path());
    EXPECT_EQ(busy.code, 4);
    EXPECT_TRUE(busy.err.contains(QStringLiteral("a receive is running"))) << busy.err.toStdString();
    EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 0);
    receiving.release();
    EXPECT_EQ(runMbox({QStringLiteral("import"), mboxPath}, f.dir.path()).code, 0);
    EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 1);
}

// The real program killed while it writes: mailbox 10 is the old file or the whole new one, never a part.
TEST(MboxImport, AKilledImportLeavesTheMailboxAsItWas) {
    MboxTransferFolder f;
    ASSERT_TRUE(
        f.folder.mailbox(10).append(mail(QStringLiteral("前から"), QStringLiteral("a@b"), QStringLiteral("x"))));
    const QByteArray boxBefore = readBytes(f.folder.mailboxPath(10));
    // 3000 mails make the import run long enough to be caught while it writes.
    constexpr int kMails = 3000;
    QByteArray file;
    for (int i = 1; i <= kMails; ++i) file += textMail("mail " + QByteArray::number(i), "body\n");
    const QString mboxPath = f.path(QStringLiteral("many.mbox"));
    ASSERT_TRUE(writeFile(mboxPath, file));
    // The real program runs as its own process so that SIGKILL ends it and not the test.
    const QString program = QStringLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data");
    const QStringList args = {QStringLiteral("--folder"), f.dir.path(), QStringLiteral("import"), mboxPath};
    // The temporary file where the new mailbox is built before it replaces mailbox 10; its size
    // shows how far the import got.
    const QString temp = f.folder.mailboxPath(10) + QStringLiteral(".import");

    QProcess import;
    import.start(program, args);
    ASSERT_TRUE(import.waitForStarted());
    // Killed once a good part of the new records is written.
    bool midway = false;
    // Polls up to 30000 times with 200 µs sleeps until the temporary file holds more than 500
    // records; if the import finishes first, midway stays false and the test fails.
    for (int i = 0; i < 30000 && import.state() == QProcess::Running; ++i) {
        if (QFileInfo(temp).size() > 500 * kMailRecord.length) {
            ::kill(pid_t(import.processId()), SIGKILL);
            midway = true;
            break;
        }
        QThread::usleep(200);
    }
    import.waitForFinished();
    ASSERT_TRUE(midway) << "the import ended before it could be killed";
    // The old mailbox must be unchanged byte for byte after the kill.
    EXPECT_EQ(readBytes(f.folder.mailboxPath(10)), boxBefore);

    // The next import starts afresh over what the killed one left.
    import.start(program, args);
    ASSERT_TRUE(import.waitForFinished(120000));
    EXPECT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    // The second run must give the old mail plus all 3000 new ones, remove the temporary file, and
    // end with "mail 3000" as the last record.
    EXPECT_EQ(f.folder.mailbox(10).wholeCount(), 1 + kMails);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(trimSpaces(f.folder.mailbox(10).read(1 + kMails).value()->text(fields::Subject)),
              QStringLiteral("mail 3000"));
}
