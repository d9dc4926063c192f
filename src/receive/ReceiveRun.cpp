#include "receive/ReceiveRun.h"

#include "maillib/MailLibrary.h"
#include "receive/MailSorter.h"
#include "receive/SpamFilter.h"
#include "store/Cp932.h"

#include <QDir>
#include <QFile>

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
const QString kStoreFailed = QStringLiteral("メールを保存できませんでした。このメールと後のメールはサーバーに残し、次の受信で受け取ります。");
const QString kFetchFailed = QStringLiteral("メールを受信できませんでした。残りのメールはサーバーに残し、次の受信で受け取ります。");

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
int ReceiveRun::openWorkFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(name.constData()) == 0)
            fd = ::open(name.constData(), flags, 0600);
    }
    return fd;
}

// The attachment step: the mail goes through the work file "0.txt" as its text; the library saves the
// attachments from the bytes of the message it fetched and may rewrite every buffer. Returns the
// library's status; AttachmentNotWritten means the message must stay on the server.
int ReceiveRun::ExpandAttachments(QString& subject, QString& date, QString& from, QString& header, QString& body) {
    const QString folder = folder_.attachmentFolder();
    const QString workFile = folder + QStringLiteral("/0.txt");
    const QString text = store::CutAtNul(header) + QStringLiteral("\r\n") + store::CutAtNul(body) + QStringLiteral("\r\n");
    QString mailText;
    const int fd = openWorkFile(workFile);
    if (fd >= 0) {
        QFile f;
        QByteArray back;
        if (f.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
            const QByteArray bytes = store::Cp932::encode(text);
            if (f.write(bytes) == bytes.size() && f.flush() && f.seek(0)) back = f.readAll();
            f.close();
        }
        ::close(fd);
        mailText = back.isEmpty() ? rejoinLines(text) : rejoinLines(store::Cp932::decode(back));
    } else {
        // No work file: the same text, built in memory.
        mailText = rejoinLines(text);
    }
    mailText.append(QChar(0));
    library_.setPartialFolder(folder_.dataFolder() + QStringLiteral("/分割メール"));
    const int status = library_.NMailAttachmentFileFirst(0, subject, date, from, header, body, folder + u'/', workFile,
                                                         mailText, 0);
    library_.NMailAttachmentFileClose(0);
    const qint16 shortStatus = qint16(status);
    if (shortStatus == maillib::MailLibrary::AttachmentUndecodable) screen_.message(QString(), kCannotOpenAttachment);
    else if (shortStatus == maillib::MailLibrary::SplitIncomplete) screen_.message(QString(), kSplitIncomplete);
    if (fd >= 0) QFile::remove(workFile);
    return status;
}

ReceiveOutcome ReceiveRun::ReceiveMail(const store::ServerSettings& settings, const Account& account) {
    ReceiveOutcome outcome;
    // The restored texts are read again as at start-up; the run itself uses none of them.
    (void)store::RestoredTexts::read(folder_.restoreIni());
    (void)folder_.ensureLayout();

    const store::AccountFile accountFile{folder_.accountIni()};
    QString id = account.id, password = account.password;
    if (!account.confirmed) {
        id = accountFile.id();
        password = accountFile.password();
    }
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

    int spam = 0;
    const QString server = settings.Pop3Server;
    if (!server.isEmpty()) {
        const int handle = library_.NMailPop3Connect(server);
        if (handle == -1) {
            outcome.kind = ReceiveOutcome::Unreachable;
            outcome.reason = libraryMessage();
        } else {
            bool abandon = false;  // true: the session must end without committing its deletions
            if (!id.isEmpty() && !password.isEmpty()) {
                const int count = library_.NMailPop3Authenticate(handle, id, password, settings.ApopFlag != 0 ? -1 : 0);
                if (count < 0) {
                    outcome.kind = ReceiveOutcome::LoginError;
                    outcome.reason = libraryMessage();
                    screen_.message(kErrorTitle, outcome.reason);
                } else if (count > 0) {
                    screen_.setReceiving(true);
                    SpamFilter filter(folder_.spamKeywords());
                    MailSorter sorter(folder_);
                    QString subject, date, from, header, body;
                    for (int n = 1; n <= count; ++n) {
                        screen_.setStatus(kStatusReceiving + QStringLiteral("%1/%2").arg(n).arg(count));
                        screen_.yieldToEvents();
                        library_.NMailPop3GetMailStatus(handle, n, subject, date, from, header, 0);
                        library_.NMailPop3GetMailSize(handle, n);
                        // A message that could not be fetched is never handled with stale buffers:
                        // the session is lost, so the rest waits on the server.
                        if (library_.NMailPop3GetMail(handle, n, subject, date, from, header, body, 0, 0) < 0) {
                            outcome.kind = ReceiveOutcome::Unreachable;
                            outcome.reason = libraryMessage();
                            screen_.message(kErrorTitle, kFetchFailed + QStringLiteral("\n") + outcome.reason);
                            break;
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
                            ++spam;
                            library_.NMailPop3DeleteMail(handle, n);
                            continue;
                        }
                        // A keyword file that cannot be read keeps no mail from being stored.
                        const auto stored = sorter.SortAndStore(screen_, store::CutAtNul(subject), store::CutAtNul(date),
                                                                store::CutAtNul(from), store::CutAtNul(body));
                        if (!stored) {
                            outcome.kind = ReceiveOutcome::StoreFailure;
                            outcome.reason = stored.error().message();
                            screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                            break;
                        }
                        outcome.stored[stored->mailbox] += 1;
                        library_.NMailPop3DeleteMail(handle, n);
                    }
                    // Deletions take effect at QUIT: every stored record must be on disk before it.
                    if (auto synced = sorter.syncTouched(); !synced) {
                        abandon = true;
                        outcome.kind = ReceiveOutcome::StoreFailure;
                        outcome.reason = synced.error().message();
                        screen_.message(kErrorTitle, kStoreFailed + QStringLiteral("\n") + outcome.reason);
                    }
                }
            }
            if (abandon) library_.NMailPop3Abort(handle);
            else library_.NMailPop3Close(handle);
            screen_.setReceiving(false);
        }
    }
    outcome.spam = spam;

    if (spam >= 1) {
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

}  // namespace receive
