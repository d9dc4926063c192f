// The receive journal vouches for a mail an earlier run stored only while its record is still in the box
// exactly as it was written, whichever form of check the note carries (the one written now, which counts a
// field's padding spaces, or the one earlier versions wrote, which hashed every byte).
#include "receive/UidJournal.h"
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace store;

namespace {

Record journalMail(const QString& subject, const QString& body) {
    Record r(kMailRecord);
    r.setText(fields::Subject, subject);
    r.setText(fields::Date, QStringLiteral("Sun, 13 Dec 2026 10:00:00 +0900"));
    r.setText(fields::From, QStringLiteral("yamada@example.jp"));
    r.setText(fields::Body, body);
    r.setFlag(1);
    return r;
}

// Overwrites `bytes` at `offset` of record `k` of the box, as another program would.
void patchRecord(const QString& path, int k, qint64 offset, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(k - 1) * kMailRecord.length + offset));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

TEST(UidJournal, VouchesForARecordOnlyAsItWasWrittenInEitherFormOfCheck) {
    const qint64 body = kMailRecord.field(fields::Body)->offset;
    const qint64 bodyEnd = body + kMailRecord.field(fields::Body)->width;
    const qint64 subject = kMailRecord.field(fields::Subject)->offset;
    const qint64 flag = kMailRecord.field(fields::Flag)->offset;
    struct Change {
        const char* what;
        qint64 offset;
        QByteArray bytes;
        bool stillVouched;
    } changes[] = {
        {"nothing", 0, QByteArray(), true},
        {"the last byte of the body's padding", bodyEnd - 1, "x", false},
        {"a padding space in the middle of the body", body + 20000, "y", false},
        {"the last padding space turned NUL", bodyEnd - 1, QByteArray(1, '\0'), false},
        {"the body's first byte", body, "Z", false},
        {"the subject", subject, "X", false},
        {"the flag (deleted)", flag, QByteArray(2, '\0'), false},
    };
    for (const bool earlierForm : {false, true}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(earlierForm ? "earlier check, " : "check written now, ") + c.what);
            QTemporaryDir dir;
            const ProgramFolder folder(dir.path());
            ASSERT_TRUE(folder.ensureLayout());
            const RecordFile box = folder.mailbox(10);
            const Record first = journalMail(QStringLiteral("一通目"), QStringLiteral("本文です。\r\nline two"));
            const Record second = journalMail(QStringLiteral("二通目"), QStringLiteral("short"));
            {
                receive::UidJournal journal(folder, QStringLiteral("127.0.0.1:110"), QStringLiteral("user"));
                ASSERT_TRUE(journal.open());
                ASSERT_TRUE(journal.add("U:first", 10, 1, first));
                ASSERT_TRUE(journal.sync());
            }
            ASSERT_EQ(*box.append(first), 1);
            ASSERT_EQ(*box.append(second), 2);
            // The note of the second mail as a run of an earlier version wrote it, or as this one does.
            QFile notes(dir.path() + QStringLiteral("/★MAilData/receive.journal"));
            ASSERT_TRUE(notes.open(QIODevice::Append));
            const QByteArray check = receive::UidJournal::checkOf(second, !earlierForm);
            EXPECT_EQ(check.startsWith('s'), !earlierForm);
            ASSERT_GT(notes.write("U:second\t10\t2\t" + check + "\n"), 0);
            notes.close();
            if (!c.bytes.isEmpty()) patchRecord(box.path(), 2, c.offset, c.bytes);

            receive::UidJournal next(folder, QStringLiteral("127.0.0.1:995"), QStringLiteral("user"));
            ASSERT_TRUE(next.open());
            EXPECT_TRUE(next.storedBefore("U:first"));
            EXPECT_EQ(next.storedBefore("U:second"), c.stillVouched);
            EXPECT_FALSE(next.storedBefore("U:third"));
        }
    }
}
