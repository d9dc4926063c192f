// The headless receive run of `tarnwick-data receive` with a smaller size limit for whole mails, so that a test
// can send a mail over it:  powercut_receiver --folder F --max-mail-size BYTES  (run in F: "vbmail.ini" is there).
#include "maillib/MailLibrary.h"
#include "receive/HeadlessScreen.h"
#include "receive/ReceiveRun.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "tools/ReceiveCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || args[1] != QStringLiteral("--folder") || args[3] != QStringLiteral("--max-mail-size")) {
        std::fputs("usage: powercut_receiver --folder F --max-mail-size BYTES\n", stderr);
        return 2;
    }
    const store::ProgramFolder folder(args[2]);
    store::ServerSettings settings;
    if (auto r = settings.read(); !r) {
        std::fprintf(stderr, "powercut_receiver: %s\n", qPrintable(r.error().message()));
        return 2;
    }
    receive::HeadlessScreen screen;
    screen.loadSortAddresses(folder);
    screen.onMessage = [](const receive::HeadlessScreen::Message& m) {
        std::fprintf(stderr, "MESSAGE %s: %s\n", qPrintable(m.title), qPrintable(m.text));
    };
    maillib::MailLibrary library;
    library.startUp();
    library.setMaxMailSize(args[4].toLongLong());
    receive::ReceiveRun run(screen, library, folder);
    const receive::ReceiveOutcome outcome = run.ReceiveMail(settings, receive::Account{});
    library.NMailEndWinSock();
    return tools::exitCode(outcome.kind);
}
