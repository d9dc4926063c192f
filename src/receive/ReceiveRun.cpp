#include "receive/ReceiveRun.h"

#include "maillib/MailLibrary.h"
#include "receive/MailSorter.h"
#include "receive/SpamFilter.h"
#include "receive/StoreMessage.h"
#include "receive/UidJournal.h"
#include "store/Cp932.h"
#include "store/FolderLock.h"
#include "store/Quarantine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace receive {

namespace {

const QString kErrorTitle = QStringLiteral("エラー");
const QString kStatusReceiving = QStringLiteral("受信中・・・");
const QString kStatusSpam = QStringLiteral("迷惑メール撃退！！");
const QString kStatusNew = QStringLiteral("新着メールあり。");
const QString kStatusNone = QStringLiteral("新着メールなし");
const QString kStoreFailed =
    QStringLiteral("メールを保存できませんでした。このメールと後のメールはサーバーに残し、次の受信で受け取ります。");
const QString kWorkFileMoved = QStringLiteral(
    "添付フォルダの「0.txt」は受信の作業ファイルの名前のため、そのファイルを「%1」に移しました。");
const QString kFetchFailed =
    QStringLiteral("メールを受信できませんでした。残りのメールはサーバーに残し、次の受信で受け取ります。");

using Box = ReceiveScreen::Box;

// Splits at CR LF or a lone CR, as a line-by-line text read does; the lines come back each ended by CR LF.
QString rejoinLines(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r') continue;
        out.append(QStringView(text).mid(start, i - start));
        out.append(QStringLiteral("\r\n"));
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) {
        out.append(QStringView(text).mid(start));
        out.append(QStringLiteral("\r\n"));
    }
    return out;
}

}  // namespace

ReceiveRun::ReceiveRun(ReceiveScreen& screen, maillib::MailLibrary& library, store::ProgramFolder folder)
    : screen_(screen), library_(library), folder_(std::move(folder)) {}

namespace {

// Renames `from` to `to` unless `to` exists; false with errno set otherwise.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces a name either.
    if (::link(from.constData(), to.constData()) != 0) return false;
    return ::unlink(from.constData()) == 0;
}

// Moves the regular file at `path` ("…/0.txt") aside under the first free name "0(2).txt", "0(3).txt", …;
// returns the new name, or an empty text when it could not be moved.
QString moveAside(const QString& path) {
    const QFileInfo info(path);
    const QByteArray from = QFile::encodeName(path);
    for (int n = 2; n < 10000; ++n) {
        const QString name = info.completeBaseName() + QStringLiteral("(%1).").arg(n) + info.suffix();
        if (renameNoReplace(from, QFile::encodeName(info.dir().filePath(name)))) return name;
        if (errno != EEXIST) return QString();
    }
    return QString();
}

}  // namespace

// The work file "0.txt": created fresh, never through a link and never anything but a regular file. A file
// already there was not made by this run (the user's, an import's, or one left by a run that was stopped): it
// is moved aside under a free name and the user is told, never deleted. Anything else there is left alone and
// the step goes on without a work file. Returns the open descriptor, or -1.
store::Fd ReceiveRun::openWorkFile(const QString& path) {
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK;
    store::Fd fd(path, flags, 0600);
    if (!fd.ok() && errno == EEXIST) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            const QString moved = moveAside(path);
            if (!moved.isEmpty()) {
                screen_.message(QString(), kWorkFileMoved.arg(moved));
                fd = store::Fd(path, flags, 0600);
            }
        }
    }
    return fd;
}

// The work file of this run, opened when the first mail needs it and kept open until the run ends, so a
// run of many mails does not create and remove a file for each.
store::Fd& ReceiveRun::workFile() {
    if (!workFileTried_) {
        workFileTried_ = true;
        workFilePath_ = folder_.attachmentFolder() + QStringLiteral("/0.txt");
        workFile_ = openWorkFile(workFilePath_);
    }
    return workFile_;
}

// Removes the work file, only while the name still is the file this run made.
void ReceiveRun::closeWorkFile() {
    if (workFile_.ok()) {
        struct stat ours {
        }, there{};
        const QByteArray name = QFile::encodeName(workFilePath_);
        if (::fstat(workFile_.get(), &ours) == 0 && ::lstat(name.constData(), &there) == 0 &&
            ours.st_dev == there.st_dev && ours.st_ino == there.st_ino)
            ::unlink(name.constData());
        workFile_.close();
    }
    workFileTried_ = false;
    workFileSize_ = std::numeric_limits<qint64>::max();
    partialFolderSet_ = false;
}

ReceiveRun::~ReceiveRun() { closeWorkFile(); }

// The attachment step: the mail goes through the work file "0.txt" as its text; the library saves the
// attachments from the bytes of the message it fetched and may rewrite every buffer. Returns the library's
// status; AttachmentNotWritten means the message must stay on the server.
int ReceiveRun::ExpandAttachments(QString& subject, QString& date, QString& from, QString& header, QString& body) {
    const QString folder = folder_.attachmentFolder();
    const QString bodyText = store::CutAtNul(body);
    // The body is encoded once: the work file takes these bytes, and so does the record when the step leaves
    // the body as it was (expandedBody()).
    lastBody_ = bodyText;
    lastBodyBytes_ = library_.encodedBody(bodyText);  // made on the decode thread, where it could be
    if (lastBodyBytes_.isEmpty()) lastBodyBytes_ = store::Cp932::encode(bodyText);
    // The library works on the bytes of the message it fetched; the text read back from the work file is
    // only its input when it holds no fetched message, so only then is it read back and rejoined.
    const bool needText = !library_.holdsFetchedMessage();
    QString mailText;
    const store::Fd& fd = workFile();
    if (fd.ok()) {
        const QByteArray bytes =
            store::Cp932::encode(store::CutAtNul(header)) + "\r\n" + lastBodyBytes_ + "\r\n";
        bool written = fd.writeAll(bytes.constData(), bytes.size(), 0);
        // Cut only when this mail's text is shorter than what the file held.
        if (written && bytes.size() < workFileSize_) written = ::ftruncate(fd.get(), bytes.size()) == 0;
        workFileSize_ = written ? bytes.size() : std::numeric_limits<qint64>::max();
        QByteArray back;
        if (written && needText) {
            back.resize(bytes.size());
            if (!fd.readExact(back.data(), back.size(), 0)) back.clear();
        }
        if (needText) {
            const QString text =
                store::CutAtNul(header) + QStringLiteral("\r\n") + bodyText + QStringLiteral("\r\n");
            mailText = back.isEmpty() ? rejoinLines(text) : rejoinLines(store::Cp932::decode(back));
        }
    } else if (needText) {
        // No work file: the same text, built in memory.
        mailText = rejoinLines(store::CutAtNul(header) + QStringLiteral("\r\n") + bodyText + QStringLiteral("\r\n"));
    }
    mailText.append(QChar(0));
    if (!partialFolderSet_) {
        library_.setPartialFolder(folder_.dataFolder() + QStringLiteral("/分割メール"));
        partialFolderSet_ = true;
    }
    const int status = library_.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder + u'/',
                                                         workFilePath_, mailText, 0);
    library_.NMailAttachmentFileClose(0);
    if (const QString said = attachmentStatusText(status); !said.isEmpty()) screen_.message(QString(), said);
    return status;
}

// The code page 932 bytes of `body` (as the attachment step left it) when the step did not change it, else empty.
QByteArray ReceiveRun::expandedBody(const QString& body) const {
    return store::CutAtNul(body) == lastBody_ ? lastBodyBytes_ : QByteArray();
}

namespace {

const QString kBusy =
    QStringLiteral("別の受信が実行中のため、受信しませんでした。終わってからもう一度受信してください。");
const QString kBusyOther = QStringLiteral(
    "データフォルダを別の処理（%1）が使用中のため、受信しませんでした。終わってからもう一度受信してください。");
const QString kCannotLock = QStringLiteral("データフォルダをロックできないため、受信しませんでした。");
const QString kNotReached = QStringLiteral("POP3サーバー %1 に接続できませんでした。メールはサーバーに残っています。");
const QString kLoginRefused =
    QStringLiteral("POP3サーバー %1 にログインできませんでした。メールはサーバーに残っています。");
const QString kStoredComesAgain = QStringLiteral(
    "この受信で保存した %1 通もサーバーに残っています。次の受信で、保存済みのメールは二重に保存せずに"
    "サーバーから削除します。");
const QString kStoredMayComeTwice = QStringLiteral(
    "この受信で保存した %1 通もサーバーに残っています。受信の記録 (receive.journal) "
    "を書けなかったため、次の受信でこれらのメールがもう一度届くことがあります。");
const QString kQuitFailed = QStringLiteral(
    "POP3サーバー %1 が受信の終了 (QUIT) "
    "を確認しませんでした。受信したメールはサーバーにも残っています。次の受信で、保存済みのメールは二重に保存せずに"
    "サーバーから削除します。");
const QString kQuitFailedMayComeTwice = QStringLiteral(
    "POP3サーバー %1 が受信の終了 (QUIT) "
    "を確認しませんでした。受信したメールはサーバーにも残っています。受信の記録 (receive.journal) "
    "を書けなかったため、次の受信でこれらのメールがもう一度届くことがあります。");

int storedCount(const ReceiveOutcome& outcome) {
    int n = 0;
    for (int v : outcome.stored) n += v;
    return n;
}

}  // namespace

ReceiveOutcome ReceiveRun::ReceiveMail(const store::ServerSettings& settings, const Account& account) {
    ReceiveOutcome outcome;
    // One run at a time per data folder: a second one finds the lock taken and touches nothing.
    if (!QFileInfo(folder_.dataFolder()).isDir()) (void)QDir().mkpath(folder_.dataFolder());
    store::FolderLock lock(folder_.receiveLockFile(), QStringLiteral("receive"));
    switch (lock.acquire(lockWaitMs_)) {
    case store::FolderLock::Held: break;
    case store::FolderLock::Busy:
        outcome.kind = ReceiveOutcome::Busy;
        // Another receive is the usual holder; anything else (an import, a restore) is named.
        outcome.reason = lock.holderPurpose().isEmpty() || lock.holderPurpose() == QStringLiteral("receive")
                             ? kBusy
                             : kBusyOther.arg(lock.holder());
        screen_.message(kErrorTitle, outcome.reason);
        break;
    case store::FolderLock::Failed:
        outcome.kind = ReceiveOutcome::StoreFailure;
        outcome.reason = lock.error();
        screen_.message(kErrorTitle, kCannotLock + QStringLiteral("\n") + lock.error());
        break;
    }

    if (lock.held()) {
        receiveLocked(settings, account, outcome);
        closeWorkFile();
        // Everything is on disk and the server is done with: a run started during the status wait may go ahead.
        lock.release();
    }

    // A run that did not get the mail says so; one whose QUIT alone failed has stored its mail. New mail is
    // announced when this run stored any, in any mailbox, or a mailbox 1–9 still holds mail not yet viewed.
    if (outcome.kind != ReceiveOutcome::Normal && outcome.kind != ReceiveOutcome::QuitFailed) {
        outcome.finalStatus = kStatusFailed;
    } else if (outcome.spam >= 1) {
        outcome.finalStatus = kStatusSpam;
    } else {
        int sum = storedCount(outcome);
        for (int k = 1; k <= 9; ++k) sum += screen_.newCounter(k).trimmed().toInt();
        outcome.finalStatus = sum > 0 ? kStatusNew : kStatusNone;
    }
    screen_.setStatus(outcome.finalStatus);
    screen_.WaitWithEvents(5000);
    screen_.setStatus(QString());
    return outcome;
}

// The library's text for its last failure.
QString ReceiveRun::libraryMessage() {
    QString text;
    int len = 8192;
    library_.NMailGetMessage(0, text, len);
    return store::CutAtNul(text);
}

// One logged-in session over `count` mails.
struct ReceiveRun::Session {
    Session(const store::ProgramFolder& folder, const QString& serverName, const QString& user, int handleNo,
            int mails)
        : server(serverName),
          handle(handleNo),
          count(mails),
          journal(folder, serverName, user),
          filter(folder.spamKeywords()),
          sorter(folder),
          quarantine(folder.quarantineFolder()) {}

    QString server;
    int handle = -1;
    int count = 0;
    UidJournal journal;
    // False once the journal failed to be read, noted to or flushed: it then vouches for nothing of this run.
    bool journalHolds = true;
    QString journalError;
    SpamFilter filter;
    MailSorter sorter;
    store::Quarantine quarantine;
    QByteArray mailId;     // of the mail in hand, for the journal
    int deleted = 0;       // DELE sent in this session
    bool abandon = false;  // true: the session must end without committing its deletions

    void journalFailed(const store::StoreError& error) {
        if (journalHolds) journalError = error.message();
        journalHolds = false;
    }
};

// Fetches mail n and takes it as far as it goes: recognised as stored before, removed as spam, or stored.
ReceiveRun::MailResult ReceiveRun::handleMail(Session& s, int n) {
    screen_.setStatus(kStatusReceiving + QStringLiteral("%1/%2").arg(n).arg(s.count));
    screen_.yieldToEvents();
    QString subject, date, from, header, body;
    library_.NMailPop3GetMailStatus(s.handle, n, subject, date, from, header, 0);
    library_.NMailPop3GetMailSize(s.handle, n);
    // A message that could not be fetched is never handled with stale buffers.
    if (library_.NMailPop3GetMail(s.handle, n, subject, date, from, header, body, 0, 0) < 0)
        return {MailResult::FetchFailed, 0, QStringLiteral("メール %1/%2: ").arg(n).arg(s.count) + libraryMessage()};
    const QByteArray uid = library_.messageUid(s.handle, n);
    s.mailId = UidJournal::idOf(uid, uid.isEmpty() ? library_.lastMessage().headerBlock() : QByteArray());
    if (s.journal.storedBefore(s.mailId)) return {MailResult::AlreadyStored, 0, QString()};

    const QString rawBody = store::CutAtNul(body);
    screen_.setText(Box::Text28, rawBody);
    ExpandedMail mail;
    mail.mentionsAttachment = mentionsAttachment(rawBody);
    mail.status = ExpandAttachments(subject, date, from, header, body);
    // An attachment of this mail that could not be written is a store failure.
    if (mail.status == maillib::MailLibrary::AttachmentNotWritten)
        return {MailResult::StoreFailed, 0, libraryMessage()};
    mail.savedFiles = library_.lastSavedFiles();
    mail.subject = store::CutAtNul(subject);
    mail.date = store::CutAtNul(date);
    mail.from = store::CutAtNul(from);
    mail.body = store::CutAtNul(body);
    mail.encodedBody = expandedBody(mail.body);

    // A keyword file that cannot be read keeps no mail from being stored.
    const auto isSpam = s.filter.CheckSpam(screen_, mail.subject, mail.from, mail.body);
    if (isSpam && *isSpam) {
        // Kept on disk before the server may delete it: a keyword that caught a good mail loses nothing.
        const auto kept = s.quarantine.add(library_.lastMessage(), s.filter.keyword(), mail.from, mail.subject);
        if (!kept) return {MailResult::StoreFailed, 0, kept.error().message()};
        if (!kept->pruned.isEmpty()) screen_.message(QString(), store::Quarantine::prunedText(kept->pruned));
        // Too large to keep beside the others: it stays on the server, and the run goes on with the next mail.
        if (!kept->kept)
            return {MailResult::SpamLeft, 0,
                    store::Quarantine::notKeptText(library_.lastMessage().size(), mail.subject)};
        return {MailResult::Spam, 0, QString()};
    }

    QString shownBody;
    const auto record = buildRecord(mail, library_.lastMessageIsWhole() ? &library_.lastMessage() : nullptr,
                                    folder_.attachmentFolder(), nullptr, &shownBody);
    if (!record) return {MailResult::StoreFailed, 0, record.error().message()};
    const MailSorter::Shown shown{mail.subject, mail.from, mail.date, shownBody};
    const auto stored = s.sorter.SortAndStore(screen_, shown, *record);
    if (!stored) return {MailResult::StoreFailed, 0, stored.error().message()};
    return {MailResult::Stored, stored->mailbox, QString()};
}

// Acts on what became of mail n: counts it, deletes it on the server when it is safe, says what failed.
// Returns false when the later mails must wait on the server.
bool ReceiveRun::settleMail(Session& s, int n, const MailResult& r, ReceiveOutcome& outcome) {
    switch (r.step) {
    case MailResult::Spam: ++outcome.spam; break;
    case MailResult::Stored: outcome.stored[r.mailbox] += 1; break;
    case MailResult::AlreadyStored: break;
    case MailResult::SpamLeft: screen_.message(QString(), r.reason); return true;
    case MailResult::StoreFailed:
        outcome.kind = ReceiveOutcome::StoreFailure;
        outcome.reason = r.reason;
        screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + r.reason);
        return false;
    case MailResult::FetchFailed:
        // The session is lost (or was dropped for being too slow): the rest waits on the server, and with
        // no QUIT so do the mails of this session.
        outcome.kind = ReceiveOutcome::SessionFailed;
        outcome.reason = r.reason;
        s.abandon = true;
        return false;
    }
    // A refused DELE is no reason to stop: the mail comes again, and the journal knows it.
    if (library_.NMailPop3DeleteMail(s.handle, n) >= 0) ++s.deleted;
    return true;
}

// Ends a session that went through its mail: flush the boxes, flush the journal, QUIT (or drop the session when
// what was stored is not safely on disk), clear the journal once the server committed, and say what really
// happened.
void ReceiveRun::endSession(Session& s, ReceiveOutcome& outcome) {
    // The last DELEs leave now: the server answers them while the files are flushed.
    library_.sendPending(s.handle);
    // Deletions take effect at QUIT: every stored record must be on disk, in the file its path names, before it;
    // the journal is flushed while the boxes are.
    store::Result<void> journalSynced;
    const auto synced = s.sorter.syncTouched([&] { journalSynced = s.journal.sync(); });
    if (!synced) {
        if (outcome.kind == ReceiveOutcome::Normal) {
            outcome.kind = ReceiveOutcome::StoreFailure;
            outcome.reason = synced.error().message();
            screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
        }
        s.abandon = true;
    }
    if (!journalSynced) s.journalFailed(journalSynced.error());

    const int stored = storedCount(outcome);
    const QString journalNote = s.journalHolds ? QString() : QStringLiteral("\n") + s.journalError;
    if (s.abandon) {
        library_.NMailPop3Abort(s.handle);
        if (outcome.kind == ReceiveOutcome::SessionFailed) {
            QString text = kFetchFailed + QStringLiteral("\n") + outcome.reason;
            if (stored > 0)
                text += QStringLiteral("\n") +
                        (s.journalHolds ? kStoredComesAgain.arg(stored) : kStoredMayComeTwice.arg(stored) + journalNote);
            screen_.message(kErrorTitle, text);
        }
    } else if (library_.NMailPop3Close(s.handle) >= 0) {
        // The server has committed this session's deletions: no stored mail can come again.
        s.journal.clear();
    } else if (s.deleted > 0 && outcome.kind == ReceiveOutcome::Normal) {
        // No reply or -ERR to QUIT: the server keeps every mail of this session.
        outcome.kind = ReceiveOutcome::QuitFailed;
        outcome.reason = libraryMessage();
        const QString text = s.journalHolds ? kQuitFailed.arg(s.server)
                                            : kQuitFailedMayComeTwice.arg(s.server) + journalNote;
        screen_.message(kErrorTitle, text + QStringLiteral("\n") + outcome.reason);
    }
}

// The run proper, with the data folder locked.
void ReceiveRun::receiveLocked(const store::ServerSettings& settings, const Account& account, ReceiveOutcome& outcome) {
    const QString server = settings.Pop3Server;
    // The restored texts are read again as at start-up; the run itself uses none of them.
    (void)store::RestoredTexts::read(folder_.restoreIni());
    QList<store::CompanionOutcome> resolved;
    (void)folder_.ensureLayout(&resolved);
    for (const store::CompanionOutcome& r : resolved) screen_.message(QString(), r.text());

    const store::AccountFile accountFile{folder_.accountIni()};
    const Account chosen = Account::chosen(account.confirmed, account.id, account.password, accountFile);
    const QString id = chosen.id, password = chosen.password;
    // The stored account is rewritten only when the user chose to keep it.
    if (accountFile.keep() == QStringLiteral("1") && (accountFile.id() != id || accountFile.password() != password))
        (void)accountFile.store(id, password);

    if (server.isEmpty()) return;
    // A large mail is handled from a temporary file in the data folder, not in memory.
    library_.setSpoolFolder(folder_.dataFolder());
    const int handle = library_.NMailPop3Connect(server);
    if (handle == -1) {
        outcome.kind = ReceiveOutcome::Unreachable;
        outcome.reason = libraryMessage();
        screen_.message(kErrorTitle, kNotReached.arg(server) + QStringLiteral("\n") + outcome.reason);
        return;
    }
    if (id.isEmpty() || password.isEmpty()) {
        library_.NMailPop3Close(handle);
        return;
    }
    const int count = library_.NMailPop3Authenticate(handle, id, password, settings.ApopFlag != 0 ? -1 : 0);
    if (count < 0) {
        outcome.kind = ReceiveOutcome::LoginError;
        outcome.reason = libraryMessage();
        screen_.message(kErrorTitle, kLoginRefused.arg(server) + QStringLiteral("\n") + outcome.reason);
        library_.NMailPop3Close(handle);
        return;
    }
    // With no mail waiting, nothing noted by an earlier run can come twice (that run was stopped after its
    // QUIT): the journal goes with this session's QUIT.
    screen_.setReceiving(count > 0);
    Session s(folder_, server, id, handle, count);
    if (count > 0) {
        // Mails an earlier run stored but could not delete (it ended before its QUIT) are deleted now without
        // being stored twice. A journal that cannot be read only costs that.
        if (auto opened = s.journal.open(); !opened) s.journalFailed(opened.error());
        // Each mail is noted just before its record is written; a note that cannot be written costs a duplicate
        // after a crash, never a mail, and the run then promises nothing about duplicates.
        s.sorter.beforeAppend = [&s](int box, int record, const store::Record& r) {
            if (auto noted = s.journal.add(s.mailId, box, record, r); !noted) s.journalFailed(noted.error());
        };
        bool goOn = true;
        for (int n = 1; goOn && n <= count; ++n) goOn = settleMail(s, n, handleMail(s, n), outcome);
    }
    endSession(s, outcome);
    screen_.setReceiving(false);
}

}  // namespace receive
