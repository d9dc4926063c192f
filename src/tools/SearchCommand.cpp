/*
 * Splits the arguments into box names and search terms, then opens the folder's search service. It
 * brings the service's index up to date and asks it for hits. Each hit is printed as one JSON
 * object per line. If the index cannot be prepared, a note follows on `err` and the search still
 * runs. A later read error gives exit 3, even after some hits have been printed.
 */
#include "tools/SearchCommand.h"

#include "search/BoxText.h"
#include "search/SearchService.h"
#include "tools/Json.h"

namespace tools {
namespace {

const char* const kSearchUsage = "usage: tarnwick-data search [--box FILE]... TERM...\n";

int usage(Streams io, const QString& why = {}) {
    if (!why.isEmpty()) printLine(io.err, QStringLiteral("tarnwick-data: ") + why);
    std::fputs(kSearchUsage, io.err);
    return 2;
}

}  // namespace

int runSearchCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io) {
    QStringList boxes, terms;
    bool optionsDone = false;
    // After "--" every argument is a term, even one that starts with "--"; before it, any unknown
    // "--" option is a usage error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsDone && a == QStringLiteral("--")) {
            optionsDone = true;
        } else if (!optionsDone && a == QStringLiteral("--box")) {
            if (i + 1 >= args.size()) return usage(io, QStringLiteral("--box needs a file name"));
            boxes << args[++i];
        } else if (!optionsDone && a.startsWith(QStringLiteral("--box="))) {
            // mid(6) skips the six characters of "--box=", so "--box=vbmdata3.data" gives
            // "vbmdata3.data". A bare "--box=" gives an empty name, which the check below refuses.
            boxes << a.mid(6);
        } else if (!optionsDone && a.startsWith(QStringLiteral("--"))) {
            return usage(io, QStringLiteral("unknown option %1").arg(a));
        } else {
            // One argument may add several terms, because each one is passed through splitTerms.
            terms << search::splitTerms(a);
        }
    }
    if (terms.isEmpty()) return usage(io, QStringLiteral("no search term"));
    for (const QString& b : boxes) {
        // Each box is checked on its own, so the message names the exact argument that is not a
        // box.
        if (!search::selectBoxes({b}) || b.isEmpty())
            return usage(io, QStringLiteral("%1 is not a mailbox or the sent history").arg(b));
    }
    auto service = search::openSearch(folder);
    // The index beside the data is brought up to date first (made on first use); where it cannot be written
    // (a full disk, a folder that cannot be written) the boxes are read instead, with the same answer, and the
    // user is told why it takes longer.
    const QString indexError = service->prepare(nullptr) ? QString() : service->lastError();
    const std::vector<search::Hit> hits = service->find(terms, boxes);
    if (!indexError.isEmpty())
        printLine(io.err, QStringLiteral("tarnwick-data: %1 (the boxes were read instead)").arg(indexError));
    QString line;
    for (const search::Hit& h : hits) {
        // The line is rebuilt for each hit; appendJson writes each string value into it.
        line = QStringLiteral("{\"box\":");
        appendJson(line, h.box);
        line += QStringLiteral(",\"n\":%1,\"Subject\":").arg(h.n);
        appendJson(line, h.subject());
        line += QStringLiteral(",\"From\":");
        appendJson(line, h.from());
        line += QStringLiteral(",\"Date\":");
        appendJson(line, h.date());
        line += u'}';
        if (!printLine(io.out, line)) return outputFailed(io);
    }
    // This error gives exit 3 even when hits were printed, so the printed list may be missing the
    // hits of a box.
    if (const QString error = service->lastError(); !error.isEmpty()) {
        printLine(io.err, QStringLiteral("tarnwick-data: ") + error);
        return 3;
    }
    // A search with no error and no hits exits 1.
    return hits.empty() ? 1 : 0;
}

}  // namespace tools
