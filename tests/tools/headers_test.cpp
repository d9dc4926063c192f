/*
 * Tests the headers command, which prints one JSON line per record with n, Subject, From and Date,
 * plus Outcome for the sent history. The files are written by a separate Python writer following
 * the record layout, so the reader is checked against bytes it did not produce. The first run
 * leaves a list index at ListIndex::pathFor(box). Later runs must print the same lines and still
 * follow records rewritten in place and appended. Files that are not a mailbox or the sent
 * history, missing files and a missing argument are refused with nothing on stdout.
 */
#include "store/ListIndex.h"
#include "store/ProgramFolder.h"
#include "support/RunTool.h"
#include "tools/DataTool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace store;

namespace {

ToolRun runHeaders(const QStringList& args, const QString& folder) { return runTool(args, folder); }

// Another program writing records by the published layout, in Python: fields in code page 932, text padded
// with spaces (Subject) or left as NUL bytes (From, Date after its text), CR LF and Flag 1. "put" writes
// record k (1-based, k = count + 1 appends).
const char* const kWriter = R"PY(
import struct, sys
path, kind = sys.argv[1], sys.argv[2]
def field(text, width, pad):
    b = text.encode('cp932')[:width]
    return b + pad * (width - len(b))
def mail(subject, date, sender):
    r = field(subject, 100, b' ') + field(date, 90, b'\0') + field(sender, 90, b'\0')
    return r + field('本文です', 32000, b' ') + b'\r\n' + struct.pack('<h', 1)
def sent(subject, to, date, mark=''):
    r = field(subject, 300, b' ') + field(to, 90, b' ') + field('本文', 32000, b' ') + b'\r\n'
    return r + field(date, 90, b' ') + field(mark, 90, b'\0') + struct.pack('<h', 1)
make, length = (mail, 32284) if kind == 'mail' else (sent, 32574)
with open(path, 'r+b' if sys.argv[3] != 'new' else 'wb') as f:
    for item in sys.argv[4:]:
        k, a, b, c, *mark = item.split('\t')
        rec = make(a, b, c, *mark)
        assert len(rec) == length
        f.seek((int(k) - 1) * length)
        f.write(rec)
)PY";

// fresh truncates the file ("wb"); otherwise it is opened "r+b" so records are overwritten in
// place. Each entry is "k, tab, three fields", with an optional fourth that fills Reserved. Record
// k lands at byte (k-1)*length: a mail record is 100+90+90+32000+2+2 = 32284 bytes, and a sent
// record is 300+90+32000+2+90+90+2 = 32574.
void pyWrite(const QString& path, const char* kind, bool fresh, const QStringList& records) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral("-c"), QString::fromUtf8(kWriter), path, QString::fromLatin1(kind),
                         fresh ? QStringLiteral("new") : QStringLiteral("old")} +
                 records);
    ASSERT_TRUE(py.waitForFinished(20000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
}

QString spaces(int n) { return QString(n, u' '); }

struct HeadersFolder {
    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    HeadersFolder() { (void)folder.ensureLayout(); }
};

}  // namespace

TEST(HeadersCommand, ListsABoxWrittenByAnotherProgramAndFollowsItsChanges) {
    HeadersFolder f;
    const QString box = f.folder.mailboxPath(4);
    pyWrite(box, "mail", true,
            {QStringLiteral("1\t会議の件\t2026/12/13 9:00\t山田 <yamada@example.jp>"),
             QStringLiteral("2\t\"引用\" と \\ 記号\tWed, 30 Sep 2026\ta@example.jp"),
             QStringLiteral("3\t①②～\t\tb@example.jp")});
    // Space padding is kept and NUL padding dropped. Subject 1 takes 8 of 100 bytes, so 92 spaces
    // follow. Subject 2 takes 16 bytes (84 spaces), with its quotes and backslash escaped for
    // JSON. Subject 3 takes 6 bytes (94 spaces). From and Date end at their NULs, and an empty
    // Date gives "".
    const QString expected =
        QStringLiteral(
            "{\"n\":1,\"Subject\":\"会議の件%1\",\"From\":\"山田 <yamada@example.jp>\",\"Date\":\"2026/12/13 9:00\"}\n"
            "{\"n\":2,\"Subject\":\"\\\"引用\\\" と \\\\ 記号%2\",\"From\":\"a@example.jp\",\"Date\":\"Wed, 30 Sep "
            "2026\"}\n"
            "{\"n\":3,\"Subject\":\"①②～%3\",\"From\":\"b@example.jp\",\"Date\":\"\"}\n")
            .arg(spaces(92), spaces(84), spaces(94));
    ToolRun r = runHeaders({QStringLiteral("headers"), QStringLiteral("vbmdata4.data")}, f.dir.path());
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, expected);
    // The first run writes the list index beside the mailbox.
    EXPECT_TRUE(QFileInfo::exists(ListIndex::pathFor(box)));
    // Again through the index it has just written: the same lines.
    r = runHeaders({QStringLiteral("headers"), QStringLiteral("VBMDATA4.DATA")}, f.dir.path());
    EXPECT_EQ(r.out, expected);

    // The other program rewrites record 2 in place and appends record 4: the listing follows at once.
    pyWrite(box, "mail", false,
            {QStringLiteral("2\t差し替え\td\tc@example.jp"), QStringLiteral("4\t追加\te\td@example.jp")});
    // The index must not hide the rewrite. Record 2's new subject takes 8 bytes (92 spaces), and
    // the appended record 4's subject takes 4 bytes (96 spaces).
    r = runHeaders({QStringLiteral("headers"), QStringLiteral("vbmdata4.data")}, f.dir.path());
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << qPrintable(r.out);
    EXPECT_EQ(lines[1], QStringLiteral("{\"n\":2,\"Subject\":\"差し替え%1\",\"From\":\"c@example.jp\",\"Date\":\"d\"}")
                            .arg(spaces(92)));
    EXPECT_EQ(
        lines[3],
        QStringLiteral("{\"n\":4,\"Subject\":\"追加%1\",\"From\":\"d@example.jp\",\"Date\":\"e\"}").arg(spaces(96)));
}

TEST(HeadersCommand, SentHistoryShowsTheRecipientUnderFrom) {
    HeadersFolder f;
    pyWrite(f.folder.sentHistory().path(), "sent", true,
            {QStringLiteral("1\tお礼\tkato@example.jp\t2026/12/13 12:34:56")});
    const ToolRun r = runHeaders({QStringLiteral("headers"), QStringLiteral("vbmdata30.data")}, f.dir.path());
    EXPECT_EQ(r.code, 0) << qPrintable(r.err);
    // The recipient appears under From. Sent fields are space-padded: the subject takes 4 of 300
    // bytes (296 spaces), the recipient 15 of 90 (75 spaces), and the date 19 of 90 (71 spaces).
    // An empty mark leaves Reserved as NULs, which shows as "sent".
    EXPECT_EQ(r.out, QStringLiteral("{\"n\":1,\"Subject\":\"お礼%1\",\"From\":\"kato@example.jp%2\",\"Date\":"
                                    "\"2026/12/13 12:34:56%3\",\"Outcome\":\"sent\"}\n")
                         .arg(spaces(296), spaces(75), spaces(71)));
}

// The first byte of Reserved says how each send ended; a record of an earlier version (NUL) counts as sent.
TEST(HeadersCommand, SentHistoryShowsHowEachSendEnded) {
    HeadersFolder f;
    pyWrite(f.folder.sentHistory().path(), "sent", true,
            {QStringLiteral("1\t古い\ta@example.jp\td"), QStringLiteral("2\t届いた\tb@example.jp\td\tS"),
             QStringLiteral("3\t断られた\tc@example.jp\td\tF"), QStringLiteral("4\t途中\td@example.jp\td\tP")});
    // In order, Reserved starts with NUL, S, F and P; headers and dump must agree on each outcome.
    const char* const outcomes[] = {"sent", "sent", "failed", "pending"};
    for (const char* command : {"headers", "dump"}) {
        SCOPED_TRACE(command);
        const ToolRun r = runHeaders({QString::fromLatin1(command), QStringLiteral("vbmdata30.data")}, f.dir.path());
        EXPECT_EQ(r.code, 0) << qPrintable(r.err);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(lines[i].endsWith(QStringLiteral(",\"Outcome\":\"%1\"}").arg(QLatin1String(outcomes[i]))))
                << qPrintable(lines[i]);
    }
}

TEST(HeadersCommand, RefusesFilesWithoutAMailList) {
    HeadersFolder f;
    const struct {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{QStringLiteral("headers"), QStringLiteral("vbmdata20.data")}, 2, "is not a mailbox or the sent history"},
        {{QStringLiteral("headers"), QStringLiteral("nosuch.data")}, 2, "is not a mailbox or the sent history"},
        {{QStringLiteral("headers"), QStringLiteral("vbmdata30.data")}, 1, "does not exist"},
        {{QStringLiteral("headers")}, 2, "usage: tarnwick-data headers FILE"},
    };
    for (const auto& c : cases) {
        const ToolRun r = runHeaders(c.args, f.dir.path());
        EXPECT_EQ(r.code, c.code) << qPrintable(c.args.join(u' '));
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}
