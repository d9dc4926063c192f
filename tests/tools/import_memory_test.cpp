// The real program importing one large message keeps its peak memory within 1.5 times the message's size
// (bench/import_memory.sh measures it on hundreds of megabytes); the attachment arrives byte for byte.
#include "store/ProgramFolder.h"
#include "store/RecordFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

// AddressSanitizer's build: gcc says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define IMPORT_MEMORY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMPORT_MEMORY_UNDER_ASAN 1
#endif
#endif

namespace {

// Runs the tool to its end; returns its exit status and its peak resident memory in bytes.
std::pair<int, qint64> runMeasured(const QStringList& args) {
    QList<QByteArray> owned{QByteArrayLiteral(TARNWICK_PROGRAM_DIR "/tarnwick-data")};
    for (const QString& a : args) owned << a.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, 0};
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qint64(usage.ru_maxrss) * 1024};
}

TEST(ImportMemory, ALargeMessageNeedsAtMostOneAndAHalfTimesItsSize) {
#if defined(IMPORT_MEMORY_UNDER_ASAN)
    // AddressSanitizer keeps freed memory in quarantine and adds its shadow, so a peak says nothing about the
    // program's own; bench/import_memory.sh measures the optimised build.
    GTEST_SKIP() << "peak memory is not the program's own under AddressSanitizer";
#endif
    QTemporaryDir dir;
    const store::ProgramFolder folder(dir.path());
    ASSERT_TRUE(folder.ensureLayout());
    // Written in pieces, so that this process stays small: a child's peak counts its parent's size at the
    // moment it was started.
    QCryptographicHash written(QCryptographicHash::Sha256);
    const QString mboxPath = dir.filePath(QStringLiteral("big.mbox"));
    {
        QFile f(mboxPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From sender@example.jp Sun Dec 13 10:00:00 2026\nFrom: sender@example.jp\nSubject: big\n"
                "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
                "Content-Type: text/plain; charset=UTF-8\n\nsee the file\n--b1\n"
                "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"big.bin\"\n"
                "Content-Transfer-Encoding: base64\n\n");
        QRandomGenerator rng(42);
        constexpr qsizetype kLine = 57;  // bytes of one 76-character base64 line
        QByteArray piece(kLine * 16 * 1024, Qt::Uninitialized);
        for (int n = 0; n < 28; ++n) {  // 28 pieces of 912 KB: 25 MB of data
            rng.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
            written.addData(piece);
            const QByteArray encoded = piece.toBase64();
            QByteArray lines;
            for (qsizetype i = 0; i < encoded.size(); i += 76) lines += encoded.mid(i, 76) + "\n";
            f.write(lines);
        }
        f.write("--b1--\n\n");
    }
    const qint64 messageBytes = QFile(mboxPath).size();

    const auto [code, peak] = runMeasured({QStringLiteral("--folder"), dir.path(), QStringLiteral("import"), mboxPath});
    ASSERT_EQ(code, 0);
    RecordProperty("peak_bytes", QString::number(peak).toStdString());
    RecordProperty("message_bytes", QString::number(messageBytes).toStdString());
    EXPECT_LE(peak, messageBytes * 3 / 2) << "peak " << peak << " bytes for a message of " << messageBytes;
    EXPECT_EQ(folder.mailbox(10).wholeCount(), 1);
    QDirIterator it(folder.attachmentFolder(), {QStringLiteral("big*.bin")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    QFile saved(it.next());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QCryptographicHash read(QCryptographicHash::Sha256);
    ASSERT_TRUE(read.addData(&saved));
    EXPECT_EQ(read.result().toHex(), written.result().toHex());
}

}  // namespace
