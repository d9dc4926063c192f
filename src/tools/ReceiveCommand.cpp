/*
 * Runs one receive without a window, using the server settings in the given program folder's
 * "vbmail.ini". It refuses with exit 2 when that file cannot be read or names no POP3 server. A
 * HeadlessScreen loaded with the folder's sort addresses prints each message it gets to `err`. The
 * mail library is started before the ReceiveRun and ended after it, whatever the outcome. One line
 * on `err` then explains any outcome other than Normal. Last, `out` gets the final status, one
 * line per mailbox that stored mail and the spam count, and the outcome's kind becomes the exit
 * code.
 */
#include "tools/ReceiveCommand.h"

#include "tools/DataTool.h"

#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/Settings.h"

namespace tools {

int runReceiveCommand(const store::ProgramFolder& folder, std::FILE* out, std::FILE* err, int lockWaitMs) {
    // Every setting comes from the program folder the command was given, never from the current directory.
    const QString iniPath = folder.root() + QStringLiteral("/vbmail.ini");
    store::ServerSettings settings;
    if (auto r = settings.read(iniPath); !r) {
        printLine(err, QStringLiteral("tarnwick-data: ") + r.error().message());
        return 2;
    }
    if (settings.Pop3Server.trimmed().isEmpty()) {
        printLine(err, QStringLiteral("tarnwick-data: no POP3 server is set in %1; nothing done").arg(iniPath));
        return 2;
    }
    receive::HeadlessScreen screen;
    screen.loadSortAddresses(folder);
    screen.onMessage = [err](const receive::HeadlessScreen::Message& m) {
        printLine(err, QStringLiteral("MESSAGE %1: %2").arg(m.title, m.text));
    };
    maillib::MailLibrary library;
    library.startUp();
    receive::ReceiveRun run(screen, library, folder);
    // A negative wait leaves the run's own lock wait unchanged; zero or more replaces it.
    if (lockWaitMs >= 0) run.setLockWaitMs(lockWaitMs);
    const receive::ReceiveOutcome outcome = run.ReceiveMail(settings, receive::Account{});
    // The library is ended here, before anything is printed, so it is ended on every outcome.
    library.NMailEndWinSock();

    switch (outcome.kind) {
    case receive::ReceiveOutcome::Normal: break;
    case receive::ReceiveOutcome::Unreachable:
        printLine(err, QStringLiteral("tarnwick-data: server not reached: ") + outcome.reason);
        break;
    case receive::ReceiveOutcome::LoginError:
        printLine(err, QStringLiteral("tarnwick-data: login refused: ") + outcome.reason);
        break;
    case receive::ReceiveOutcome::StoreFailure:
        printLine(err, QStringLiteral("tarnwick-data: mail not stored, left on the server: ") + outcome.reason);
        break;
    case receive::ReceiveOutcome::Busy:
        // A Busy reason that holds this text is reported as another receive; any other Busy reason
        // is printed as it stands.
        if (outcome.reason.contains(QStringLiteral("別の受信")))
            printLine(err, QStringLiteral("tarnwick-data: another receive is running on this data folder; nothing done"));
        else
            printLine(err, QStringLiteral("tarnwick-data: the data folder is in use: ") + outcome.reason);
        break;
    case receive::ReceiveOutcome::SessionFailed:
        printLine(err,
                  QStringLiteral("tarnwick-data: receive failed, the mail stays on the server: ") + outcome.reason);
        break;
    case receive::ReceiveOutcome::QuitFailed:
        printLine(err,
                  QStringLiteral("tarnwick-data: QUIT failed, the mail stored stays on the server and comes again: ") +
                      outcome.reason);
        break;
    }
    // These lines go to `out` after a failure too, so a caller can see the counts of what was
    // stored before the run stopped.
    printLine(out, outcome.finalStatus);
    for (auto it = outcome.stored.begin(); it != outcome.stored.end(); ++it)
        printLine(out, QStringLiteral("mailbox %1 %2").arg(it.key()).arg(it.value()));
    printLine(out, QStringLiteral("spam %1").arg(outcome.spam));
    return exitCode(outcome.kind);
}

int exitCode(receive::ReceiveOutcome::Kind kind) {
    switch (kind) {
    case receive::ReceiveOutcome::Normal: return 0;
    case receive::ReceiveOutcome::LoginError: return 1;
    case receive::ReceiveOutcome::StoreFailure: return 2;
    case receive::ReceiveOutcome::Unreachable: return 3;
    case receive::ReceiveOutcome::Busy: return 4;
    case receive::ReceiveOutcome::SessionFailed: return 5;
    case receive::ReceiveOutcome::QuitFailed: return 6;
    }
    // Reached only for a kind value outside the listed cases, which is then treated as a failed
    // session.
    return 5;
}

}  // namespace tools
