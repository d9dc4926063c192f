// A large message is handled from a temporary file instead of memory: it must read exactly as the same
// bytes in memory do, and only the start of a long text is decoded.
#include "maillib/MimeDecoder.h"
#include "maillib/MimeParts.h"
#include "store/Blob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace maillib;

namespace {

QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

store::Blob inFile(const QString& folder, const QByteArray& bytes) {
    auto blob = store::Blob::temporaryIn(folder);
    EXPECT_TRUE(blob.ok());
    if (!blob) return {};
    // In pieces, as a reply arrives.
    for (qsizetype at = 0; at < bytes.size(); at += 100000)
        EXPECT_TRUE(blob.value().append(bytes.mid(at, 100000)).ok());
    EXPECT_TRUE(blob->inFile());
    return *blob;
}

std::map<QString, QByteArray> filesIn(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        out[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    }
    return out;
}

void expectSameMail(const DecodedMail& a, const DecodedMail& b, const std::string& what) {
    EXPECT_EQ(a.subject, b.subject) << what;
    EXPECT_EQ(a.from, b.from) << what;
    EXPECT_EQ(a.date, b.date) << what;
    EXPECT_EQ(a.header, b.header) << what;
    EXPECT_EQ(a.body, b.body) << what;
    EXPECT_EQ(a.multipart, b.multipart) << what;
}

}  // namespace

// Every fixture mail, from memory and from a file: the same decoded mail, and the same files saved.
TEST(SpooledMessage, EveryFixtureReadsTheSameFromAFile) {
    QTemporaryDir dir;
    const QStringList names =
        QDir(QStringLiteral(TARNWICK_FIXTURES)).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 20);
    for (const QString& name : names) {
        const std::string what = name.toStdString();
        const QByteArray raw = fixture(name);
        ASSERT_FALSE(raw.isEmpty()) << what;
        const store::Blob file = inFile(dir.path(), raw);
        expectSameMail(MimeDecoder::decode(raw), MimeDecoder::decode(file), what);

        const QString memoryOut = dir.filePath(name + QStringLiteral(".memory"));
        const QString fileOut = dir.filePath(name + QStringLiteral(".file"));
        ASSERT_TRUE(QDir().mkpath(memoryOut) && QDir().mkpath(fileOut));
        AttachmentExtractor a, b;
        const auto fromMemory = a.extract(raw, memoryOut);
        const auto fromFile = b.extract(file, fileOut);
        EXPECT_EQ(fromMemory.status, fromFile.status) << what;
        expectSameMail(fromMemory.mail, fromFile.mail, what);
        EXPECT_EQ(filesIn(memoryOut), filesIn(fileOut)) << what;
    }
}

// A long text: only its start is decoded (far more than a record holds), from memory and from a file alike;
// a message part inside a large mail is saved whole, its attachment with it.
TEST(SpooledMessage, OnlyTheStartOfALongTextIsDecoded) {
    QTemporaryDir dir;
    QByteArray text;
    for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
        text += QStringLiteral("%1 行目：日本語のテキスト ①㈱髙\r\n").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
    const QByteArray head =
        "From: a@example.jp\r\nSubject: long\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    const QByteArray raw = head + text;
    const DecodedMail fromMemory = MimeDecoder::decode(raw);
    const DecodedMail fromFile = MimeDecoder::decode(inFile(dir.path(), raw));
    expectSameMail(fromMemory, fromFile, "long text");
    EXPECT_GT(fromFile.body.size(), 64000) << "more than the 32,000-byte record field can take";
    EXPECT_LT(fromFile.body.size(), text.size() / 2) << "but not the whole text";
    // Whole lines up to where it was cut: the text's start exactly.
    const QString whole = QString::fromUtf8(text);
    const qsizetype lastLine = fromFile.body.lastIndexOf(QStringLiteral("\r\n"));
    ASSERT_GT(lastLine, 0);
    EXPECT_EQ(fromFile.body.left(lastLine), whole.left(lastLine));
}

TEST(SpooledMessage, AnEmbeddedMessageAndItsAttachmentAreSavedFromAFile) {
    QTemporaryDir dir;
    QByteArray binary;
    for (unsigned i = 0; binary.size() < 2 * 1024 * 1024; ++i) binary += char((i * 7919u) >> 3);
    QByteArray b64;
    const QByteArray encoded = binary.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76) b64 += encoded.mid(at, 76) + "\r\n";
    const QByteArray inner = "From: inner@example.jp\r\nSubject: =?UTF-8?B?" +
                             QStringLiteral("転送").toUtf8().toBase64() +
                             "?=\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=in\r\n\r\n"
                             "--in\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\ninner text\r\n"
                             "--in\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\n" +
                             b64 + "--in--\r\n";
    const QByteArray raw =
        "From: a@example.jp\r\nSubject: fwd\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=out\r\n\r\n"
        "--out\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nsee attached\r\n"
        "--out\r\nContent-Type: message/rfc822\r\n\r\n" +
        inner + "\r\n--out--\r\n";
    const QString memoryOut = dir.filePath(QStringLiteral("memory")), fileOut = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QDir().mkpath(memoryOut) && QDir().mkpath(fileOut));
    AttachmentExtractor a, b;
    const auto fromMemory = a.extract(raw, memoryOut);
    const auto fromFile = b.extract(inFile(dir.path(), raw), fileOut);
    EXPECT_EQ(fromFile.status, AttachmentExtractor::Saved);
    const auto files = filesIn(fileOut);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, QStringLiteral("転送.eml"));
    EXPECT_EQ(files, filesIn(memoryOut));
    // The saved message still carries its attachment, byte for byte.
    const QByteArray saved = files.begin()->second;
    AttachmentExtractor c;
    const QString again = dir.filePath(QStringLiteral("again"));
    ASSERT_TRUE(QDir().mkpath(again));
    EXPECT_EQ(c.extract(saved, again).status, AttachmentExtractor::Saved);
    EXPECT_EQ(filesIn(again)[QStringLiteral("data.bin")], binary);
}

// A hostile subject (a long run of unclosed encoded words) in a file is found and handled as in memory.
TEST(SpooledMessage, AHostileSubjectInAFileDecodesAsInMemory) {
    QTemporaryDir dir;
    QByteArray subject = "Subject:";
    while (subject.size() < 40000) subject += " =?UTF-8?B?44GC";
    for (const QByteArray& where : {QByteArray("top"), QByteArray("folded"), QByteArray("inner")}) {
        QByteArray field = subject;
        if (where == "folded") field.replace(" =?", "\r\n =?");
        QByteArray raw;
        if (where == "inner")
            raw =
                "From: a@example.jp\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n" +
                field + "\r\nFrom: x@example.jp\r\n\r\ninner\r\n--b--\r\n";
        else
            raw = "From: a@example.jp\r\n" + field + "\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
        raw += QByteArray(100000, 'x');
        EXPECT_TRUE(mimeparts::hasHostileSubject(inFile(dir.path(), raw))) << where.toStdString();
        expectSameMail(MimeDecoder::decode(raw), MimeDecoder::decode(inFile(dir.path(), raw)), where.toStdString());
    }
}

// Only a field that is both long and full of encoded words counts, wherever its line falls in the pieces read.
TEST(SpooledMessage, OnlyLongSubjectsFullOfEncodedWordsAreHostile) {
    QTemporaryDir dir;
    const auto words = [](int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i) out += " =?UTF-8?B?44GC";
        return out;
    };
    const QByteArray pad(20000, 'a');
    const struct {
        QByteArray field;
        bool hostile;
    } cases[] = {
        {"Subject:" + words(64) + pad, true},
        {"subject :" + words(64) + pad, true},                // any case, white space before the colon
        {"Subject:" + words(63) + pad, false},                // too few encoded words
        {"Subject:" + words(64), false},                      // too short
        {"Subjects:" + words(64) + pad, false},               // another field
        {"X-Subject:" + words(64) + pad, false},              // another field
        {"Subject: a\r\nX-Other:" + words(64) + pad, false},  // the words are in the next field
        {"Subject: a\r\n\t" + words(64) + pad, true},
    };
    for (const auto& c : cases) {
        for (const qsizetype offset : {qsizetype(0), qsizetype(1024 * 1024 - 5)}) {  // across a piece boundary
            const QByteArray raw = "From: a@example.jp\r\nX-Pad: " + QByteArray(qMax<qsizetype>(0, offset - 30), 'p') +
                                   "\r\n" + c.field + "\r\nTo: b\r\n\r\nbody\r\n";
            EXPECT_EQ(mimeparts::hasHostileSubject(inFile(dir.path(), raw)), c.hostile)
                << c.field.left(40).toStdString() << " at " << offset;
        }
    }
}

TEST(SpooledMessage, TheHeaderBlockEndsAtTheFirstEmptyLine) {
    QTemporaryDir dir;
    const struct {
        QByteArray raw, header;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nB: 2\r\n"},
        {"A: 1\nB: 2\n\nbody", "A: 1\nB: 2\n"},
        {"A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},  // no body: all of it
        {"\r\nbody", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store::Blob(c.raw).headerBlock(), c.header) << c.raw.toStdString();
        EXPECT_EQ(inFile(dir.path(), c.raw).headerBlock(), c.header) << c.raw.toStdString();
    }
    // A header larger than the pieces it is read in.
    const QByteArray big = "X: " + QByteArray(700000, 'h') + "\r\nY: 1\r\n";
    EXPECT_EQ(inFile(dir.path(), big + "\r\nbody").headerBlock(), big);
}

// A message saved whole takes its name from its subject, made safe: it lands in the folder, never replaces a
// file, and holds the message byte for byte.
TEST(SpooledMessage, AMessageSavedWholeGetsASafeNewName) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("att"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray raw = "Subject: x\r\n\r\n" + QByteArray(300000, 'b');
    const struct {
        QString subject, name;
    } cases[] = {
        {QStringLiteral("見積書"), QStringLiteral("見積書.eml")},
        {QStringLiteral("見積書"), QStringLiteral("見積書(2).eml")},  // the first one stays
        {QStringLiteral("../../escape"), QStringLiteral("escape.eml")},
        {QStringLiteral("a/b\\c"), QStringLiteral("c.eml")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden.eml")},
        {QString(), QStringLiteral("message.eml")},
        {QStringLiteral(".."), QStringLiteral("message(2).eml")},
    };
    for (const auto& c : cases) {
        QString error;
        const QString path = AttachmentExtractor::saveWhole(inFile(dir.path(), raw), folder, c.subject, &error);
        EXPECT_EQ(path, QDir(folder).filePath(c.name)) << c.subject.toStdString() << " " << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.subject.toStdString();
        EXPECT_TRUE(f.readAll() == raw);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0) << "nothing outside the folder";
    QString error;
    EXPECT_TRUE(AttachmentExtractor::saveWhole(store::Blob(raw), dir.filePath(QStringLiteral("missing")),
                                               QStringLiteral("s"), &error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
}
