/*
 * Tests AttachmentExtractor, which takes the raw bytes of a mail and a folder and returns a result
 * holding a status, the paths of the files it saved, the decoded mail (subject, body, multipart
 * flag) and an error text. The statuses seen here are Saved (1), 0 when nothing was saved,
 * Incomplete (-6) while a message/partial set lacks pieces, NotWritten and Undecodable. An
 * extractor keeps unfinished split sets in memory. After setPartialFolder it also keeps them as
 * files, and later instances can complete a set from those files. The static helpers safeFileName
 * and textOnly are tested directly, without a folder.
 */
#include "maillib/MimeDecoder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using maillib::AttachmentExtractor;

namespace {

// Reads from the directory fixed at build time by TARNWICK_FIXTURES. A file that will not open
// records a failure but still returns empty bytes, so the test goes on.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(TARNWICK_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The "<missing>" marker keeps an absent file from comparing equal to expected content that is
// empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden and System are included so that names starting with a dot, and broken symlinks, are still
// listed.
std::set<std::string> namesIn(const QString& folder) {
    std::set<std::string> names;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.insert(n.toStdString());
    return names;
}

// Compares only the final names as a set, so the order of savedFiles does not matter.
std::set<std::string> baseNames(const QStringList& paths) {
    std::set<std::string> names;
    for (const QString& p : paths) names.insert(QFileInfo(p).fileName().toStdString());
    return names;
}

// Converts to std::string so that gtest prints readable text when a comparison fails.
std::string show(const QString& s) { return s.toStdString(); }

class AttachmentTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder;
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The target is nested and has a non-ASCII name, so every save goes through a multibyte
        // path that mkpath creates beforehand.
        folder = tmp.filePath(u"one/two/添付フォルダ"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
};

}  // namespace

TEST_F(AttachmentTest, SavesJapaneseNamedFilesWithTheirContent) {
    struct Case {
        const char* file;
        QString name;
        QByteArray content;
        QString body;
    } cases[] = {
        {"multipart-japanese-filename-rfc2231.eml", u"見積書①.pdf"_s, "%PDF-1.4\n% not really a PDF\n",
         u"見積書を添付します。"_s},
        {"multipart-japanese-filename-rfc2047.eml", u"㈱髙橋商事①.txt"_s,
         QByteArray("\x93\x59\x95\x74\x82\xcc\x92\x86\x90\x67\r\n"), u"資料を送ります。"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AttachmentExtractor extractor;
        const auto result = extractor.extract(fixture(c.file), folder);
        EXPECT_EQ(result.status, 1);
        ASSERT_EQ(result.savedFiles.size(), 1);
        // The expected path is the folder joined with the decoded file name, unchanged. No suffix
        // is added because the folder starts empty.
        EXPECT_EQ(show(result.savedFiles[0]), show(QDir(folder).filePath(c.name)));
        EXPECT_EQ(readFile(result.savedFiles[0]), c.content);
        EXPECT_EQ(show(result.mail.body), show(c.body));
        EXPECT_TRUE(result.mail.multipart);
        EXPECT_TRUE(result.error.isEmpty());
    }
}

TEST_F(AttachmentTest, HostileNamesStayInTheFolder) {
    // If /etc/y already existed, the last check of this test could not show that nothing was
    // written there.
    ASSERT_FALSE(QFile::exists(u"/etc/y"_s));
    AttachmentExtractor extractor;
    const auto result = extractor.extract(fixture("hostile-attachment-names.eml"), folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(show(result.mail.body), "see attachments");
    // The hostile names reduce to these base names. A name made only of dots becomes the generated
    // attachment.dat.
    const std::set<std::string> expected = {"x", "y", "b", "attachment.dat", "hiddenname.txt"};
    EXPECT_EQ(namesIn(folder), expected);
    EXPECT_EQ(baseNames(result.savedFiles), expected);
    for (const QString& path : result.savedFiles)
        EXPECT_EQ(show(QFileInfo(path).absolutePath()), show(QFileInfo(folder).absoluteFilePath()));
    EXPECT_EQ(readFile(folder + u"/x"_s), "dotdot");
    EXPECT_EQ(readFile(folder + u"/y"_s), "absolute");
    EXPECT_EQ(readFile(folder + u"/b"_s), "backslash");
    EXPECT_EQ(readFile(folder + u"/attachment.dat"_s), "only dots");
    // Nothing escaped upwards or to an absolute path.
    EXPECT_FALSE(QFile::exists(tmp.filePath(u"one/x"_s)));
    EXPECT_FALSE(QFile::exists(tmp.filePath(u"x"_s)));
    EXPECT_FALSE(QFile::exists(u"/etc/y"_s));
}

// Before the run, x is a symlink to a file outside the folder and y is an ordinary file. Neither
// may be written through. The first run therefore saves x(2) and y(2), and the second run goes on
// to x(3), y(3), b(2), attachment(2).dat and hiddenname(2).txt. The counter goes before the
// extension.
TEST_F(AttachmentTest, NeverOverwritesOrFollowsWhatIsAlreadyThere) {
    // An earlier file of the same name and a symlink planted under an attachment's name.
    const QString outside = tmp.filePath(u"outside.txt"_s);
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(QFile::link(outside, folder + u"/x"_s));
    {
        QFile f(folder + u"/y"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier y");
    }
    AttachmentExtractor extractor;
    auto first = extractor.extract(fixture("hostile-attachment-names.eml"), folder);
    auto second = extractor.extract(fixture("hostile-attachment-names.eml"), folder);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_EQ(readFile(folder + u"/y"_s), "earlier y");
    EXPECT_EQ(baseNames(first.savedFiles),
              (std::set<std::string>{"x(2)", "y(2)", "b", "attachment.dat", "hiddenname.txt"}));
    EXPECT_EQ(baseNames(second.savedFiles),
              (std::set<std::string>{"x(3)", "y(3)", "b(2)", "attachment(2).dat", "hiddenname(2).txt"}));
    EXPECT_EQ(readFile(folder + u"/x(3)"_s), "dotdot");
    // The planted link survives as a link, so the extractor neither replaced it nor wrote through
    // it.
    EXPECT_TRUE(QFileInfo(folder + u"/x"_s).isSymLink());
}

TEST_F(AttachmentTest, UnnamedPartsGetGeneratedNamesAndPlainTextIsPreferred) {
    AttachmentExtractor extractor;
    const auto result = extractor.extract(fixture("alternative-with-unnamed-attachment.eml"), folder);
    EXPECT_EQ(result.status, 1);
    // The plain part of the alternative is chosen as the body over the other version.
    EXPECT_EQ(show(result.mail.body), "Plain version");
    // Parts with no file name get the base name "attachment", one with the extension .png and one
    // with .dat.
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"attachment.png", "attachment.dat"}));
    EXPECT_EQ(readFile(folder + u"/attachment.png"_s), QByteArray("\x89PNG\r\n\x1a\n"));
    // The length 3 is needed because the data starts with a NUL. Without it the array would be
    // empty.
    EXPECT_EQ(readFile(folder + u"/attachment.dat"_s), QByteArray("\x00\x01\x02", 3));
}

TEST_F(AttachmentTest, TextOnlyMailsSaveNothingAndGiveTheirText) {
    struct Case {
        const char* file;
        QString body;
    } cases[] = {
        {"iso2022jp-windows-chars.eml", u"① 株式会社は㈱と略\r\n第Ⅰ章 髙橋さん、ｶﾀｶﾅ～－\r\n"_s},
        {"html-only.eml", u"お知らせ & ご案内\r\n\r\n一行目\r\n二行目 <tag> ① ㈱\r\n\r\n最後 の 行"_s},
        {"no-body.eml", QString()},
        {"nul-byte.eml", u"before\uFFFDafter\r\nsecond line\r\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AttachmentExtractor extractor;
        const auto result = extractor.extract(fixture(c.file), folder);
        // Status 0 means the mail decoded but there was no attachment to save.
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.savedFiles.isEmpty());
        EXPECT_EQ(show(result.mail.body), show(c.body));
    }
    EXPECT_TRUE(namesIn(folder).empty());
    // Without attachments a missing folder does not matter.
    AttachmentExtractor extractor;
    // The extractor only needs the folder when it has something to write, so a missing folder
    // gives no error here.
    EXPECT_EQ(extractor.extract(fixture("utf8-base64.eml"), tmp.filePath(u"missing"_s)).status, 0);
}

TEST_F(AttachmentTest, FolderThatCannotBeWrittenIsAWriteFailureNamingPathAndReason) {
    const QString missing = tmp.filePath(u"no-such-folder"_s);
    const QString plainFile = tmp.filePath(u"a-file"_s);
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString folder;
        QString reason;
    } cases[] = {
        {missing, u"No such file or directory"_s},
        {plainFile, u"Not a directory"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.folder));
        AttachmentExtractor extractor;
        const auto result = extractor.extract(fixture("multipart-japanese-filename-rfc2231.eml"), c.folder);
        // Compared by name so the test tells NotWritten apart from the status for a part that
        // could not be decoded.
        EXPECT_EQ(result.status, AttachmentExtractor::NotWritten) << "a write failure, not an undecodable part";
        EXPECT_TRUE(result.savedFiles.isEmpty());
        EXPECT_TRUE(result.error.contains(c.folder)) << show(result.error);
        EXPECT_TRUE(result.error.contains(c.reason)) << show(result.error);
        // The text of the mail still comes back.
        EXPECT_EQ(show(result.mail.body), show(u"見積書を添付します。"_s));
    }
    // A failed save does not create the missing folder.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(AttachmentTest, PartialSetReportsMinusSixUntilTheLastPartCompletesIt) {
    const QByteArray part1 = fixture("partial-1-of-2.eml");
    const QByteArray part2 = fixture("partial-2-of-2.eml");
    QByteArray binary;
    // Expected content: the 256 byte values from 0 to 255, twice, for 512 bytes in all.
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) binary.append(char(b));

    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second part first" : "in order");
        QTemporaryDir dir;
        AttachmentExtractor extractor;
        // The first piece, whichever it is, reports -6, saves nothing, and returns the outer
        // subject of that piece.
        const auto early = extractor.extract(reversed ? part2 : part1, dir.path());
        EXPECT_EQ(early.status, -6);
        EXPECT_TRUE(early.savedFiles.isEmpty());
        EXPECT_EQ(show(early.mail.subject), reversed ? "split mail (part 2 of 2)" : "split mail (part 1 of 2)");

        const auto last = extractor.extract(reversed ? part1 : part2, dir.path());
        // The completing piece, in either order, gives Saved. Its subject and body come from the
        // joined inner message, not from the piece.
        EXPECT_EQ(last.status, 1);
        ASSERT_EQ(last.savedFiles.size(), 1);
        EXPECT_EQ(show(QFileInfo(last.savedFiles[0]).fileName()), "split.bin");
        EXPECT_EQ(readFile(last.savedFiles[0]), binary);
        EXPECT_EQ(show(last.mail.subject), show(u"分割メール"_s));
        EXPECT_EQ(show(last.mail.body), show(u"分割された本文です。"_s));
        EXPECT_TRUE(last.mail.multipart);

        // The set is used up: the same part again starts a new, incomplete set.
        EXPECT_EQ(extractor.extract(part1, dir.path()).status, -6);
    }

    // Each extractor keeps its own parts.
    AttachmentExtractor a, b;
    EXPECT_EQ(a.extract(part1, folder).status, -6);
    EXPECT_EQ(b.extract(part2, folder).status, -6);
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(AttachmentTest, ForwardedMessageIsSavedWholeUnderItsSubject) {
    const QByteArray inner = "Message-ID: <inner@x>\r\nSubject: =?UTF-8?B?5YiG5Ymy?= ../report\r\n\r\nInner text\r\n";
    const QByteArray raw =
        "Message-ID: <fwd@x>\r\nSubject: Fwd\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"f\"\r\n\r\n"
        "--f\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
        "--f\r\nContent-Type: message/rfc822\r\n\r\n" +
        inner + "--f--\r\n";
    AttachmentExtractor extractor;
    const auto result = extractor.extract(raw, folder);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.savedFiles.size(), 1);
    EXPECT_EQ(show(QFileInfo(result.savedFiles[0]).fileName()), show(u"report.eml"_s));
    const QByteArray saved = readFile(result.savedFiles[0]);
    EXPECT_TRUE(saved.contains("Message-ID: <inner@x>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Inner text")) << saved.toStdString();
    EXPECT_EQ(show(result.mail.body), "see below");
}

TEST_F(AttachmentTest, SplitPartsThatCannotBelongToASetAndStaleSets) {
    // Builds a message/partial mail from the given Content-Type parameters and body. The
    // parameters also go into the Message-ID, so every piece has a different one.
    auto part = [](const QByteArray& params, const QByteArray& body) {
        return "Message-ID: <p" + params +
               "@x>\r\nSubject: part\r\nMIME-Version: 1.0\r\n"
               "Content-Type: message/partial; " +
               params + "\r\n\r\n" + body;
    };
    AttachmentExtractor extractor;
    // No id, or numbers outside any set: never complete, reported as incomplete.
    EXPECT_EQ(extractor.extract(part("number=1; total=1", "Subject: x\r\n\r\nbody\r\n"), folder).status, -6);
    EXPECT_EQ(extractor.extract(part("id=\"a\"; number=0; total=1", "Subject: x\r\n\r\nbody\r\n"), folder).status, -6);
    // A set of one completes at once.
    const auto single =
        extractor.extract(part("id=\"one\"; number=1; total=1", "Subject: whole\r\n\r\nbody\r\n"), folder);
    // The status is 0, not Saved, because the joined inner message has no attachment.
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(show(single.mail.subject), "whole");
    EXPECT_EQ(show(single.mail.body), "body\r\n");

    // Sets that never complete are forgotten, the stalest first, so memory stays bounded.
    EXPECT_EQ(extractor.extract(part("id=\"old\"; number=1; total=2", "Subject: old\r\n\r\nfirst "), folder).status,
              -6);
    // With "old" plus 100 filler sets, 101 sets are open and the stalest is dropped, so the memory
    // limit is at most 100 open sets.
    for (int i = 0; i < 100; ++i)
        extractor.extract(
            part("id=\"filler" + QByteArray::number(i) + "\"; number=1; total=2", "Subject: filler\r\n\r\n"), folder);
    // "old" was forgotten, so its second half starts a new set and does not complete the dropped
    // one.
    EXPECT_EQ(extractor.extract(part("id=\"old\"; number=2; total=2", "half\r\n"), folder).status, -6);
    // A recent set is still there.
    const auto recent = extractor.extract(part("id=\"filler99\"; number=2; total=2", "z\r\n"), folder);
    EXPECT_EQ(recent.status, 0);
    EXPECT_EQ(show(recent.mail.subject), "filler");
    EXPECT_EQ(show(recent.mail.body), "z\r\n");
}

TEST(SafeFileName, KeepsOnlyASafeBaseName) {
    struct Case {
        QString in, out;
    } cases[] = {
        {u"report.pdf"_s, u"report.pdf"_s},
        {u"見積書①.xlsx"_s, u"見積書①.xlsx"_s},
        {u"../../x"_s, u"x"_s},
        {u"/etc/passwd"_s, u"passwd"_s},
        {u"a\\b"_s, u"b"_s},
        {u"C:\\Windows\\evil.exe"_s, u"evil.exe"_s},
        {u".."_s, QString()},
        {u"..."_s, QString()},
        {u"dir/"_s, QString()},
        {u".bashrc"_s, u"bashrc"_s},
        {u"  spaced name.txt  "_s, u"spaced name.txt"_s},
        {u"a..b...c"_s, u"a.b.c"_s},
        {u"line\r\nbreak\t.txt"_s, u"linebreak.txt"_s},
        {u"nul"_s + QChar(0) + u"byte.txt"_s, u"nulbyte.txt"_s},
        {u"right\u202Etxt.exe"_s, u"righttxt.exe"_s},
        {u"what?<>|:*\".txt"_s, u"what_______.txt"_s},
        {u"trailing dots..."_s, u"trailing dots"_s},
    };
    for (const Case& c : cases) EXPECT_EQ(show(AttachmentExtractor::safeFileName(c.in)), show(c.out)) << show(c.in);
}

TEST(SafeFileName, CutsLongNamesOnCharacterBoundariesKeepingTheExtension) {
    // The input is 300 × 3 = 900 bytes of letters plus 4 for ".pdf". Cutting to at most 200 bytes
    // while keeping the extension leaves room for 65 whole letters, which is 195 + 4 = 199 bytes.
    const QString name = QString(300, QChar(0x3042)) + u".pdf"_s;  // "あ" is 3 bytes in UTF-8
    const QString safe = AttachmentExtractor::safeFileName(name);
    EXPECT_TRUE(safe.endsWith(u".pdf"_s));
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_GE(safe.toUtf8().size(), 195);
    // Everything before the extension must still be the same letter, so no character was split
    // into invalid bytes.
    EXPECT_EQ(safe.left(safe.size() - 4), QString(safe.size() - 4, QChar(0x3042)));
}

TEST_F(AttachmentTest, NestingFarPastTheLimitIsKeptAsOneFileOfRawText) {
    const int levels = 2000;
    // Each level k holds a text part "level k" and then a multipart with boundary b(k+1). The
    // closing delimiters are added innermost first, so the nesting is 2000 deep and well formed.
    QByteArray raw =
        "Subject: very deep\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    for (int k = 0; k < levels; ++k)
        raw += "--b" + QByteArray::number(k) + "\r\nContent-Type: text/plain\r\n\r\nlevel " + QByteArray::number(k) +
               "\r\n--b" + QByteArray::number(k) + "\r\nContent-Type: multipart/mixed; boundary=\"b" +
               QByteArray::number(k + 1) + "\"\r\n\r\n";
    raw += "--b" + QByteArray::number(levels) + "\r\nContent-Type: text/plain\r\n\r\nbottom\r\n--b" +
           QByteArray::number(levels) + "--\r\n";
    for (int k = levels - 1; k >= 0; --k) raw += "--b" + QByteArray::number(k) + "--\r\n";
    AttachmentExtractor extractor;
    const auto result = extractor.extract(raw, folder);
    // Nesting past the limit does not fail. The text above the limit becomes the body, and the
    // rest is saved as one raw file.
    EXPECT_EQ(result.status, AttachmentExtractor::Saved) << show(result.error);
    EXPECT_TRUE(result.mail.body.startsWith(u"level 0\r\n"_s)) << show(result.mail.body.left(100));
    // The body reaches at least level 63, and the deepest text, down to "bottom", survives only
    // inside the saved file.
    EXPECT_TRUE(result.mail.body.contains(u"level 63"_s));
    ASSERT_EQ(result.savedFiles.size(), 1);
    const QByteArray kept = readFile(result.savedFiles[0]);
    EXPECT_TRUE(kept.contains("bottom"));
    EXPECT_TRUE(kept.contains("level " + QByteArray::number(levels - 1)));
}

// Pieces kept on disk: the first copy of a part wins across instances, a set completes in another
// instance (a later run), and old pieces are dropped.
TEST_F(AttachmentTest, StoredSplitPiecesKeepTheFirstCopyCompleteLaterAndAge) {
    // The piece folder has a non-ASCII name and is not created by the test. The extractor creates
    // it when it stores a piece.
    const QString pieces = tmp.filePath(u"data/分割メール"_s);
    {
        AttachmentExtractor first;
        first.setPartialFolder(pieces);
        EXPECT_EQ(first.extract(fixture("partial-1-of-2.eml"), folder).status, AttachmentExtractor::Incomplete);
    }
    {
        AttachmentExtractor second;
        second.setPartialFolder(pieces);
        // A second copy of part 1, stored by a new instance, does not replace the first copy, so
        // the folder still holds one file.
        EXPECT_EQ(second.extract(fixture("partial-1-of-2-forged.eml"), folder).status, AttachmentExtractor::Incomplete);
    }
    EXPECT_EQ(QDir(pieces).entryList(QDir::Files).size(), 1);

    // A stale piece of some other set is dropped when a piece is next stored.
    const QString stale = pieces + u"/00000000000000000000000000000000-1-2.part"_s;
    {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-40), QFileDevice::FileModificationTime));
    }
    AttachmentExtractor third;
    third.setPartialFolder(pieces);
    const auto whole = third.extract(fixture("partial-2-of-2.eml"), folder);
    EXPECT_EQ(whole.status, AttachmentExtractor::Saved) << show(whole.error);
    EXPECT_TRUE(whole.mail.body.contains(u"分割された本文です。"_s)) << show(whole.mail.body);
    // The completed body holds the first stored copy's text and none of the forged copy's text.
    EXPECT_FALSE(whole.mail.body.contains(u"偽物"_s));
    EXPECT_EQ(baseNames(whole.savedFiles), (std::set<std::string>{"split.bin"}));
    EXPECT_FALSE(QFileInfo::exists(stale));
    // Completing the set removes its stored pieces, and the stale file goes as well, leaving the
    // folder empty.
    EXPECT_TRUE(QDir(pieces).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The stored pieces are the only copy of pieces already deleted on the server: they go only once the files
// made from the completed set are written, so a set whose files could not be written completes next time.
TEST_F(AttachmentTest, StoredSplitPiecesStayUntilTheFilesMadeFromThemAreWritten) {
    QByteArray binary;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) binary.append(char(b));
    // The last piece comes again to the same run, or to the next one.
    for (const bool sameRun : {true, false}) {
        SCOPED_TRACE(sameRun ? "same run" : "next run");
        QTemporaryDir dir;
        const QString pieces = dir.filePath(u"data/分割メール"_s);
        {
            AttachmentExtractor first;
            first.setPartialFolder(pieces);
            EXPECT_EQ(first.extract(fixture("partial-1-of-2.eml"), folder).status, AttachmentExtractor::Incomplete);
        }
        AttachmentExtractor second;
        second.setPartialFolder(pieces);
        // The pieces are complete, but the target folder is missing. The save fails as NotWritten
        // and the stored pieces stay.
        const auto failed = second.extract(fixture("partial-2-of-2.eml"), dir.filePath(u"no-such-folder"_s));
        EXPECT_EQ(failed.status, AttachmentExtractor::NotWritten);

        AttachmentExtractor next;
        next.setPartialFolder(pieces);
        // The second instance, or a fresh one using the same piece folder, completes the set again
        // from the stored part 1.
        const auto whole = (sameRun ? second : next).extract(fixture("partial-2-of-2.eml"), dir.path());
        EXPECT_EQ(whole.status, AttachmentExtractor::Saved) << show(whole.error);
        ASSERT_EQ(whole.savedFiles.size(), 1);
        EXPECT_EQ(readFile(whole.savedFiles[0]), binary);
        // Completed and written: now the pieces go.
        EXPECT_TRUE(QDir(pieces).entryList({u"*.part"_s}, QDir::Files).isEmpty());
    }
}

TEST_F(AttachmentTest, TextOnlyJoinsTheTextsOfAMessageCutShort) {
    QByteArray raw = fixture("text-image-text.eml");
    // Cuts the raw mail inside the last part, so its closing boundary and the end of the message
    // are gone.
    raw.truncate(raw.indexOf("list footer"));  // cut inside the last part
    // textOnly needs no folder and saves nothing. It returns the subject and the joined text parts
    // that come before the cut.
    const maillib::DecodedMail mail = AttachmentExtractor::textOnly(raw);
    EXPECT_EQ(show(mail.subject), "three parts");
    EXPECT_TRUE(mail.body.contains(u"最初の本文です。"_s) && mail.body.contains(u"二つ目の本文です。"_s))
        << show(mail.body);
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(AttachmentTest, StoredSplitPiecesStayWithinTheirCount) {
    const QString pieces = tmp.filePath(u"pieces"_s);
    ASSERT_TRUE(QDir().mkpath(pieces));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 1005 stored pieces with dates an hour back, plus i seconds. The piece with i = 0 is the
    // oldest.
    for (int i = 0; i < 1005; ++i) {
        QFile f(pieces + u"/%1-1-2.part"_s.arg(i, 32, 10, QChar(u'0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-3600 + i), QFileDevice::FileModificationTime));
    }
    AttachmentExtractor extractor;
    extractor.setPartialFolder(pieces);
    EXPECT_EQ(extractor.extract(fixture("partial-1-of-2.eml"), folder).status, AttachmentExtractor::Incomplete);
    const QStringList left = QDir(pieces).entryList(QDir::Files, QDir::Time | QDir::Reversed);
    // Storing one more piece trims the folder to 1000 files: 1005 + 1 − 1000 = 6 files go, the
    // oldest first.
    EXPECT_EQ(left.size(), 1000);
    EXPECT_FALSE(left.contains(u"%1-1-2.part"_s.arg(0, 32, 10, QChar(u'0')))) << "the oldest go first";
    // Every remaining name, the new piece's included, ends in its part number and total as
    // "-1-2.part".
    EXPECT_EQ(left.filter(u"-1-2.part"_s).size(), 1000) << "the new piece is kept";
}

TEST_F(AttachmentTest, AnEmbeddedMessageWithNothingInItIsReportedNotLost) {
    const QByteArray raw =
        "Subject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"e\"\r\n\r\n"
        "--e\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
        "--e\r\nContent-Type: message/rfc822\r\n\r\n"
        "--e--\r\n";
    AttachmentExtractor extractor;
    const auto result = extractor.extract(raw, folder);
    // An embedded message with no content is reported as Undecodable, with the part type in the
    // error, instead of being skipped.
    EXPECT_EQ(result.status, AttachmentExtractor::Undecodable);
    EXPECT_TRUE(result.error.contains(u"message/rfc822"_s)) << show(result.error);
    // The text part before it is still returned as the body, and nothing is saved.
    EXPECT_EQ(show(result.mail.body.trimmed()), "see below");
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(AttachmentTest, AForwardedMessageWithAHostileSubjectIsStillSavedWhole) {
    QByteArray subject;
    while (subject.size() < 64 * 1024) subject += "=?UTF-8?B?5Lya6K2w ";
    const QByteArray raw =
        "Subject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"f\"\r\n\r\n"
        "--f\r\nContent-Type: text/plain\r\n\r\nsee the forward\r\n"
        "--f\r\nContent-Type: message/rfc822\r\n\r\nFrom: b@example.jp\r\nSubject: " +
        subject + "\r\n\r\ninner text\r\n--f--\r\n";
    AttachmentExtractor extractor;
    const auto result = extractor.extract(raw, folder);
    EXPECT_EQ(result.status, AttachmentExtractor::Saved) << show(result.error);
    EXPECT_EQ(show(result.mail.body.trimmed()), "see the forward");
    ASSERT_EQ(result.savedFiles.size(), 1);
    const QByteArray saved = readFile(result.savedFiles[0]);
    EXPECT_TRUE(saved.contains("inner text"));
    // The inner message is saved whole despite its subject. The first 1000 bytes of the subject
    // text must still be in the file.
    EXPECT_TRUE(saved.contains(subject.left(1000))) << "the field is kept, under another name";
}
