#include "tools/ReceiveCommand.h"

#include "tools/DataTool.h"

#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/Settings.h"

namespace tools {


int runReceiveCommand(const store::ProgramFolder& folder, std::FILE* out, std::FILE* err) {
    store::ServerSettings settings;
    if (auto r = settings.read(); !r) {
        printLine(err, QStringLiteral("tarnwick-data: ") + r.error().message());
        return 2;
    }
    receive::HeadlessScreen screen;
    screen.loadSortAddresses(folder);
    screen.onMessage = [err](const receive::HeadlessScreen::Message& m) {
        printLine(err, QStringLiteral("MESSAGE %1: %2").arg(m.title, m.text));
    };
    maillib::MailLibrary library;
    library.NMailInitializeWinSock();
    library.NMailSetOption(1, 8192);
    receive::ReceiveRun run(screen, library, folder);
    const receive::ReceiveOutcome outcome = run.ReceiveMail(settings, receive::Account{});
    library.NMailEndWinSock();

    if (outcome.kind == receive::ReceiveOutcome::Unreachable)
        printLine(err, QStringLiteral("tarnwick-data: server not reached: ") + outcome.reason);
    printLine(out, outcome.finalStatus);
    for (auto it = outcome.stored.begin(); it != outcome.stored.end(); ++it)
        printLine(out, QStringLiteral("mailbox %1 %2").arg(it.key()).arg(it.value()));
    printLine(out, QStringLiteral("spam %1").arg(outcome.spam));
    switch (outcome.kind) {
    case receive::ReceiveOutcome::Normal: return 0;
    case receive::ReceiveOutcome::LoginError: return 1;
    case receive::ReceiveOutcome::StoreFailure: return 2;
    case receive::ReceiveOutcome::Unreachable: return 3;
    }
    return 0;
}

}  // namespace tools
