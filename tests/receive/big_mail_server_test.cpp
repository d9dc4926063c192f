// Mails of several megabytes received end to end from the real Dovecot: attachments written byte for
// byte, the body cut to what its record field holds, spam kept raw in the quarantine, and hostile content
// that must neither stall the run nor lose anything. Replies above a megabyte take a path of their own in
// the library, so every mail here is larger than that.
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/MailSorter.h"
#include "receive/ReceiveRun.h"
#include "store/Cp932.h"
#include "store/Quarantine.h"
#include "support/DecodeMail.h"
#include "support/RunTool.h"
#include "support/ReceiveFixture.h"
#include "support/TestServers.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace receive;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same bytes for the same seed, so a failure can be reproduced.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) out[i] = char(gen.generate() & 0xFF);
    return out;
}

QByteArray base64Lines(const QByteArray& bytes) {
    const QByteArray all = bytes.toBase64();
    QByteArray out;
    out.reserve(all.size() + all.size() / 38 + 2);
    for (qsizetype i = 0; i < all.size(); i += 76) out += all.mid(i, 76) + "\r\n";
    return out;
}

// Quoted-printable of text with CR LF line ends: lines longer than the limit get soft breaks, "=", bytes
// above 0x7E and a space or tab before a line end are escaped.
QByteArray quotedPrintable(const QByteArray& text) {
    QByteArray out;
    int column = 0;
    const auto put = [&](const QByteArray& piece) {
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        const bool beforeBreak = i + 1 >= text.size() || text[i + 1] == '\r';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !beforeBreak);
        put(literal ? QByteArray(1, char(c)) : "=" + QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
    }
    return out;
}

// Runs a Python snippet with `input` on its standard input; its standard output.
QByteArray python(const QString& code, const QByteArray& input = QByteArray()) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code});
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// ISO-2022-JP as Python's codec writes it.
QByteArray jis(const QString& text) {
    return python(QStringLiteral("import sys; sys.stdout.buffer.write(sys.stdin.read().encode('iso2022_jp'))"),
                  text.toUtf8());
}

QByteArray encodedWord(const QString& text) { return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?="; }

// The text a 32,000-byte code page 932 field keeps of `text`, worked out by Python's cp932 codec one
// character at a time: whole characters while they fit. `straddles`: the next character is a double-byte
// one that would have crossed the limit.
struct FieldFit {
    QString kept;
    bool straddles = false;
};

FieldFit fitByPython(const QString& text) {
    const QByteArray json = python(QStringLiteral(R"(
import json, sys
text = sys.stdin.buffer.read().decode('utf-8')
out = b''
straddles = False
for ch in text:
    b = ch.encode('cp932')
    if len(out) + len(b) > 32000:
        straddles = len(out) == 31999 and len(b) == 2
        break
    out += b
print(json.dumps({'kept': out.decode('cp932'), 'straddles': straddles}))
)"),
                                   text.left(40000).toUtf8());
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    return {o.value(QStringLiteral("kept")).toString(), o.value(QStringLiteral("straddles")).toBool()};
}

QString withoutTrailingSpaces(QString s) {
    while (s.endsWith(u' ')) s.chop(1);
    return s;
}

ToolRun tool(const QStringList& args, const QString& programDir) { return runTool(args, programDir); }

class BigMail : public ReceiveFromServer {
protected:
    void TearDown() override { servers.clearMailbox(); }
    std::string firstMessage() const { return screen.messages().value(0).text.toStdString(); }
    // Bytes in the data folder beside the record files and the quarantine: a copy of a big mail left
    // behind by a run (a spooled reply, a work copy) shows here.
    qint64 strayBytes() const {
        qint64 total = 0;
        QDirIterator it(folder.dataFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.fileName().endsWith(u".data"_qs) || info.path() == folder.quarantineFolder()) continue;
            total += info.size();
        }
        return total;
    }
};

const QByteArray kHead = "To: tarnwick@example.jp\r\nDate: Sun, 13 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n";

}  // namespace

// Two attachments of an 8 MB mail, one base64 binary with a Japanese name split over RFC 2231 sections
// and one quoted-printable text file with an RFC 2047 name, come out byte for byte beside an
// ISO-2022-JP text.
TEST_F(BigMail, AttachmentsOfAnEightMegabyteMailAreWrittenByteForByte) {
    const QString binaryName = u"設計図面（最終版）_2026年12月.bin"_qs;
    const QString textName = u"議事録.txt"_qs;
    const QByteArray binary = randomBytes(5'800'000, 16);
    // Lines that a careless decoder or a dot-stuffing slip would change: "=" runs, trailing blanks, dots.
    QByteArray notes;
    for (int i = 0; notes.size() < 600'000; ++i) {
        switch (i % 6) {
        case 0: notes += QStringLiteral("%1 議題: 予算 = 1,000万円 ①②③ ｶﾀｶﾅ\r\n").arg(i).toUtf8(); break;
        case 1: notes += ".\r\n"; break;
        case 2: notes += "..leading dots and a trailing blank \r\n"; break;
        case 3: notes += QByteArray(180, '=') + "\t\r\n"; break;
        case 4: notes += "\r\n"; break;
        default: notes += QByteArray(300, char('a' + i % 26)) + "\r\n"; break;
        }
    }
    const QString body = u"お世話になっております。\r\n設計資料を二つお送りします。\r\nよろしくお願いいたします。"_qs;
    const QByteArray section = QUrl::toPercentEncoding(binaryName);
    const qsizetype half = section.indexOf('%', section.size() / 2);
    QByteArray raw = "From: =?ISO-2022-JP?B?" + jis(u"佐藤花子"_qs).toBase64() +
                     "?= <sato@example.jp>\r\nSubject: " + "=?ISO-2022-JP?B?" + jis(u"設計資料の送付"_qs).toBase64() +
                     "?=\r\n" + kHead +
                     "Content-Type: multipart/mixed; boundary=\"==big==\"\r\n\r\n"
                     "--==big==\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                     "Content-Transfer-Encoding: 7bit\r\n\r\n" +
                     jis(body) + "\r\n--==big==\r\nContent-Type: application/octet-stream\r\n" +
                     "Content-Disposition: attachment;\r\n filename*0*=UTF-8''" + section.left(half) +
                     ";\r\n filename*1*=" + section.mid(half) + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     base64Lines(binary) + "--==big==\r\nContent-Type: text/plain; charset=UTF-8\r\n" +
                     "Content-Disposition: attachment; filename=\"" + encodedWord(textName) +
                     "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + quotedPrintable(notes) +
                     "\r\n--==big==--\r\n";
    ASSERT_GT(raw.size(), 7'800'000);
    deliver(raw);

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(screen.messages().isEmpty()) << firstMessage();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_LT(strayBytes(), 1024 * 1024);
    const QList<store::Record> all = records();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), u"設計資料の送付"_qs);
    const QString from = all[0].text(store::fields::From);
    EXPECT_TRUE(from.contains(u"佐藤花子"_qs) && from.contains(u"sato@example.jp"_qs)) << from.toStdString();
    const QString stored = all[0].text(store::fields::Body);
    EXPECT_TRUE(stored.startsWith(body)) << stored.left(200).toStdString();
    EXPECT_TRUE(stored.contains(kAttachmentNotice)) << stored.left(400).toStdString();

    QStringList expected{binaryName, textName};
    expected.sort();
    ASSERT_EQ(savedFiles(), expected);
    EXPECT_TRUE(readFile(attachments() + u'/' + binaryName) == binary);
    const QByteArray savedNotes = readFile(attachments() + u'/' + textName);
    EXPECT_EQ(savedNotes.size(), notes.size());
    EXPECT_TRUE(savedNotes == notes)
        << "first difference at byte "
        << std::mismatch(savedNotes.begin(), savedNotes.end(), notes.begin(), notes.end()).first - savedNotes.begin();
}

// A 6 MB text mail does not fit its record: the whole mail is saved as a file, and the body is a notice naming
// that file followed by the start of the text, as much as the 32,000-byte field holds in code page 932: a
// double-byte character that would cross the limit is left out whole, single-byte katakana and NEC characters
// count as code page 932 counts them. Worked out independently by Python's codec.
TEST_F(BigMail, TheBodyOfASixMegabyteTextIsAsMuchAsItsFieldHolds) {
    const QString notice =
        u"このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「長い本文.eml」に保存しました。\r\n"_qs;
    const qsizetype noticeBytes = store::Cp932::encode(notice).size();
    struct Case {
        const char* name;
        const char* transferEncoding;
        bool straddles;  // the limit falls inside a double-byte character
    } cases[] = {
        {"8bit, the limit inside a character", "8bit", true},
        {"base64, the limit between characters", "base64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        servers.clearMailbox();
        const qsizetype before = records().size();
        // 30,000 or 30,001 single bytes (ASCII and half-width katakana), then a run of double-byte
        // characters over the limit, then megabytes of mixed lines.
        QString text;
        for (int i = 0; text.size() < 29'000; ++i)
            text += (i % 2 ? u"%1 ascii line of the report, ｶﾀｶﾅ ｼｮｳﾋﾝ\r\n"_qs : u"%1 plain line\r\n"_qs)
                        .arg(i, 6, 10, QLatin1Char('0'));
        text += QString(30'000 + (c.straddles ? 1 : 0) - noticeBytes - text.size() - 2, u'x') + u"\r\n"_qs;
        const QString wide = u"会議資料①㈱送付確認漢字"_qs;
        for (int i = 0; i < 1500; ++i) text += wide[i % wide.size()];
        text += u"\r\n"_qs;
        QByteArray utf8 = text.toUtf8();
        for (int i = 0; utf8.size() < 6'000'000; ++i)
            utf8 += QStringLiteral("%1 本日の議事録です。ご確認ください。 notes line ①\r\n").arg(i).toUtf8();

        const FieldFit fit = fitByPython(notice + text);
        ASSERT_EQ(fit.straddles, c.straddles) << "the fixture does not put the limit where the case says";
        ASSERT_GT(fit.kept.size(), 30'000);

        QByteArray raw = "From: yamada@example.jp\r\nSubject: " + encodedWord(u"長い本文"_qs) + "\r\n" + kHead +
                         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: " + c.transferEncoding +
                         "\r\n\r\n";
        raw += QByteArray(c.transferEncoding) == "base64" ? base64Lines(utf8) : utf8;
        deliver(raw);

        const ReceiveOutcome o = receive();
        EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
        EXPECT_TRUE(screen.messages().isEmpty()) << firstMessage();
        EXPECT_TRUE(servers.messageFiles().isEmpty());
        EXPECT_LT(strayBytes(), 1024 * 1024);
        const QList<store::Record> all = records();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.last().text(store::fields::Subject).trimmed(), u"長い本文"_qs);
        const QString stored = withoutTrailingSpaces(all.last().text(store::fields::Body));
        const QString want = withoutTrailingSpaces(fit.kept);
        EXPECT_EQ(stored.size(), want.size());
        EXPECT_TRUE(stored == want) << "first difference at character "
                                    << std::mismatch(stored.begin(), stored.end(), want.begin(), want.end()).first -
                                           stored.begin();
        EXPECT_EQ(savedFiles(), QStringList{u"長い本文.eml"_qs});
        EXPECT_TRUE(readFile(attachments() + u"/長い本文.eml"_qs) == raw) << "the saved mail is not the mail sent";
        ASSERT_TRUE(QFile::remove(attachments() + u"/長い本文.eml"_qs));
    }
}

// A 3 MB mail caught by a spam keyword is kept in the quarantine exactly as the server sent it, dot-stuffed
// lines and all, and is deleted on the server without a record.
TEST_F(BigMail, ABigSpamMailIsQuarantinedByteForByte) {
    const ToolRun added = tool({QStringLiteral("spam"), QStringLiteral("add"), u"未承諾広告"_qs}, dir.path());
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    QByteArray raw = "From: ads@example.com\r\nSubject: " + encodedWord(u"【未承諾広告】大容量のご案内"_qs) + "\r\n" +
                     kHead + "Message-ID: <big-spam@test>\r\nContent-Type: text/plain; charset=UTF-8\r\n" +
                     "Content-Transfer-Encoding: 8bit\r\n\r\n";
    for (int i = 0; raw.size() < 3'000'000; ++i) {
        switch (i % 4) {
        case 0: raw += ".\r\n"; break;
        case 1: raw += "..two dots\r\n"; break;
        case 2: raw += QStringLiteral("%1 今だけの特別価格です。\r\n").arg(i).toUtf8(); break;
        default: raw += QByteArray(500, char('A' + i % 26)) + " \r\n"; break;
        }
    }
    deliver(raw);

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_EQ(o.spam, 1);
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_LT(strayBytes(), 1024 * 1024);
    EXPECT_TRUE(records().isEmpty());
    const store::Quarantine quarantine(folder.quarantineFolder());
    const auto entries = quarantine.entries();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    // The entry file: its own header lines up to the first empty line, then the message.
    const QByteArray file = readFile(entries->at(0).path);
    const qsizetype blank = file.indexOf("\n\n");
    ASSERT_GE(blank, 0);
    const QByteArray kept = file.mid(blank + 2);
    EXPECT_EQ(kept.size(), raw.size());
    EXPECT_TRUE(kept == raw) << "first difference at byte "
                             << std::mismatch(kept.begin(), kept.end(), raw.begin(), raw.end()).first - kept.begin();
}

// A 3 MB mail whose subject is 40 KB of encoded words that never close, folded over many lines: stored
// with its subject left as it came and its text intact, and the mail after it goes on.
TEST_F(BigMail, ASubjectOfFortyKilobytesOfUnclosedWordsIsStored) {
    const QByteArray pieces[] = {"=?UTF-8?B?5Lya6K2w", "=?", "=?ISO-2022-JP?Q?", "=?UTF-8?", "=?=?B?"};
    QByteArray subject = pieces[0];
    for (int i = 1; subject.size() < 40 * 1024; ++i) subject += (i % 8 ? " " : "\r\n ") + pieces[i % 5];
    QByteArray text;
    for (int i = 0; text.size() < 3'000'000; ++i)
        text += QStringLiteral("%1 本文の行です。 body line\r\n").arg(i).toUtf8();
    deliver("From: words@example.jp\r\nSubject: " + subject + "\r\n" + kHead +
            "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text);
    deliver("From: next@example.jp\r\nSubject: next\r\n" + kHead + "\r\nafter the big one\r\n");

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_LT(strayBytes(), 1024 * 1024);
    const QList<store::Record> all = records();
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].text(store::fields::Subject).startsWith(u"=?UTF-8?B?5Lya6K2w =?"_qs))
        << all[0].text(store::fields::Subject).left(80).toStdString();
    // The text is longer than the record: the whole mail is saved beside it, and its start follows the notice.
    const QString body = all[0].text(store::fields::Body);
    EXPECT_TRUE(body.startsWith(u"このメールは本文が長く記録に収まらないため、メール全体を添付フォルダの「"_qs))
        << body.left(80).toStdString();
    EXPECT_TRUE(body.section(u"\r\n"_qs, 1).startsWith(u"0 本文の行です。 body line\r\n1 本文の行です。"_qs))
        << body.left(200).toStdString();
    EXPECT_EQ(savedFiles().size(), 1) << savedFiles().join(u' ').toStdString();
    EXPECT_EQ(all[1].text(store::fields::Subject).trimmed(), u"next"_qs);
    EXPECT_EQ(all[1].text(store::fields::Body).trimmed(), u"after the big one"_qs);
}

// A forwarded message inside a 2 MB mail keeps its own attachment: the outer text is the body, and the
// inner file is saved, on its own or inside the saved message, with the same bytes.
TEST_F(BigMail, AForwardedMessageKeepsItsOwnAttachment) {
    const QByteArray inner = randomBytes(1'400'000, 42);
    const QByteArray innerSha = QCryptographicHash::hash(inner, QCryptographicHash::Sha256).toHex();
    const QByteArray forwarded = "From: " + encodedWord(u"鈴木"_qs) +
                                 " <suzuki@example.jp>\r\nSubject: " + encodedWord(u"元のメール"_qs) + "\r\n" + kHead +
                                 "Content-Type: multipart/mixed; boundary=\"inner\"\r\n\r\n"
                                 "--inner\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
                                 u"元の本文です。"_qs.toUtf8() +
                                 "\r\n--inner\r\nContent-Type: application/octet-stream; name=\"" +
                                 encodedWord(u"内側の資料.bin"_qs) + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                 base64Lines(inner) + "--inner--\r\n";
    const QString outerText = u"転送します。中の添付も見てください。"_qs;
    deliver("From: forward@example.jp\r\nSubject: " + encodedWord(u"転送"_qs) + "\r\n" + kHead +
            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
            "--outer\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
            outerText.toUtf8() + "\r\n--outer\r\nContent-Type: message/rfc822\r\n\r\n" + forwarded +
            "\r\n--outer--\r\n");

    const ReceiveOutcome o = receive();
    EXPECT_EQ(o.kind, ReceiveOutcome::Normal) << o.reason.toStdString();
    EXPECT_TRUE(screen.messages().isEmpty()) << firstMessage();
    EXPECT_TRUE(servers.messageFiles().isEmpty());
    EXPECT_LT(strayBytes(), 1024 * 1024);
    const QList<store::Record> all = records();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].text(store::fields::Subject).trimmed(), u"転送"_qs);
    EXPECT_TRUE(all[0].text(store::fields::Body).startsWith(outerText))
        << all[0].text(store::fields::Body).left(200).toStdString();

    bool innerKept = false;
    const QStringList saved = savedFiles();
    ASSERT_FALSE(saved.isEmpty());
    for (const QString& name : saved) {
        const QString path = attachments() + u'/' + name;
        if (readFile(path) == inner) innerKept = true;
        if (!name.endsWith(u".eml"_qs)) continue;
        const QJsonObject decoded = decodeWithPython(path);
        EXPECT_EQ(decoded.value(QStringLiteral("subject")).toString(), u"元のメール"_qs);
        for (const QJsonValue& a : decoded.value(QStringLiteral("attachments")).toArray()) {
            const QJsonObject file = a.toObject();
            if (file.value(QStringLiteral("sha256")).toString().toLatin1() == innerSha) {
                EXPECT_EQ(file.value(QStringLiteral("name")).toString(), u"内側の資料.bin"_qs);
                innerKept = true;
            }
        }
    }
    EXPECT_TRUE(innerKept) << "saved: " << saved.join(u' ').toStdString();
}

// The spool file cannot grow (here: a file size limit, as a full disk would refuse it): the run stops at that
// mail and says why, nothing is deleted without being stored, and the next run takes every mail exactly once.
TEST_F(BigMail, ASpoolThatCannotBeWrittenLosesNothing) {
    deliver("From: a@example.jp\r\nSubject: small first\r\n\r\nsmall\r\n");
    QByteArray big = "From: a@example.jp\r\nSubject: big second\r\nContent-Type: text/plain\r\n\r\n";
    while (big.size() < 3 * 1024 * 1024) big += "a line of the big mail, long enough to count\r\n";
    deliver(big);
    deliver("From: a@example.jp\r\nSubject: small third\r\n\r\nsmall\r\n");

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    struct rlimit small = old;
    small.rlim_cur = 2 * 1024 * 1024;  // a record file of a few mails fits; the spooled 3 MB mail does not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ReceiveOutcome failed = receive();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(failed.kind, ReceiveOutcome::SessionFailed) << failed.reason.toStdString();
    EXPECT_TRUE(failed.reason.contains(u"一時ファイル"_qs)) << failed.reason.toStdString();
    EXPECT_EQ(servers.messageFiles().size(), 3) << "no QUIT: every mail is still on the server";
    EXPECT_EQ(strayBytes() - QFileInfo(folder.dataFolder() + u"/receive.journal"_qs).size(), 0)
        << "no spool file is left";

    const ReceiveOutcome again = receive();
    EXPECT_EQ(again.kind, ReceiveOutcome::Normal) << again.reason.toStdString();
    QStringList subjects;
    for (const store::Record& r : records()) subjects << r.text(store::fields::Subject).trimmed();
    EXPECT_EQ(subjects, (QStringList{u"small first"_qs, u"big second"_qs, u"small third"_qs}));
    EXPECT_TRUE(servers.messageFiles().isEmpty());
}
