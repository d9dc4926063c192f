// A message whose attachments are read from their files while it is sent: the same bytes as the message built
// whole, however the reader is asked, and an attachment that changes under it stops the message.
#include "maillib/MessageBuilder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using maillib::MessageBuilder;
using maillib::MessageReader;
using maillib::OutgoingMail;

namespace {

std::string streamedText(const QString& t) { return t.toStdString(); }

MessageBuilder::Overrides streamedOverrides() {
    MessageBuilder::Overrides o;
    o.date = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone(9 * 3600));
    o.messageId = QStringLiteral("fixed.1@example.jp");
    o.boundary = "=_Tarnwick_fixed";
    return o;
}

// Everything a reader gives, asked `chunk` bytes at a time; nullopt when it failed.
std::optional<QByteArray> readAll(const MessageBuilder::Built& built, qint64 chunk, QString* error = nullptr) {
    MessageReader reader(built);
    QByteArray out;
    QByteArray buffer(qsizetype(chunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = reader.read(buffer.data(), chunk);
        if (n < 0) {
            if (error) *error = reader.error();
            return std::nullopt;
        }
        if (n == 0) return out;
        out.append(buffer.constData(), qsizetype(n));
    }
}

// A file's base64 as mailers write it: the whole file encoded, cut into lines of 76 characters.
QByteArray base64Lines(const QByteArray& bytes) {
    const QByteArray base64 = bytes.toBase64();
    QByteArray out;
    for (qsizetype at = 0; at < base64.size(); at += 76) out += base64.mid(at, 76) + "\r\n";
    return out;
}

}  // namespace

TEST(StreamedMessage, GivesTheBytesOfTheWholeMessageWhateverTheFileSizeAndReadSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sizes at the edges of a base64 line (57 bytes) and of the reader's block (57 × 1024 bytes).
    const QList<int> sizes{0, 1, 2, 3, 56, 57, 58, 114, 58367, 58368, 58369, 3 * 58368 + 5};
    QRandomGenerator random(28);
    OutgoingMail mail{QStringLiteral("太郎 <taro@example.jp>"), QStringLiteral("hanako@example.jp"),
                      QStringLiteral("見積書①"), QStringLiteral("添付します。\n.\n以上"), {}};
    QList<QByteArray> contents;
    for (int size : sizes) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes) c = char(random.bounded(256));
        const QString path = dir.filePath(QStringLiteral("添付%1.bin").arg(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        mail.attachmentPaths << path;
        contents << bytes;
    }

    const MessageBuilder::Built whole = MessageBuilder::build(mail, streamedOverrides());
    ASSERT_TRUE(whole.error.isEmpty()) << streamedText(whole.error);
    const MessageBuilder::Built streamed = MessageBuilder::buildStreamed(mail, streamedOverrides());
    ASSERT_TRUE(streamed.error.isEmpty()) << streamedText(streamed.error);
    EXPECT_TRUE(streamed.bytes.isEmpty());  // the files stay where they are
    EXPECT_EQ(streamed.size, whole.bytes.size());

    for (qint64 chunk : {qint64(1), qint64(7), qint64(76), qint64(78), qint64(4096), qint64(65536), streamed.size}) {
        SCOPED_TRACE(chunk);
        const std::optional<QByteArray> read = readAll(streamed, chunk);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == whole.bytes);
    }

    // Each attachment's body is the file's base64 in lines of 76, between its headers and the next delimiter.
    qsizetype at = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const QByteArray name = QStringLiteral("添付%1.bin").arg(sizes[i]).toUtf8().toPercentEncoding();
        at = whole.bytes.indexOf("Content-Transfer-Encoding: base64\r\n\r\n", whole.bytes.indexOf(name, at));
        ASSERT_GE(at, 0);
        at += qsizetype(strlen("Content-Transfer-Encoding: base64\r\n\r\n"));
        const qsizetype end = whole.bytes.indexOf("\r\n--=_Tarnwick_fixed", at);
        ASSERT_GE(end, 0);
        const QByteArray body = whole.bytes.mid(at, end - at);
        EXPECT_TRUE(body == base64Lines(contents[i])) << body.left(200).toStdString();
    }
    EXPECT_TRUE(whole.bytes.endsWith("\r\n--=_Tarnwick_fixed--\r\n"));
}

TEST(StreamedMessage, AnAttachmentThatShrinksOrVanishesBeforeItIsReadStopsTheMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("図面.bin"));
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    OutgoingMail mail{QStringLiteral("taro@example.jp"), QStringLiteral("hanako@example.jp"), QStringLiteral("図面"),
                      QStringLiteral("本文"), {path}};
    const QByteArray original(200000, 'x');
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"cut short", [&] { write(original.left(100000)); }},
        {"removed", [&] { QFile::remove(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(original);
        const MessageBuilder::Built built = MessageBuilder::buildStreamed(mail, streamedOverrides());
        ASSERT_TRUE(built.error.isEmpty()) << streamedText(built.error);
        c.change();
        QString error;
        EXPECT_FALSE(readAll(built, 4096, &error).has_value());
        EXPECT_TRUE(error.startsWith(QStringLiteral("添付ファイルを読み込めません: ") + path)) << streamedText(error);
    }
    // A file that grows meanwhile goes out as it was when the mail was built.
    write(original);
    const MessageBuilder::Built built = MessageBuilder::buildStreamed(mail, streamedOverrides());
    write(original + QByteArray(1000, 'y'));
    const std::optional<QByteArray> read = readAll(built, 4096);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), built.size);
    EXPECT_TRUE(read->contains(base64Lines(original)));
}
