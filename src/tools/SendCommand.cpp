/*
 * Sends one mail from the command line, in the same way the window's send does. Every option takes
 * a value, and the code checks the header text and each attachment before reading the body. The
 * body comes from `--body-file` or standard input. It must be UTF-8 unless `--charset` names an
 * iconv encoding. CR LF pairs in the body become LF. Once the folder's "vbmail.ini" is read, a
 * SendStep sends the mail through either the given MailService or a LibraryMailService that this
 * function starts and ends itself. A ToolSendView takes the place of the window: it prints errors
 * and supplies the clock. The send's last error is mapped to exit 3 when the server could not be
 * reached and to 1 otherwise.
 */
#include "tools/SendCommand.h"

#include "services/LibraryMailService.h"
#include "services/SendStep.h"
#include "store/Settings.h"
#include "tools/DataTool.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <iconv.h>

#include <optional>

namespace tools {
namespace {

const char* const kSendUsage =
    "usage: tarnwick-data [--folder DIR] send --to ADDR --subject TEXT [--body-file FILE] [--charset NAME]\n"
    "                                         [--attach FILE]...\n";

// The window's clock text, the Date of the record.
const QString kClockFormat = QStringLiteral("yyyy/MM/dd H:mm:ss");

// Stands in for the send window: it shows no status and never yields to an event loop. Its errors
// go to `err`, and its clock gives the local time in kClockFormat.
class ToolSendView : public services::SendView {
public:
    explicit ToolSendView(std::FILE* err) : err_(err) {}
    void setStatus(const QString&) override {}
    void sendError(const QString& text) override { printLine(err_, QStringLiteral("tarnwick-data: ") + text); }
    QString clock() const override { return QDateTime::currentDateTime().toString(kClockFormat); }
    void yieldToEvents() override {}

private:
    std::FILE* err_;
};

// Reads in 64 KiB pieces until fread returns 0.
QByteArray readAll(std::FILE* in) {
    QByteArray data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, qsizetype(n));
    return data;
}

// Text in the named character set, through iconv; nullopt when the name is unknown or a byte does not fit it.
std::optional<QString> decodeCharset(const QByteArray& bytes, const QString& charset) {
    // iconv_open takes the target encoding first, so this converts from `charset` into UTF-8.
    const iconv_t cd = ::iconv_open("UTF-8", charset.toLatin1().constData());
    if (cd == iconv_t(-1)) return std::nullopt;
    // There are four output bytes per input byte plus 16. If the conversion stops before all the
    // input is used, the result is nullopt.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* to = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = ::iconv(cd, &in, &inLeft, &to, &outLeft);
    // The call with null input lets a stateful encoding write its closing bytes; the text counts
    // as whole only when that call also succeeds and no input is left.
    const bool whole = r != size_t(-1) && inLeft == 0 && ::iconv(cd, nullptr, nullptr, &to, &outLeft) != size_t(-1);
    ::iconv_close(cd);
    if (!whole) return std::nullopt;
    // outLeft is the unused room, so `size - outLeft` is the number of bytes iconv wrote.
    out.truncate(out.size() - qsizetype(outLeft));
    return QString::fromUtf8(out);
}

int sendUsage(std::FILE* err, const QString& why) {
    printLine(err, QStringLiteral("tarnwick-data: ") + why);
    std::fputs(kSendUsage, err);
    return 2;
}

}  // namespace

// Exit 3 when the reason starts with the server label, a host:port with no spaces, and one of the
// three listed texts; any other reason gives exit 1.
int sendExitCode(const QString& reason) {
    // The library's reasons for a server it could not talk to at all ("SMTPサーバー host:port: reason").
    static const QRegularExpression unreachable(
        QStringLiteral("^SMTPサーバー [^ ]+: (接続できません|サーバーが見つかりません|応答がありません)"));
    return unreachable.match(reason).hasMatch() ? 3 : 1;
}

int runSendCommand(const store::ProgramFolder& folder, const QStringList& args, std::FILE* in, std::FILE* out,
                   std::FILE* err, services::MailService* service) {
    services::ComposeFields fields;
    bool haveTo = false, haveSubject = false;
    QString bodyFile;
    QString charset;  // empty: the body must be UTF-8
    QStringList attachments;
    // The arguments are read in pairs, so an option with nothing after it is a usage error. For
    // example, "--to a@b --subject" reports "--subject needs a value". A repeated option keeps its
    // last value, except `--attach`, which collects every value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) return sendUsage(err, QStringLiteral("%1 needs a value").arg(a));
        const QString value = args[++i];
        if (a == QStringLiteral("--to"))
            fields.to = value, haveTo = true;
        else if (a == QStringLiteral("--subject"))
            fields.subject = value, haveSubject = true;
        else if (a == QStringLiteral("--body-file"))
            bodyFile = value;
        else if (a == QStringLiteral("--attach"))
            attachments << value;
        else if (a == QStringLiteral("--charset"))
            charset = value;
        else
            return sendUsage(err, QStringLiteral("unknown option %1").arg(a));
    }
    if (!haveTo || !haveSubject) return sendUsage(err, QStringLiteral("--to and --subject are required"));
    // A non-empty text from RefuseHeaderText is the reason for refusing, and it exits 2 before any
    // body is read.
    if (const QString refused = services::RefuseHeaderText(fields.to, fields.subject); !refused.isEmpty())
        return sendUsage(err, refused);
    for (const QString& path : attachments) {
        // The library takes the paths as one list separated by commas.
        if (path.contains(u','))
            return sendUsage(err, QStringLiteral("an attachment path cannot hold a comma: %1").arg(path));
        // Every attachment must be an existing readable file now, so a bad path exits 2 before
        // anything reaches the server.
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
            return sendUsage(err, QStringLiteral("cannot read the attachment %1").arg(path));
    }
    fields.attachText = attachments.join(u',');

    QByteArray body;
    if (bodyFile.isEmpty()) {
        body = readAll(in);
    } else {
        QFile file(bodyFile);
        if (!file.open(QIODevice::ReadOnly))
            return sendUsage(err, QStringLiteral("cannot read %1: %2").arg(bodyFile, file.errorString()));
        body = file.readAll();
    }
    // A body is never sent with characters guessed at: UTF-8, or what --charset names.
    const QString source = bodyFile.isEmpty() ? QStringLiteral("standard input") : bodyFile;
    if (charset.isEmpty()) {
        // The decoder is stateless and decodes the whole body in one call, so any byte that is not
        // valid UTF-8 sets hasError.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        fields.body = utf8.decode(body);
        if (utf8.hasError())
            return sendUsage(err, QStringLiteral("the body in %1 is not UTF-8; say what it is with --charset NAME "
                                             "(for example --charset CP932)")
                                  .arg(source));
    } else {
        const auto decoded = decodeCharset(body, charset);
        if (!decoded)
            return sendUsage(err, QStringLiteral("the body in %1 is not %2 text, or %2 is unknown").arg(source, charset));
        fields.body = *decoded;
    }
    // Only CR LF pairs are changed; a lone CR stays in the body.
    fields.body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // as the window's body box hands it over

    store::ServerSettings settings;
    // The settings are read after the body, so a body error is reported first; a settings error
    // exits 2.
    if (auto r = settings.read(folder.root() + QStringLiteral("/vbmail.ini")); !r) {
        printLine(err, QStringLiteral("tarnwick-data: ") + r.error().message());
        return 2;
    }
    services::LibraryMailService library;
    // A service passed in is used as it stands and is neither started nor ended here; only the
    // function's own LibraryMailService is started and ended.
    services::MailService& mail = service ? *service : library;
    if (!service) mail.start();
    // The login of the settings: the sending account kept in "iniIdPass.ini", else the POP account kept there.
    const store::AccountFile account{folder.accountIni()};
    mail.setSendAccount(
        services::SendAccount::of(account.id(), account.password(), account.smtpId(), account.smtpPassword()));
    ToolSendView view(err);
    const services::SendReport report = services::SendStep(mail, folder, settings, view).send(fields, {});
    if (!service) mail.end();
    if (report.ok()) {
        printLine(out, QStringLiteral("sent"));
        return 0;
    }
    // The exit code comes from the report's last error text alone.
    return sendExitCode(report.lastError);
}

}  // namespace tools
