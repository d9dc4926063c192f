/*
 * Tests for the fixed-length record store: record layouts, RecordFile reading, appending, torn
 * tails and size limits, compaction with its companion file, the marker replacement helper, and
 * how ProgramFolder lays out and finds its files. Records are built with the helpers below. Files
 * are often damaged by writing raw bytes past RecordFile, so each test checks how the store
 * recovers. The compaction tests run in forked children killed at each hooked step, then check
 * that resolveCompanion leaves either the old or the compacted contents. Tests that touch files
 * build their own temporary folder, so no state carries between them.
 */
#include "store/RecordFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace store;

namespace {

// Builds a mail record whose Body is derived from the subject; the flag defaults to 1, which
// compaction keeps, while the tests use flag 0 for a record that compaction drops.
Record mail(const QString& subject, qint16 flag = 1) {
    Record r(kMailRecord);
    r.setText(store::fields::Subject, subject);
    r.setText(store::fields::Date, QStringLiteral("2026/12/13"));
    r.setText(store::fields::From, QStringLiteral("a@example.jp"));
    r.setText(store::fields::Body, subject + QStringLiteral(" body"));
    r.setFlag(flag);
    return r;
}

// Collects the trimmed Subject of every whole record in file order; value() assumes readAll
// succeeded, so this is only used on files the test knows are readable.
QStringList subjects(const RecordFile& f) {
    QStringList out;
    const auto all = f.readAll();
    for (const Record& r : all.value()) out << r.text(store::fields::Subject).trimmed();
    return out;
}

// Writes raw bytes after the end of the file without going through RecordFile, which is how the
// tests make a tail that is not a whole record.
void appendBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

}  // namespace

TEST(RecordLayouts, LengthsAndFieldTablesAgree) {
    // Each layout's field widths must add up exactly to its record length, so every byte of a
    // record belongs to exactly one field.
    for (const RecordLayout* l : {&kMailRecord, &kSentRecord, &kSorterEntry, &kAddressEntry, &kSpamKeyword}) {
        int covered = 0;
        for (const Field& f : l->fields) covered += f.width;
        EXPECT_EQ(covered, l->length) << l->typeName;
    }
    EXPECT_EQ(kMailRecord.length, 32284);
    EXPECT_EQ(kSentRecord.length, 32574);
    EXPECT_EQ(kSorterEntry.length, 1306);
    EXPECT_EQ(kAddressEntry.length, 184);
    EXPECT_EQ(kSpamKeyword.length, 204);
    const Record r(kSpamKeyword);
    EXPECT_EQ(r.bytes().left(4), QByteArray("\r\n\x01\x00", 4));  // CR LF, then Flag 1 little-endian
}

// A mailbox whose file does not exist counts as zero records with next number 1, and an empty file
// is left at its path.
TEST(RecordFile, MissingFileListsNothingAndIsCreatedEmpty) {
    TempProgramFolder p;
    const RecordFile f = p.folder.mailbox(4);
    EXPECT_EQ(f.count(), 0);
    EXPECT_EQ(f.nextRecordNumber(), 1);
    EXPECT_FALSE(f.read(1).value().has_value());
    EXPECT_TRUE(f.readAll().value().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(f.path()));
    EXPECT_EQ(QFileInfo(f.path()).size(), 0);
}

TEST(RecordFile, AppendReadWriteAndCount) {
    TempProgramFolder p;
    const RecordFile f = p.folder.mailbox(1);
    for (const char* s : {"one", "two", "three"}) ASSERT_TRUE(f.append(mail(QString::fromLatin1(s))));
    EXPECT_EQ(f.count(), 3);
    EXPECT_EQ(f.nextRecordNumber(), 4);
    EXPECT_EQ(subjects(f), (QStringList{"one", "two", "three"}));
    // write overwrites record 2 in place by its 1-based number; reading number 4, one past the
    // end, gives an empty optional rather than an error.
    ASSERT_TRUE(f.write(2, mail(QStringLiteral("TWO"))));
    EXPECT_EQ(f.read(2).value()->text(store::fields::Subject).trimmed(), QStringLiteral("TWO"));
    EXPECT_FALSE(f.read(4).value().has_value());
    // Asking for 100 slices from position 0 returns only the three stored, so the count is clamped
    // to the records present.
    const auto slices = f.readSlices(0, 100);
    ASSERT_EQ(slices->size(), 3);
    EXPECT_TRUE(slices->at(2).startsWith("three"));
}

TEST(RecordFile, AppendPositionOnATornFileRoundsHalfToEvenAndAppendCutsTheTail) {
    TempProgramFolder p;
    const RecordFile f = p.folder.spamKeywords();  // 204-byte records
    Record k(kSpamKeyword);
    k.setText(store::fields::Keyword, QStringLiteral("x"));
    ASSERT_TRUE(f.append(k));
    struct Case {
        int extra;
        int next;
    } cases[] = {{0, 2}, {51, 2}, {102, 2}, {153, 3}};  // 1.5 + 1 = 2.5 rounds to 2
    // Each case first cuts the file back to its one whole record and then adds extra bytes;
    // nextRecordNumber is the byte size divided by 204, plus 1, rounded half to even. For 153
    // extra bytes: 357 / 204 = 1.75, plus 1 gives 2.75, which rounds to 3.
    for (const auto& c : cases) {
        ASSERT_TRUE(f.cutTornTail());
        appendBytes(f.path(), QByteArray(c.extra, 'G'));
        EXPECT_EQ(f.nextRecordNumber(), c.next) << c.extra;
        EXPECT_EQ(f.hasTornTail(), c.extra != 0);
    }
    // The partial bytes of an interrupted append were never a record: the next append replaces them.
    EXPECT_EQ(f.append(k).value(), 2);
    // After the last case the file held 204 + 153 bytes; the append cut the 153 and added one
    // record, leaving exactly two whole records.
    EXPECT_EQ(QFileInfo(f.path()).size(), 2 * 204);
    EXPECT_EQ(f.readAll()->size(), 2);
}

TEST(RecordFile, ReadAllStopsAtTheLastWholeRecord) {
    TempProgramFolder p;
    const RecordFile f = p.folder.addressBook();
    ASSERT_TRUE(f.append(Record(kAddressEntry)));
    appendBytes(f.path(), QByteArray(100, 'z'));
    EXPECT_EQ(f.readAll()->size(), 1);
    // count is fractional: a 100-byte tail after one 184-byte record gives 1 + 100/184, about
    // 1.54, while readAll and read only see whole records.
    EXPECT_DOUBLE_EQ(f.count(), 1 + 100.0 / 184);
    EXPECT_FALSE(f.read(2).value().has_value());
}

TEST(RecordFile, AppendRefusesPastThe16BitLimit) {
    TempProgramFolder p;
    const RecordFile f = p.folder.spamKeywords();
    ASSERT_TRUE(f.readAll());  // creates the file
    // Truncating to kMaxRecords records grows the file with zero bytes, so it holds exactly the
    // limit without appending each record; the append that would go past the limit must fail and
    // name the file.
    ASSERT_EQ(::truncate(QFile::encodeName(f.path()).constData(), qint64(RecordFile::kMaxRecords) * 204), 0);
    const auto r = f.append(Record(kSpamKeyword));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, f.path());
    // A longer file made elsewhere is still read without a crash.
    ASSERT_EQ(::truncate(QFile::encodeName(f.path()).constData(), qint64(RecordFile::kMaxRecords + 5) * 204), 0);
    EXPECT_EQ(f.readAll()->size(), RecordFile::kMaxRecords + 5);
    // Reading by number past kMaxRecords still works, so the limit governs only appending.
    EXPECT_TRUE(f.read(RecordFile::kMaxRecords + 3).value().has_value());
}

TEST(RecordFile, ErrorsCarryThePathAndReason) {
    TempProgramFolder p;
    // A RecordFile can be built on any path; here its folder does not exist, so append fails, and
    // the error carries that path and a non-empty reason.
    const RecordFile missingFolder(p.dir.path() + QStringLiteral("/nowhere/vbmdata1.data"), kMailRecord);
    const auto r = missingFolder.append(mail(QStringLiteral("x")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, missingFolder.path());
    EXPECT_FALSE(r.error().reason.isEmpty());

    // A file that cannot be written (here a folder in its place, which stops root as well).
    const RecordFile blocked = p.folder.mailbox(7);
    ASSERT_TRUE(QDir().mkpath(blocked.path()));
    const auto w = blocked.append(mail(QStringLiteral("x")));
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().path, blocked.path());
}

TEST(CompactFile, KeepsFlaggedRecordsInOrderAndLeavesNoCompanion) {
    TempProgramFolder p;
    const RecordFile f = p.folder.mailbox(2);
    for (const char* s : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(f.append(mail(QString::fromLatin1(s))));
    ASSERT_TRUE(f.markDeleted(2));
    ASSERT_TRUE(f.markDeleted(4));
    EXPECT_EQ(f.read(2).value()->text(store::fields::Subject).trimmed(),
              QStringLiteral("b"));  // marking touches only Flag
    // Compaction keeps the records whose flag is still set, in their original order, and removes
    // its companion afterwards; the companion's name is the data file's stem in upper case with a
    // TMP extension.
    ASSERT_TRUE(f.CompactFile());
    EXPECT_EQ(subjects(f), (QStringList{"a", "c", "e"}));
    EXPECT_FALSE(QFileInfo::exists(f.companionPath()));
    EXPECT_EQ(QFileInfo(f.companionPath()).fileName(), QStringLiteral("VBMDATA2.TMP"));

    // Marking every remaining record and compacting again must leave a data file of size 0 and no
    // companion.
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(f.markDeleted(k));
    ASSERT_TRUE(f.CompactFile());
    EXPECT_EQ(QFileInfo(f.path()).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(f.companionPath()));
}

// Kills a child process at every step of a compaction (and in the middle of a record write) and checks
// that, once the companion is resolved, the file holds either all the old records or exactly the kept ones.
TEST(CompactFile, SurvivesBeingKilledAtEveryStep) {
    // There are five passes, one per hooked compaction step; each builds a fresh folder of 200
    // mails with the even-numbered ones marked, so the 100 odd subjects are the expected result.
    for (int killAt = 1; killAt <= 5; ++killAt) {
        TempProgramFolder p;
        const RecordFile f = p.folder.mailbox(3);
        for (int i = 1; i <= 200; ++i) ASSERT_TRUE(f.append(mail(QString::number(i))));
        for (int i = 2; i <= 200; i += 2) ASSERT_TRUE(f.markDeleted(i));
        QStringList before = subjects(f), kept;
        for (int i = 1; i <= 200; i += 2) kept << QString::number(i);

        // The compaction runs in a forked child so that SIGKILL stops it mid-step like a crash,
        // leaving the shared files in whatever state that step reached; the hook is set only in
        // the child, so the parent's later compactions run unhooked.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordFile::setCompactStepHook([killAt](int s) {
                if (s == killAt) ::kill(::getpid(), SIGKILL);
            });
            (void)f.CompactFile();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must die by signal; a normal exit would mean the hook never saw step killAt.
        ASSERT_TRUE(WIFSIGNALED(status)) << "step " << killAt;

        // Once the companion is resolved, the file holds either all 200 records or the 100 kept,
        // never a mix; compacting once more must then reach the kept set from either state.
        ASSERT_TRUE(f.resolveCompanion());
        EXPECT_FALSE(QFileInfo::exists(f.companionPath()));
        const QStringList after = subjects(f);
        EXPECT_TRUE(after == before || after == kept) << "step " << killAt << " left " << after.size() << " records";
        ASSERT_TRUE(f.CompactFile());
        EXPECT_EQ(subjects(f), kept) << "step " << killAt;
    }
}

TEST(CompactFile, ACompanionAloneBecomesTheDataFile) {
    TempProgramFolder p;
    const RecordFile f = p.folder.mailbox(5);
    ASSERT_TRUE(f.append(mail(QStringLiteral("only copy"))));
    // What an interrupted copy-then-delete compaction leaves: the mail only in the companion.
    ASSERT_TRUE(QFile::rename(f.path(), f.companionPath()));
    // ensureLayout resolves leftover companions as well as making folders, so with no data file
    // present the companion is moved into its place.
    ASSERT_TRUE(p.folder.ensureLayout());
    EXPECT_EQ(subjects(f), QStringList{QStringLiteral("only copy")});
    EXPECT_FALSE(QFileInfo::exists(f.companionPath()));
}

TEST(ReplaceMarker, MemoLinesRoundTrip) {
    struct Case {
        QString text, marker, replacement, expected;
    } cases[] = {
        {u"l1\r\nl2\r\nl3"_qs, u"\r\n"_qs, u"//"_qs, u"l1//l2//l3"_qs},
        {u"l1//l2//l3"_qs, u"//"_qs, u"\r\n"_qs, u"l1\r\nl2\r\nl3"_qs},
        {u"a//b"_qs, u"//"_qs, u"\r\n"_qs, u"a\r\nb"_qs},
        {u"/"_qs, u"//"_qs, u"x"_qs, u"/"_qs},
        {u"////"_qs, u"//"_qs, u"/"_qs, u"/"_qs},      // each replacement is searched again from where it was found
        {u"ab"_qs, u"ab"_qs, u"xaby"_qs, u"xaby"_qs},  // a replacement holding the marker does not loop
    };
    // Each case replaces every occurrence of the marker; a text shorter than the marker, as in the
    // fourth case, comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceMarker(c.text, c.marker, c.replacement), c.expected) << c.text.toStdString();
}

// A new layout makes four folders and a registry of ten records: nine with empty names and a tenth
// with a fixed name.
TEST(ProgramFolder, FreshLayoutHasTheInitialRegistry) {
    TempProgramFolder p;
    for (const QString& d :
         {p.folder.dataFolder(), p.folder.quickSaveFolder(), p.folder.attachmentFolder(), p.folder.companionFolder()})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d.toStdString();
    const auto reg = p.folder.registry().readAll();
    ASSERT_EQ(reg->size(), 10);
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(reg->at(k).text(store::fields::Name).trimmed().isEmpty());
    EXPECT_EQ(reg->at(9).text(store::fields::Name).trimmed(), QStringLiteral("その他"));
    // knownFile matches names regardless of case and returns the lower-case spelling; it refuses a
    // name with a path part such as a parent-folder step.
    EXPECT_TRUE(ProgramFolder::knownFile(QStringLiteral("Vbmdata20.data")).has_value());
    EXPECT_EQ(ProgramFolder::knownFile(QStringLiteral("Vbmdata20.data"))->name, QStringLiteral("vbmdata20.data"));
    EXPECT_FALSE(ProgramFolder::knownFile(QStringLiteral("../vbmdata1.data")).has_value());
}

namespace {
// Writes the records' bytes as the whole new content of the file, so data and companion files can
// be set up directly.
void fill(const QString& path, const QList<Record>& records) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Record& r : records) f.write(r.bytes());
}
}  // namespace

// A compaction that rewrites the data file in place from its companion, interrupted, leaves the full copy
// in the companion; one of ours leaves it in the data file. Whichever holds more whole records is kept.
TEST(CompactFile, ALeftoverCompanionKeepsTheFullerCopy) {
    // Flags of 0 on b and d mark them for dropping, so a companion that wins is compacted to a, c,
    // e, with dropped at 2.
    const QList<Record> five = {mail("a"), mail("b", 0), mail("c"), mail("d", 0), mail("e")};
    struct Case {
        const char* what;
        QList<Record> file, companion;
        bool fileMissing;
        CompanionOutcome::Action action;
        QStringList after;
        int dropped;
    } cases[] = {
        {"rewrite stopped after one record",
         {mail("a")},
         five,
         false,
         CompanionOutcome::CompanionKept,
         {"a", "c", "e"},
         2},
        {"rewrite stopped before any record", {}, five, false, CompanionOutcome::CompanionKept, {"a", "c", "e"}, 2},
        {"data file deleted, not yet made again",
         {},
         five,
         true,
         CompanionOutcome::CompanionRestored,
         {"a", "c", "e"},
         2},
        {"our compaction stopped: the companion holds the kept part",
         five,
         {mail("a"), mail("c")},
         false,
         CompanionOutcome::CompanionRemoved,
         {"a", "b", "c", "d", "e"},
         0},
        {"as many in both",
         {mail("x"), mail("y")},
         {mail("x"), mail("y")},
         false,
         CompanionOutcome::CompanionRemoved,
         {"x", "y"},
         0},
    };
    // The companion is written first, and the data file is then filled or removed. When the data
    // file has fewer whole records, the companion is kept and compacted; when the data file is
    // missing, the companion is restored; when the data file has as many or more, the companion is
    // deleted and the data file is left as it was.
    for (const Case& c : cases) {
        TempProgramFolder p;
        const RecordFile f = p.folder.mailbox(4);
        fill(f.companionPath(), c.companion);
        if (c.fileMissing)
            QFile::remove(f.path());
        else
            fill(f.path(), c.file);
        const auto r = f.resolveCompanion();
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->action, c.action) << c.what;
        EXPECT_EQ(r->dropped, c.dropped) << c.what;
        EXPECT_EQ(r->companionRecords, c.companion.size()) << c.what;
        EXPECT_EQ(r->fileRecords, c.file.size()) << c.what;
        EXPECT_EQ(subjects(f), c.after) << c.what;
        EXPECT_FALSE(QFileInfo::exists(f.companionPath())) << c.what;
        // The report starts with the data file's name, a colon and a space, and names the
        // companion in upper case.
        EXPECT_TRUE(r->text().startsWith(QStringLiteral("vbmdata4.data: "))) << r->text().toStdString();
        EXPECT_TRUE(r->text().contains(QStringLiteral("VBMDATA4.TMP"))) << r->text().toStdString();
    }
    // With no companion present, resolveCompanion succeeds with action None and an empty report.
    TempProgramFolder p;
    const auto none = p.folder.mailbox(4).resolveCompanion();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->action, CompanionOutcome::None);
    EXPECT_TRUE(none->text().isEmpty());
}

// Start-up and the receive run resolve companions through the layout step and hear what was done.
TEST(CompactFile, TheLayoutStepReportsEachCompanionItResolved) {
    // Mailbox 2 gets a companion with more records than its data file, and mailbox 7 gets only a
    // lower-case companion; ensureLayout must report both in that order, and a second run finds
    // nothing to report.
    TempProgramFolder p;
    fill(p.folder.mailbox(2).companionPath(), {mail("m1"), mail("m2"), mail("m3")});
    fill(p.folder.mailbox(2).path(), {mail("m1")});
    // A companion spelt in lower case is the same file.
    fill(p.folder.dataFile(QStringLiteral("vbmdata7.tmp")), {mail("n1")});
    QList<CompanionOutcome> resolved;
    ASSERT_TRUE(p.folder.ensureLayout(&resolved));
    ASSERT_EQ(resolved.size(), 2);
    EXPECT_EQ(resolved[0].file, QStringLiteral("vbmdata2.data"));
    EXPECT_EQ(resolved[0].action, CompanionOutcome::CompanionKept);
    EXPECT_EQ(resolved[1].companion, QStringLiteral("vbmdata7.tmp"));
    EXPECT_EQ(subjects(p.folder.mailbox(2)), (QStringList{"m1", "m2", "m3"}));
    EXPECT_EQ(subjects(p.folder.mailbox(7)), QStringList{"n1"});
    resolved.clear();
    ASSERT_TRUE(p.folder.ensureLayout(&resolved));
    EXPECT_TRUE(resolved.isEmpty());
}

// Files and the data folder are one whatever the case of their names: the existing spelling is used.
TEST(ProgramFolder, UsesAFileThatExistsUnderAnotherCase) {
    // An existing data folder spelt ★MailData is what dataFolder returns, so no second data folder
    // is made.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("★MailData")));
    const ProgramFolder folder(dir.path());
    EXPECT_EQ(folder.dataFolder(), dir.path() + QStringLiteral("/★MailData"));
    // An empty Vbmdata50.data already exists, so spamKeywords uses that spelling; appending writes
    // into it, and ensureLayout makes neither a second data folder nor a second file.
    fill(folder.dataFolder() + QStringLiteral("/Vbmdata50.data"), {});
    EXPECT_EQ(folder.spamKeywords().path(), folder.dataFolder() + QStringLiteral("/Vbmdata50.data"));
    Record k(kSpamKeyword);
    k.setText(store::fields::Keyword, QStringLiteral("広告"));
    ASSERT_TRUE(folder.spamKeywords().append(k));
    ASSERT_TRUE(folder.ensureLayout());
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("Data"), Qt::CaseInsensitive)
                  .size(),
              2)
        << "only ★MailData and the companion folder Data";
    const QStringList files = QDir(folder.dataFolder()).entryList(QDir::Files);
    EXPECT_EQ(files.filter(QStringLiteral("vbmdata50"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("Vbmdata50.data")});
    // wholeCount counts only whole records, here the one keyword appended.
    EXPECT_EQ(folder.spamKeywords().wholeCount(), 1);
    // The exact spelling wins when both exist.
    fill(folder.dataFolder() + QStringLiteral("/vbmdata50.data"), {});
    EXPECT_EQ(folder.spamKeywords().path(), folder.dataFolder() + QStringLiteral("/vbmdata50.data"));
}
