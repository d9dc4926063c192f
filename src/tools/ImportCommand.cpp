#include "tools/ImportCommand.h"

#include "maillib/MimeDecoder.h"
#include "receive/StoreMessage.h"
#include "store/Blob.h"
#include "store/Fd.h"
#include "store/FolderLock.h"
#include "tools/Mbox.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tools {
namespace {

const char* const kImportUsage = "usage: tarnwick-data import FILE.mbox\n";
// Imported mail goes where unsorted mail goes.
constexpr int kImportMailbox = 10;
constexpr int kLockWaitMs = 3000;
// A message larger than a receive run takes whole is refused.
constexpr qint64 kMaxMessageBytes = qint64(480) * 1024 * 1024;
// A message larger than this is spooled to a file, as a receive run spools a large mail.
constexpr qint64 kSpoolAbove = qint64(1) * 1024 * 1024;

int importFail(Streams io, const QString& text, int code = 1) {
    printLine(io.err, QStringLiteral("tarnwick-data: ") + text + QStringLiteral("; nothing was imported"));
    return code;
}

// The state of a file that tells whether somebody else changed it meanwhile.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    mode_t mode = 0644;
    bool operator==(const Stamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

Stamp stampOf(const QString& path) {
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s = Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_mode & 07777};
    return s;
}

// The whole import once the mailbox file has been checked: the new mailbox file is built beside the old one
// (its whole records, then one record per message), flushed and renamed over it, so a crash or a failure at any
// moment leaves the old file or the complete new one.
class Importer {
public:
    Importer(const store::ProgramFolder& folder, QFile& input, Streams io)
        : folder_(folder),
          input_(input),
          io_(io),
          box_(folder.mailbox(kImportMailbox)),
          temp_(box_.path() + QStringLiteral(".import")) {}
    ~Importer() {
        if (!done_) {
            ::unlink(QFile::encodeName(temp_).constData());
            for (const QString& path : saved_) QFile::remove(path);
        }
    }

    int run(const QList<mbox::Span>& messages) {
        const int have = QFile::exists(box_.path()) ? box_.wholeCount() : 0;
        if (have + messages.size() > store::RecordFile::kMaxRecords)
            return importFail(io_,
                        QStringLiteral("mailbox %1 holds %2 mails and can take %3 more, the file holds %4")
                            .arg(kImportMailbox)
                            .arg(have)
                            .arg(store::RecordFile::kMaxRecords - have)
                            .arg(messages.size()),
                        2);
        const Stamp before = stampOf(box_.path());
        store::Fd out(temp_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, before.exists ? before.mode : 0644);
        if (!out.ok()) return importFail(io_, temp_ + QStringLiteral(": ") + store::systemReason(errno));
        if (!copyWholeRecords(out, have)) return 1;
        maillib::AttachmentExtractor extractor;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const mbox::Span& span = messages[i];
            // A large message goes into an unnamed file in the data folder and is parsed there, as a receive
            // run handles a large mail: never whole in memory.
            const bool large = span.end - span.begin > kSpoolAbove;
            store::Blob raw;
            if (large) {
                auto spool = store::Blob::temporaryIn(folder_.dataFolder());
                if (!spool) return importFail(io_, QStringLiteral("message %1: %2").arg(i + 1).arg(spool.error().message()));
                raw = std::move(*spool);
            }
            if (const QString failed = mbox::unquoteInto(input_, span, raw); !failed.isEmpty())
                return importFail(io_, QStringLiteral("cannot read message %1: %2").arg(i + 1).arg(failed));
            const receive::DecodedMessage m =
                large ? receive::decodeAsReceived(raw, extractor, folder_.attachmentFolder())
                      : receive::decodeAsReceived(raw.bytes(), extractor, folder_.attachmentFolder());
            saved_ << m.savedFiles;
            if (m.status == maillib::AttachmentExtractor::NotWritten)
                return importFail(io_, QStringLiteral("message %1: %2").arg(i + 1).arg(m.error));
            if (!m.statusText.isEmpty())
                printLine(io_.err, QStringLiteral("tarnwick-data: message %1: ").arg(i + 1) + m.statusText +
                                       (m.error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m.error)));
            const QByteArray& record = m.record.bytes();
            if (!out.writeAll(record.constData(), record.size()))
                return importFail(io_, temp_ + QStringLiteral(": ") + store::systemReason(errno));
        }
        if (::fdatasync(out.get()) != 0 || out.close() != 0)
            return importFail(io_, temp_ + QStringLiteral(": ") + store::systemReason(errno));
        // The receive lock keeps receive runs out; a delete in a window would be undone by the rename.
        if (!(stampOf(box_.path()) == before))
            return importFail(io_, QStringLiteral("%1 changed during the import").arg(box_.path()));
        if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(box_.path()).constData()) != 0)
            return importFail(io_, box_.path() + QStringLiteral(": ") + store::systemReason(errno));
        done_ = true;
        if (auto synced = store::syncFolder(folder_.dataFolder()); !synced)
            printLine(io_.err, QStringLiteral("tarnwick-data: ") + synced.error().message());
        printLine(io_.out, QStringLiteral("imported %1 mails into mailbox %2 (records %3 to %4)")
                               .arg(messages.size())
                               .arg(kImportMailbox)
                               .arg(have + 1)
                               .arg(have + messages.size()));
        return 0;
    }

private:
    bool copyWholeRecords(const store::Fd& out, int records) {
        if (records == 0) return true;
        store::Fd in(box_.path(), O_RDONLY);
        if (!in.ok()) return importFail(io_, box_.path() + QStringLiteral(": ") + store::systemReason(errno)), false;
        QByteArray chunk(box_.layout().length * 32, Qt::Uninitialized);
        const qint64 total = qint64(records) * box_.layout().length;
        for (qint64 done = 0; done < total;) {
            const qint64 n = std::min<qint64>(chunk.size(), total - done);
            if (!in.readExact(chunk.data(), n, done) || !out.writeAll(chunk.constData(), n)) {
                importFail(io_, box_.path() + QStringLiteral(": ") + store::systemReason(errno ? errno : EIO));
                return false;
            }
            done += n;
        }
        return true;
    }

    const store::ProgramFolder& folder_;
    QFile& input_;
    Streams io_;
    const store::RecordFile box_;
    const QString temp_;
    QStringList saved_;
    bool done_ = false;
};

}  // namespace

int runImportCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io) {
    if (args.size() != 1) return std::fputs(kImportUsage, io.err), 2;
    QFile input(args[0]);
    if (!input.open(QIODevice::ReadOnly))
        return importFail(io, QStringLiteral("cannot read %1: %2").arg(args[0], input.errorString()), 2);
    // The whole file is checked before anything is decoded or written.
    const mbox::Scan scan = mbox::scan(input, kMaxMessageBytes);
    if (!scan.error.isEmpty()) return importFail(io, args[0] + QStringLiteral(": ") + scan.error, 2);

    // No receive run may append to the mailbox while its new file is built.
    store::FolderLock lock(folder.receiveLockFile(), QStringLiteral("import"));
    switch (lock.acquire(kLockWaitMs)) {
    case store::FolderLock::Held: break;
    case store::FolderLock::Busy: return importFail(io, lockBusyText(lock.holder()), 4);
    case store::FolderLock::Failed: return importFail(io, lock.error());
    }
    // What an import that was stopped left behind goes first.
    const QString leftover = folder.mailbox(kImportMailbox).path() + QStringLiteral(".import");
    if (QFileInfo::exists(leftover)) {
        if (!QFile::remove(leftover)) return importFail(io, leftover + QStringLiteral(": cannot remove"));
        printLine(io.err, QStringLiteral("tarnwick-data: removed %1, left by an import that was stopped").arg(leftover));
    }
    QList<store::CompanionOutcome> resolved;
    if (auto laid = folder.ensureLayout(&resolved); !laid) return importFail(io, laid.error().message());
    for (const store::CompanionOutcome& r : resolved) printLine(io.err, r.text());
    return Importer(folder, input, io).run(scan.messages);
}

}  // namespace tools
