#include "tools/ExportCommand.h"

#include "maillib/HeaderEncoding.h"
#include "store/Cp932.h"
#include "store/Settings.h"
#include "tools/Mbox.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace tools {
namespace {

const char* const kExportUsage =
    "usage: tarnwick-data export vbmdataN.data   (N = 1…10 for a mailbox, 30 for the sent history)\n";
const QString kExportClockFormat = QStringLiteral("yyyy/MM/dd H:mm:ss");

// The date text of a record as a point in time: a mail's own "Date" text, or the clock text of a sent mail.
QDateTime parseDate(const QString& text) {
    QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::RFC2822Date);
    if (!dt.isValid()) {
        // A trailing comment such as "(JST)" is not part of the date.
        t.remove(QRegularExpression(QStringLiteral(R"(\s*\([^()]*\)\s*$)")));
        dt = QDateTime::fromString(t, Qt::RFC2822Date);
    }
    if (!dt.isValid()) dt = QDateTime::fromString(t, kExportClockFormat);
    return dt;
}

QByteArray rfc5322Date(const QDateTime& dt) {
    return QLocale::c().toString(dt, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1() +
           QString::asprintf("%c%02d%02d", dt.offsetFromUtc() < 0 ? '-' : '+', std::abs(dt.offsetFromUtc()) / 3600,
                             std::abs(dt.offsetFromUtc()) % 3600 / 60)
               .toLatin1();
}

bool isPrintableAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

struct Message {
    QString from, to, subject, date, body;
};

QByteArray render(const Message& m) {
    const QByteArray eol = "\n";
    const QDateTime when = parseDate(m.date);
    QByteArray out = mbox::separatorLine(maillib::headers::bareAddress(m.from), when);
    if (!m.from.isEmpty()) out += maillib::headers::mailboxField("From", m.from, eol);
    if (!m.to.isEmpty()) out += maillib::headers::mailboxField("To", m.to, eol);
    out += maillib::headers::unstructuredField("Subject", m.subject, eol);
    // A mail's own date text is kept as it came, comments such as "(JST)" and texts no reader can parse
    // included; only the window's clock text of a sent mail is converted.
    const QString date = m.date.trimmed();
    if (!date.isEmpty()) {
        if (QDateTime::fromString(date, kExportClockFormat).isValid())
            out += "Date: " + rfc5322Date(when) + eol;
        else if (isPrintableAscii(date))
            out += "Date: " + date.toLatin1() + eol;
        else
            out += maillib::headers::unstructuredField("Date", date, eol);
    }
    out += "MIME-Version: 1.0" + eol;
    out += "Content-Type: text/plain; charset=UTF-8" + eol;
    out += "Content-Transfer-Encoding: 8bit" + eol;
    out += eol;
    out += mbox::quotedBody(m.body);
    out += eol;  // the empty line that ends a message
    return out;
}

QString field(const store::Record& r, store::FieldName f) { return store::trimSpaces(r.text(f)); }

}  // namespace

int runExportCommand(const store::ProgramFolder& folder, const QStringList& args, Streams io) {
    if (args.size() != 1) return std::fputs(kExportUsage, io.err), 2;
    const auto known = store::ProgramFolder::knownFile(args[0]);
    const bool sent = known && known->layout == &store::kSentRecord;
    if (!known || (known->layout != &store::kMailRecord && !sent)) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 is neither a mailbox nor the sent history").arg(args[0]));
        return 2;
    }
    const store::RecordFile file(folder.dataFile(known->name), *known->layout);
    if (!QFileInfo::exists(file.path())) {
        printLine(io.err, QStringLiteral("tarnwick-data: %1 does not exist").arg(file.path()));
        return 1;
    }
    // Sent mail went out from the address of the program folder's settings.
    store::ServerSettings settings;
    if (sent) (void)settings.read(folder.root() + QStringLiteral("/vbmail.ini"));

    // Record by record: a mailbox is never held whole in memory.
    const int n = file.wholeCount();
    for (int k = 1; k <= n; ++k) {
        const auto rec = file.read(k);
        if (!rec) {
            printLine(io.err, QStringLiteral("tarnwick-data: ") + rec.error().message());
            return 1;
        }
        if (!rec->has_value()) break;
        const store::Record& r = **rec;
        Message m;
        m.subject = field(r, store::fields::Subject);
        m.date = field(r, store::fields::Date);
        m.body = field(r, store::fields::Body);
        if (sent) {
            m.from = settings.MailAddress.trimmed();
            m.to = field(r, store::fields::To);
        } else {
            m.from = field(r, store::fields::From);
        }
        const QByteArray bytes = render(m);
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), io.out) != size_t(bytes.size())) break;
    }
    if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
        printLine(io.err,
                  QStringLiteral("tarnwick-data: cannot write the mailbox file: %1").arg(store::systemReason(errno)));
        return 1;
    }
    return 0;
}

}  // namespace tools
