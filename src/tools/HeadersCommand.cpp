/*
 * Prints the list columns of a mailbox or of the sent history as JSON lines. The argument is
 * checked against the known files and the list index is loaded once. Each row then becomes one
 * object, with its text escaped by appendJson, and the sent history's rows also get the send
 * outcome read from their reserved field.
 */
#include "tools/HeadersCommand.h"

#include "store/Cp932.h"
#include "store/ListIndex.h"
#include "store/RecordFile.h"
#include "store/SentMark.h"
#include "tools/Json.h"

#include <QFileInfo>

#include <algorithm>

namespace tools {
namespace {

const char* const kHeadersUsage = "usage: tarnwick-data headers FILE\n";

}  // namespace

int runHeadersCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io) {
    if (args.size() != 1) {
        std::fputs(kHeadersUsage, io.err);
        return 2;
    }
    const auto known = store::ProgramFolder::knownFile(args[0]);
    if (!known || !store::ListIndex::covers(*known->layout)) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 is not a mailbox or the sent history").arg(args[0]));
        return 2;
    }
    const store::RecordFile file(folder.dataFile(known->name), *known->layout);
    if (!QFileInfo::exists(file.path())) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 does not exist").arg(file.path()));
        return 1;
    }
    auto rows = store::ListIndex(file).load();
    if (!rows) {
        printLine(io.err, QStringLiteral("tarnwick-data: ") + rows.error().message());
        return 1;
    }
    // The list's three columns under the list's headers; each cell is the field up to its first NUL.
    const QList<store::FieldName> listed = store::ListIndex::listedFields(*known->layout);
    const char* const keys[] = {"Subject", "From", "Date"};
    // The row count the index gives is capped at the record limit, so an index claiming more rows
    // still prints at most kMaxRecords lines.
    const int n = std::min<int>(rows->rows, store::RecordFile::kMaxRecords);
    // The sent history also says how each send ended.
    const store::Field* reserved =
        known->layout == &store::kSentRecord ? known->layout->field(store::fields::Reserved) : nullptr;
    QString line;
    for (int r = 0; r < n; ++r) {
        line = QStringLiteral("{\"n\":%1").arg(r + 1);
        for (int c = 0; c < 3; ++c) {
            line += QStringLiteral(",\"%1\":").arg(QLatin1String(keys[c]));
            // keys[c] is paired with listed[c] by position, so the order listedFields returns
            // decides which value appears under which key.
            appendJson(line, store::CutAtNul(rows->text(r, *known->layout->field(listed[c]))));
        }
        if (reserved) {
            // Only the first character of the reserved field is read; an empty field passes a null
            // QChar to sentOutcomeOf.
            const QString mark = rows->text(r, *reserved);
            line += QStringLiteral(",\"Outcome\":\"%1\"")
                        .arg(store::sentOutcomeName(store::sentOutcomeOf(mark.isEmpty() ? QChar() : mark.front())));
        }
        line += u'}';
        // A failed write stops at once with outputFailed's code; lines already printed stay on the
        // output.
        if (!printLine(io.out, line)) return outputFailed(io);
    }
    return 0;
}

}  // namespace tools
