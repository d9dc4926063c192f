#include "receive/ReceiveRun.h"

#include "maillib/MailLibrary.h"
#include "receive/MailSorter.h"
#include "receive/SpamFilter.h"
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

namespace receive {

namespace {

const QString kErrorTitle = QStringLiteral("エラー");
const QString kStatusReceiving = QStringLiteral("受信中・・・");
const QString kStatusSpam = QStringLiteral("迷惑メール撃退！！");
const QString kStatusNew = QStringLiteral("新着メールあり。");
const QString kStatusNone = QStringLiteral("新着メールなし");
const QString kCannotOpenAttachment = QStringLiteral("添付ファイルをオープンできません");
const QString kSplitIncomplete = QStringLiteral("分割されたメールが全て揃っていません");
const QString kStoreFailed =
    QStringLiteral("メールを保存できませんでした。このメールと後のメールはサーバーに残し、次の受信で受け取ります。");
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

// The work file "0.txt": created fresh, never through a link and never anything but a regular file.
// A regular file left by an interrupted run is replaced; anything else there is left alone and the
// step goes on without a work file. Returns the open descriptor, or -1.
store::Fd ReceiveRun::openWorkFile(const QString& path) {
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK;
    store::Fd fd(path, flags, 0600);
    if (!fd.ok() && errno == EEXIST) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(name.constData()) == 0)
            fd = store::Fd(path, flags, 0600);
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
}

ReceiveRun::~ReceiveRun() { closeWorkFile(); }

// The attachment step: the mail goes through the work file "0.txt" as its text; the library saves the
// attachments from the bytes of the message it fetched and may rewrite every buffer. Returns the library's
// status; AttachmentNotWritten means the message must stay on the server.
int ReceiveRun::ExpandAttachments(QString& subject, QString& date, QString& from, QString& header, QString& body) {
    const QString folder = folder_.attachmentFolder();
    const QString text =
        store::CutAtNul(header) + QStringLiteral("\r\n") + store::CutAtNul(body) + QStringLiteral("\r\n");
    // The library works on the bytes of the message it fetched; the text read back from the work file is
    // only its input when it holds no fetched message, so only then is it read back and rejoined.
    const bool needText = !library_.holdsFetchedMessage();
    QString mailText;
    const store::Fd& fd = workFile();
    if (fd.ok()) {
        const QByteArray bytes = store::Cp932::encode(text);
        const bool written =
            fd.writeAll(bytes.constData(), bytes.size(), 0) && ::ftruncate(fd.get(), bytes.size()) == 0;
        QByteArray back;
        if (written && needText) {
            back.resize(bytes.size());
            if (!fd.readExact(back.data(), back.size(), 0)) back.clear();
        }
        if (needText) mailText = back.isEmpty() ? rejoinLines(text) : rejoinLines(store::Cp932::decode(back));
    } else if (needText) {
        // No work file: the same text, built in memory.
        mailText = rejoinLines(text);
    }
    mailText.append(QChar(0));
    library_.setPartialFolder(folder_.dataFolder() + QStringLiteral("/分割メール"));
    const int status = library_.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder + u'/',
                                                         workFilePath_, mailText, 0);
    library_.NMailAttachmentFileClose(0);
    const qint16 shortStatus = qint16(status);
    if (shortStatus == maillib::MailLibrary::AttachmentUndecodable)
        screen_.message(QString(), kCannotOpenAttachment);
    else if (shortStatus == maillib::MailLibrary::SplitIncomplete)
        screen_.message(QString(), kSplitIncomplete);
    return status;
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
const QString kQuitFailed = QStringLiteral(
    "POP3サーバー %1 が受信の終了 (QUIT) "
    "を確認しませんでした。受信したメールはサーバーにも残っています。次の受信で、保存済みのメールは二重に保存せずに"
    "サーバーから削除します。");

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

    // A run that did not get the mail says so; one whose QUIT alone failed has stored its mail.
    if (outcome.kind != ReceiveOutcome::Normal && outcome.kind != ReceiveOutcome::QuitFailed) {
        outcome.finalStatus = kStatusFailed;
    } else if (outcome.spam >= 1) {
        outcome.finalStatus = kStatusSpam;
    } else {
        int sum = 0;
        for (int k = 1; k <= 9; ++k) sum += screen_.newCounter(k).trimmed().toInt();
        outcome.finalStatus = sum > 0 ? kStatusNew : kStatusNone;
    }
    screen_.setStatus(outcome.finalStatus);
    screen_.WaitWithEvents(5000);
    screen_.setStatus(QString());
    return outcome;
}

// The run proper, with the data folder locked.
void ReceiveRun::receiveLocked(const store::ServerSettings& settings, const Account& account, ReceiveOutcome& outcome) {
    const QString server = settings.Pop3Server;
    int spam = 0;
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

    // The library's text for its last failure.
    const auto libraryMessage = [this] {
        QString text;
        int len = 8192;
        library_.NMailGetMessage(0, text, len);
        return store::CutAtNul(text);
    };

    if (!server.isEmpty()) {
        // A large mail is handled from a temporary file in the data folder, not in memory.
        library_.setSpoolFolder(folder_.dataFolder());
        const int handle = library_.NMailPop3Connect(server);
        if (handle == -1) {
            outcome.kind = ReceiveOutcome::Unreachable;
            outcome.reason = libraryMessage();
            screen_.message(kErrorTitle, kNotReached.arg(server) + QStringLiteral("\n") + outcome.reason);
        } else {
            bool abandon = false;  // true: the session must end without committing its deletions
            // Mails an earlier run stored but could not delete (it ended before its QUIT) are deleted now
            // without being stored twice. A journal that cannot be read only costs that.
            UidJournal journal(folder_, server, id);
            bool journalToClear = false;  // only a session that logged in and went through its mail ends the journal
            int deleted = 0;              // DELE sent in this session
            if (!id.isEmpty() && !password.isEmpty()) {
                const int count = library_.NMailPop3Authenticate(handle, id, password, settings.ApopFlag != 0 ? -1 : 0);
                if (count < 0) {
                    outcome.kind = ReceiveOutcome::LoginError;
                    outcome.reason = libraryMessage();
                    screen_.message(kErrorTitle, kLoginRefused.arg(server) + QStringLiteral("\n") + outcome.reason);
                } else if (count == 0) {
                    // Nothing waits on the server, so nothing noted by an earlier run can come twice (that
                    // run was stopped after its QUIT): the journal goes with this session's QUIT.
                    journalToClear = true;
                } else {
                    screen_.setReceiving(true);
                    SpamFilter filter(folder_.spamKeywords());
                    MailSorter sorter(folder_);
                    const store::Quarantine quarantine(folder_.quarantineFolder());
                    (void)journal.open();
                    // Each mail is noted just before its record is written; a note that cannot be written
                    // costs a duplicate after a crash, never a mail.
                    QByteArray mailId;
                    sorter.beforeAppend = [&](int box, int record, const store::Record& r) {
                        (void)journal.add(mailId, box, record, r);
                    };
                    QString subject, date, from, header, body;
                    // A refused DELE is no reason to stop, but the session is no longer sound once one breaks.
                    const auto deleteOnServer = [&](int n) {
                        if (library_.NMailPop3DeleteMail(handle, n) >= 0) {
                            ++deleted;
                            return true;
                        }
                        return false;
                    };
                    for (int n = 1; n <= count; ++n) {
                        screen_.setStatus(kStatusReceiving + QStringLiteral("%1/%2").arg(n).arg(count));
                        screen_.yieldToEvents();
                        library_.NMailPop3GetMailStatus(handle, n, subject, date, from, header, 0);
                        library_.NMailPop3GetMailSize(handle, n);
                        // A message that could not be fetched is never handled with stale buffers:
                        // the session is lost (or was dropped for being too slow), so the rest waits
                        // on the server, and with no QUIT so do the mails of this session.
                        if (library_.NMailPop3GetMail(handle, n, subject, date, from, header, body, 0, 0) < 0) {
                            outcome.kind = ReceiveOutcome::SessionFailed;
                            outcome.reason = QStringLiteral("メール %1/%2: ").arg(n).arg(count) + libraryMessage();
                            abandon = true;
                            break;
                        }
                        mailId = UidJournal::idOf(library_.messageUid(handle, n), library_.lastMessage().headerBlock());
                        if (journal.storedBefore(mailId)) {
                            deleteOnServer(n);
                            continue;
                        }
                        screen_.setText(Box::Text28, store::CutAtNul(body));
                        // An attachment of this mail that could not be written is a store failure.
                        if (ExpandAttachments(subject, date, from, header, body) ==
                            maillib::MailLibrary::AttachmentNotWritten) {
                            outcome.kind = ReceiveOutcome::StoreFailure;
                            outcome.reason = libraryMessage();
                            screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                            break;
                        }
                        const auto isSpam = filter.CheckSpam(screen_, store::CutAtNul(subject), store::CutAtNul(from),
                                                             store::CutAtNul(body));
                        if (isSpam && *isSpam) {
                            // Kept on disk before the server may delete it: a keyword that caught a good mail
                            // loses nothing. A mail that cannot be kept stays on the server.
                            const auto kept = quarantine.add(library_.lastMessage(), screen_.text(Box::Text20),
                                                             store::CutAtNul(from), store::CutAtNul(subject));
                            if (!kept) {
                                outcome.kind = ReceiveOutcome::StoreFailure;
                                outcome.reason = kept.error().message();
                                screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                                break;
                            }
                            if (!kept->pruned.isEmpty())
                                screen_.message(QString(), store::Quarantine::prunedText(kept->pruned));
                            if (!kept->kept) {
                                // Too large to keep beside the others: it stays on the server, and the run
                                // goes on with the next mail.
                                screen_.message(QString(), store::Quarantine::notKeptText(
                                                               library_.lastMessage().size(), store::CutAtNul(subject)));
                                continue;
                            }
                            ++spam;
                            deleteOnServer(n);
                            continue;
                        }
                        // A keyword file that cannot be read keeps no mail from being stored.
                        const auto stored =
                            sorter.SortAndStore(screen_, store::CutAtNul(subject), store::CutAtNul(date),
                                                store::CutAtNul(from), store::CutAtNul(body));
                        if (!stored) {
                            outcome.kind = ReceiveOutcome::StoreFailure;
                            outcome.reason = stored.error().message();
                            screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                            break;
                        }
                        outcome.stored[stored->mailbox] += 1;
                        deleteOnServer(n);
                    }
                    // Deletions take effect at QUIT: every stored record must be on disk, in the file
                    // its path names, before it.
                    if (auto synced = sorter.syncTouched(); !synced) {
                        if (outcome.kind == ReceiveOutcome::Normal) {
                            outcome.kind = ReceiveOutcome::StoreFailure;
                            outcome.reason = synced.error().message();
                            screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                        }
                        abandon = true;
                    }
                    (void)journal.sync();
                    journalToClear = !abandon;
                    if (outcome.kind == ReceiveOutcome::SessionFailed) {
                        QString text = kFetchFailed + QStringLiteral("\n") + outcome.reason;
                        if (storedCount(outcome) > 0)
                            text += QStringLiteral("\n") + kStoredComesAgain.arg(storedCount(outcome));
                        screen_.message(kErrorTitle, text);
                    }
                }
            }
            if (abandon) {
                library_.NMailPop3Abort(handle);
            } else if (library_.NMailPop3Close(handle) >= 0) {
                // The server has committed this session's deletions: no stored mail can come again.
                if (journalToClear) journal.clear();
            } else if (deleted > 0 && outcome.kind == ReceiveOutcome::Normal) {
                // No reply or -ERR to QUIT: the server keeps every mail of this session.
                outcome.kind = ReceiveOutcome::QuitFailed;
                outcome.reason = libraryMessage();
                screen_.message(kErrorTitle, kQuitFailed.arg(server) + QStringLiteral("\n") + outcome.reason);
            }
            screen_.setReceiving(false);
        }
    }
    outcome.spam = spam;
}

}  // namespace receive
