#include "maillib/MessageBuilder.h"

#include "maillib/Iso2022Jp.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

// GLib's headers name a field "signals", which Qt defines as a keyword; this file needs no Qt signals.
#undef signals
#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace maillib {

namespace {

const QString kControlInFrom = QStringLiteral("差出人に改行や制御文字が含まれています");
const QString kControlInTo = QStringLiteral("宛先に改行や制御文字が含まれています");
const QString kControlInSubject = QStringLiteral("件名に改行や制御文字が含まれています");
const QString kNoRecipient = QStringLiteral("宛先が指定されていません");
const QString kNoSender = QStringLiteral("差出人のメールアドレスが指定されていません");
const QString kBadRecipient = QStringLiteral("宛先のメールアドレスが正しくありません: ");
const QString kBadSender = QStringLiteral("差出人のメールアドレスが正しくありません: ");
const QString kOneSender = QStringLiteral("差出人のメールアドレスは一つだけ指定してください: ");
const QString kUnreadableAttachment = QStringLiteral("添付ファイルを読み込めません: ");

constexpr int kMaxEncodedWord = 75;  // RFC 2047 limit for one encoded word
constexpr int kFoldAt = 78;          // preferred header line length
constexpr int kMaxLine = 998;        // SMTP line limit without CR LF
constexpr int kBase64LineChars = 76;  // base64 body lines, as mailers write them
constexpr int kBase64LineBytes = 57;  // the file bytes one such line carries

struct Mailbox {
    QString name;
    QString address;
};

void ensureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// C0, DEL and C1 controls: any of them in a header field could start a new header or confuse a reader.
bool hasControl(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) return true;
    }
    return false;
}

bool isPrintableAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// A bare addr-spec as SMTP carries it: ASCII, one "@", no spaces or specials.
bool isValidAddress(const QString& a) {
    const qsizetype at = a.lastIndexOf(u'@');
    if (at <= 0 || at == a.size() - 1 || a.count(u'@') != 1) return false;
    for (QChar c : a) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F) return false;
        if (QStringView(u"()<>[]:;,\\\"").contains(c)) return false;
    }
    return true;
}

// Splits "a@b, Name <c@d>, \"Last, First\" <e@f>" at the commas that separate mailboxes.
QStringList splitList(const QString& text) {
    QStringList items;
    QString cur;
    bool quoted = false, angle = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted && c == u'\\' && i + 1 < text.size()) {
            cur += c;
            cur += text[++i];
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            angle = true;
        else if (!quoted && c == u'>')
            angle = false;
        else if (!quoted && !angle && (c == u',' || c == u';')) {
            items << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    items << cur;
    return items;
}

std::optional<Mailbox> parseMailbox(const QString& item) {
    const QString t = item.trimmed();
    const qsizetype lt = t.lastIndexOf(u'<');
    if (lt < 0) {
        if (!isValidAddress(t)) return std::nullopt;
        return Mailbox{QString(), t};
    }
    if (!t.endsWith(u'>')) return std::nullopt;
    Mailbox m;
    m.address = t.mid(lt + 1, t.size() - lt - 2).trimmed();
    m.name = t.left(lt).trimmed();
    if (m.name.size() >= 2 && m.name.startsWith(u'"') && m.name.endsWith(u'"')) {
        QString unquoted;
        for (qsizetype i = 1; i < m.name.size() - 1; ++i) {
            if (m.name[i] == u'\\' && i + 1 < m.name.size() - 1) ++i;
            unquoted += m.name[i];
        }
        m.name = unquoted;
    }
    if (!isValidAddress(m.address)) return std::nullopt;
    return m;
}

// Encoded words of at most 75 characters, each holding whole characters (and, for JIS, a
// complete shift sequence), so that no decoder has to join bytes across words.
QList<QByteArray> encodedWords(const QString& text, bool jis) {
    const QByteArray prefix = jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
    const int maxBase64 = (kMaxEncodedWord - int(prefix.size()) - 2) / 4 * 4;
    auto bytesOf = [jis](const QString& s) { return jis ? Iso2022Jp::encode(s).value_or(QByteArray()) : s.toUtf8(); };
    QList<QByteArray> words;
    QString piece;
    auto flush = [&] {
        if (!piece.isEmpty()) words << prefix + bytesOf(piece).toBase64() + "?=";
        piece.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString next = piece + text.mid(i, len);
        if (!piece.isEmpty() && bytesOf(next).toBase64().size() > maxBase64) flush();
        piece += text.mid(i, len);
        i += len;
    }
    flush();
    return words;
}

// One header field, folded before whitespace so lines stay near 78 characters.
QByteArray headerField(const QByteArray& name, const QList<QByteArray>& tokens) {
    QByteArray out = name + ":";
    qsizetype lineStart = 0;
    bool first = true;
    for (const QByteArray& tok : tokens) {
        if (!first && tok.isEmpty()) {  // keep runs of spaces as they were
            out += ' ';
            continue;
        }
        if (!first && out.size() - lineStart + 1 + tok.size() > kFoldAt) {
            out += "\r\n";
            lineStart = out.size();
        }
        out += ' ';
        out += tok;
        first = false;
    }
    out += "\r\n";
    return out;
}

// Unstructured text (the subject): plain ASCII stays readable, anything else becomes encoded words.
QList<QByteArray> unstructuredTokens(const QString& text, bool jis) {
    if (isPrintableAscii(text) && !text.contains(QStringLiteral("=?"))) {
        const QList<QByteArray> tokens = text.toLatin1().split(' ');
        bool fits = true;
        for (const QByteArray& t : tokens) fits = fits && t.size() < kMaxLine - 20;
        if (fits) return tokens;
    }
    return encodedWords(text, jis);
}

QList<QByteArray> mailboxTokens(const Mailbox& m, bool jis) {
    QList<QByteArray> tokens;
    if (!m.name.isEmpty()) {
        if (isPrintableAscii(m.name) && !m.name.contains(QStringLiteral("=?"))) {
            QByteArray q = m.name.toLatin1();
            q.replace('\\', "\\\\").replace('"', "\\\"");
            tokens << "\"" + q + "\"";
        } else {
            tokens << encodedWords(m.name, jis);
        }
        tokens << "<" + m.address.toLatin1() + ">";
    } else {
        tokens << m.address.toLatin1();
    }
    return tokens;
}

QList<QByteArray> mailboxListTokens(const QList<Mailbox>& list, bool jis) {
    QList<QByteArray> tokens;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QList<QByteArray> t = mailboxTokens(list[i], jis);
        if (i + 1 < list.size()) t.last() += ',';
        tokens << t;
    }
    return tokens;
}

QByteArray rfc5322Date(const QDateTime& dt) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int offset = dt.offsetFromUtc() / 60;
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1], d.day(),
                             months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(), offset < 0 ? '-' : '+',
                             std::abs(offset) / 60, std::abs(offset) % 60)
        .toLatin1();
}

// GMime objects are reference counted; this keeps the unref next to the creation.
template <typename T>
struct GRef {
    T* p;
    explicit GRef(T* obj) : p(obj) {}
    ~GRef() {
        if (p) g_object_unref(p);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

GMimeDataWrapper* wrap(const QByteArray& bytes) {
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    return g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT);
}

bool longestLineExceeds(const QByteArray& bytes, int limit) {
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        if (end - start > limit) return true;
        start = end + 1;
    }
    return false;
}

struct Attachment {
    QString name;
    QString path;
    qint64 size = 0;
    QByteArray mimeType;
};

// The characters an RFC 2231 value carries as they are; every other byte goes as %XX.
bool isAttrChar(uchar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$&+-.^_`|~").contains(char(c));
}

// A file name as the sections of an RFC 2231 value in UTF-8, each at most `maxSection` characters long and
// each holding whole characters, so that no reader has to join the bytes of one character across sections.
QList<QByteArray> rfc2231Sections(const QString& name, int maxSection) {
    QList<QByteArray> sections{QByteArray()};
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype len = (name[i].isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        QByteArray encoded;
        for (char b : name.mid(i, len).toUtf8()) {
            if (isAttrChar(uchar(b)))
                encoded += b;
            else
                encoded += '%' + QByteArray::number(uchar(b), 16).toUpper().rightJustified(2, '0');
        }
        if (!sections.last().isEmpty() && sections.last().size() + encoded.size() > maxSection) sections << QByteArray();
        sections.last() += encoded;
        i += len;
    }
    return sections;
}

// Short printable ASCII names go out as one quoted string in both headers.
bool plainFileName(const QString& name) {
    return isPrintableAscii(name) && name.size() <= 60 && !name.contains(u'"') && !name.contains(u'\\') &&
           !name.contains(QStringLiteral("=?"));
}

// The headers of one attachment; its base64 body follows from the file when the message is read. The file name goes out twice, as Japanese mailers write
// it: RFC 2231 in Content-Disposition's filename* (UTF-8, continuations split between characters), and
// RFC 2047 words in Content-Type's name (ISO-2022-JP when the name fits it, else UTF-8), which older
// readers and phones read instead.
QByteArray attachmentHeaders(const Attachment& a) {
    QByteArray out;
    if (plainFileName(a.name)) {
        const QByteArray quoted = "\"" + a.name.toLatin1() + "\"";
        out += "Content-Type: " + a.mimeType + ";\r\n name=" + quoted + "\r\n";
        out += "Content-Disposition: attachment;\r\n filename=" + quoted + "\r\n";
    } else {
        const bool jis = Iso2022Jp::encode(a.name).has_value();
        out += "Content-Type: " + a.mimeType + ";\r\n name=\"" + encodedWords(a.name, jis).join("\r\n ") + "\"\r\n";
        const QList<QByteArray> sections = rfc2231Sections(a.name, 60);
        out += "Content-Disposition: attachment;";
        if (sections.size() == 1) {
            out += "\r\n filename*=UTF-8''" + sections[0];
        } else {
            for (qsizetype i = 0; i < sections.size(); ++i) {
                out += "\r\n filename*" + QByteArray::number(i) + "*=" + (i == 0 ? "UTF-8''" : "") + sections[i];
                if (i + 1 < sections.size()) out += ';';
            }
        }
        out += "\r\n";
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    return out;
}

// Bytes of a file's base64 body: lines of 76 characters (57 bytes of the file), each ended by CR LF.
qint64 base64Size(qint64 fileSize) {
    const qint64 rest = fileSize % kBase64LineBytes;
    return fileSize / kBase64LineBytes * (kBase64LineChars + 2) + (rest ? (rest + 2) / 3 * 4 + 2 : 0);
}

// A boundary that none of the parts contains. Base64 has neither "-" nor "_", so only the parts held in memory
// can hold it.
QByteArray boundaryFor(const QList<QByteArray>& parts, const QByteArray& fixed) {
    for (;;) {
        const QByteArray boundary =
            !fixed.isEmpty() ? fixed : "=_Tarnwick_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        if (!fixed.isEmpty()) return boundary;
        bool clash = false;
        for (const QByteArray& part : parts) clash = clash || part.contains("--" + boundary);
        if (!clash) return boundary;
    }
}

}  // namespace

MessageBuilder::Built MessageBuilder::build(const OutgoingMail& mail) { return build(mail, Overrides{}); }

MessageBuilder::Built MessageBuilder::build(const OutgoingMail& mail, const Overrides& overrides) {
    Built built = buildStreamed(mail, overrides);
    if (!built.error.isEmpty()) return built;
    MessageReader reader(built);
    QByteArray bytes(qsizetype(built.size), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 n = reader.read(bytes.data() + done, built.size - done);
        if (n < 0) {
            const QString error = reader.error();
            built = Built{};
            built.error = error;
            return built;
        }
        if (n == 0) break;
        done += n;
    }
    built.bytes = bytes;
    return built;
}

MessageBuilder::Built MessageBuilder::buildStreamed(const OutgoingMail& mail) {
    return buildStreamed(mail, Overrides{});
}

MessageBuilder::Built MessageBuilder::buildStreamed(const OutgoingMail& mail, const Overrides& overrides) {
    Built built;
    auto fail = [&built](const QString& error) {
        built = Built{};
        built.error = error;
        return built;
    };

    if (hasControl(mail.from)) return fail(kControlInFrom);
    if (hasControl(mail.to)) return fail(kControlInTo);
    if (hasControl(mail.subject)) return fail(kControlInSubject);

    QList<Mailbox> senders;
    for (const QString& item : splitList(mail.from)) {
        if (item.trimmed().isEmpty()) continue;
        const auto m = parseMailbox(item);
        if (!m) return fail(kBadSender + mail.from.trimmed());
        senders << *m;
    }
    if (senders.isEmpty()) return fail(kNoSender);
    if (senders.size() > 1) return fail(kOneSender + mail.from.trimmed());

    QList<Mailbox> recipients;
    for (const QString& item : splitList(mail.to)) {
        if (item.trimmed().isEmpty()) continue;
        const auto m = parseMailbox(item);
        if (!m) return fail(kBadRecipient + item.trimmed());
        recipients << *m;
    }
    if (recipients.isEmpty()) return fail(kNoRecipient);

    QList<Attachment> attachments;
    QMimeDatabase mimeDb;
    for (const QString& rawPath : mail.attachmentPaths) {
        const QString path = rawPath.trimmed();
        if (path.isEmpty()) continue;
        // Opened here so that an unreadable file refuses the mail before anything goes out; its bytes are read
        // only while the message is.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(kUnreadableAttachment + path + " (" + f.errorString() + ")");
        Attachment a;
        a.path = path;
        a.size = f.size();
        a.name = QFileInfo(path).fileName();
        a.mimeType = mimeDb.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
        if (a.mimeType.isEmpty() || !a.mimeType.contains('/')) a.mimeType = "application/octet-stream";
        attachments << a;
    }

    QString body = mail.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    // One charset for the whole mail: ISO-2022-JP when everything fits, as Japanese readers expect.
    std::optional<QByteArray> jisBody = body.contains(QChar(0)) ? std::nullopt : Iso2022Jp::encode(body);
    bool jis = jisBody.has_value() && Iso2022Jp::encode(mail.subject).has_value();
    for (const Mailbox& m : senders + recipients) jis = jis && Iso2022Jp::encode(m.name).has_value();

    ensureGMime();
    GRef<GMimePart> text(g_mime_part_new_with_type("text", "plain"));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(text.p), "charset", jis ? "ISO-2022-JP" : "UTF-8");
    QByteArray bodyBytes = jis ? *jisBody : body.toUtf8();
    // JIS text travels as 7bit like every Japanese mailer sends it, unless a line is too long for SMTP.
    const bool sevenBit = jis && !longestLineExceeds(bodyBytes, kMaxLine);
    g_mime_part_set_content_encoding(text.p, sevenBit ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_BASE64);
    // GMime turns line ends into CR LF only outside base64; encoded text must carry them itself.
    if (!sevenBit) bodyBytes.replace("\n", "\r\n");
    {
        GMimeDataWrapper* content = wrap(bodyBytes);
        g_mime_part_set_content(text.p, content);
        g_object_unref(content);
    }

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(text.p), options, out.p);
    g_mime_format_options_free(options);
    GByteArray* written = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    QByteArray entityBytes(reinterpret_cast<const char*>(written->data), qsizetype(written->len));

    // With attachments: multipart/mixed, the text first. The parts are put together here, because the file
    // names need both header forms (see attachmentHeaders).
    // The pieces after the header: the text part alone, or the multipart with each file's base64 read later.
    QList<Piece> pieces;
    if (attachments.isEmpty()) {
        pieces << Piece{entityBytes, QString(), 0};
    } else {
        QList<QByteArray> heads{entityBytes};
        for (const Attachment& a : attachments) heads << attachmentHeaders(a);
        const QByteArray boundary = boundaryFor(heads, overrides.boundary);
        QByteArray mixed = "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
        // The line break before each delimiter belongs to the delimiter, so every part keeps its own last one.
        mixed += "--" + boundary + "\r\n" + entityBytes + "\r\n";
        for (qsizetype i = 0; i < attachments.size(); ++i) {
            mixed += "--" + boundary + "\r\n" + heads[i + 1];
            pieces << Piece{mixed, QString(), 0} << Piece{QByteArray(), attachments[i].path, attachments[i].size};
            mixed = "\r\n";
        }
        mixed += "--" + boundary + "--\r\n";
        pieces << Piece{mixed, QString(), 0};
    }

    const QString senderAddress = senders.first().address;
    const QString domain = senderAddress.mid(senderAddress.indexOf(u'@') + 1);
    built.messageId = overrides.messageId.isEmpty()
                          ? QUuid::createUuid().toString(QUuid::Id128) + u'.' +
                                QString::number(QDateTime::currentMSecsSinceEpoch()) + u'@' + domain
                          : overrides.messageId;
    const QDateTime date = overrides.date.isValid() ? overrides.date : QDateTime::currentDateTime();

    QByteArray head;
    head += headerField("From", mailboxListTokens(senders, jis));
    head += headerField("To", mailboxListTokens(recipients, jis));
    head += headerField("Subject", unstructuredTokens(mail.subject, jis));
    head += "Date: " + rfc5322Date(date) + "\r\n";
    head += "Message-ID: <" + built.messageId.toLatin1() + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "X-Mailer: Tarnwick\r\n";

    pieces.prepend(Piece{head, QString(), 0});
    if (!pieces.last().bytes.endsWith("\r\n")) pieces.last().bytes += "\r\n";
    built.pieces = pieces;
    for (const Piece& p : pieces) built.size += p.file.isEmpty() ? p.bytes.size() : base64Size(p.fileSize);
    built.sender = senderAddress;
    for (const Mailbox& m : recipients) built.recipients << m.address;
    return built;
}

MessageReader::MessageReader(const MessageBuilder::Built& built) : pieces_(built.pieces) {}

MessageReader::~MessageReader() = default;

qint64 MessageReader::read(char* to, qint64 max) {
    if (!error_.isEmpty()) return -1;
    qint64 done = 0;
    while (done < max && piece_ < pieces_.size()) {
        const MessageBuilder::Piece& piece = pieces_[piece_];
        if (piece.file.isEmpty()) {
            const qint64 n = std::min(max - done, qint64(piece.bytes.size()) - offset_);
            memcpy(to + done, piece.bytes.constData() + offset_, size_t(n));
            done += n;
            offset_ += n;
            if (offset_ == piece.bytes.size()) {
                ++piece_;
                offset_ = 0;
            }
            continue;
        }
        if (offset_ == encoded_.size()) {
            if (!fillEncoded(piece)) return -1;
            if (encoded_.isEmpty()) {  // the whole file went out
                ++piece_;
                offset_ = 0;
                fileRead_ = 0;
                file_.reset();
                continue;
            }
        }
        const qint64 n = std::min(max - done, qint64(encoded_.size()) - offset_);
        memcpy(to + done, encoded_.constData() + offset_, size_t(n));
        done += n;
        offset_ += n;
    }
    return done;
}

// The next block of the file as base64 lines; empty once the file's size as built has been read. A file that
// ends sooner, or cannot be read, stops the message: half an attachment never goes out as if whole.
bool MessageReader::fillEncoded(const MessageBuilder::Piece& piece) {
    encoded_.clear();
    offset_ = 0;
    if (!file_) {
        file_ = std::make_unique<QFile>(piece.file);
        if (!file_->open(QIODevice::ReadOnly)) {
            error_ = kUnreadableAttachment + piece.file + " (" + file_->errorString() + ")";
            return false;
        }
    }
    constexpr qint64 kBlock = qint64(kBase64LineBytes) * 1024;
    const qint64 want = std::min(kBlock, piece.fileSize - fileRead_);
    if (want == 0) return true;
    QByteArray block(qsizetype(want), Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const qint64 n = file_->read(block.data() + got, want - got);
        if (n <= 0) {
            error_ = kUnreadableAttachment + piece.file + " (" +
                     (n < 0 ? file_->errorString() : QStringLiteral("送信中にファイルが短くなりました")) + ")";
            return false;
        }
        got += n;
    }
    fileRead_ += got;
    const QByteArray base64 = block.toBase64();
    encoded_.reserve(base64.size() + base64.size() / kBase64LineChars * 2 + 2);
    for (qsizetype at = 0; at < base64.size(); at += kBase64LineChars) {
        encoded_.append(base64.constData() + at, std::min<qsizetype>(kBase64LineChars, base64.size() - at));
        encoded_.append("\r\n", 2);
    }
    return true;
}

}  // namespace maillib
