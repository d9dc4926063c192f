// GLib names a struct member "signals", which Qt headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeParts.h"

#include "maillib/Charset.h"
#include "maillib/HtmlToText.h"
#include "maillib/MimeParams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace maillib::mimeparts {
namespace {

void ensureGMimeForParts() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QByteArray streamBytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return array ? QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len)) : QByteArray();
}

// HTML parts often name their charset only in a <meta> element.
QByteArray metaCharset(const QByteArray& html) {
    const QByteArray head = html.left(2048).toLower();
    qsizetype at = head.indexOf("charset=");
    if (at < 0) return {};
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    qsizetype end = at;
    while (end < head.size() &&
           (isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_'))
        ++end;
    return head.mid(at, end - at);
}

// Every line end as CR LF. Text that has only CR LF already comes back as it is, without a copy:
// a large mail is not held twice for nothing.
QString crlf(QString text) {
    const qsizetype n = text.size();
    const QChar* p = text.constData();
    bool clean = true;
    for (qsizetype i = 0; i < n && clean; ++i) {
        if (p[i] == u'\r')
            clean = i + 1 < n && p[i + 1] == u'\n' && (++i, true);
        else if (p[i] == u'\n')
            clean = false;
    }
    if (clean) return text;
    QString out;
    out.reserve(n + n / 16 + 16);
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == u'\r') {
            out.append(QLatin1String("\r\n"));
            if (i + 1 < n && p[i + 1] == u'\n') ++i;
        } else if (p[i] == u'\n') {
            out.append(QLatin1String("\r\n"));
        } else {
            out.append(p[i]);
        }
    }
    return out;
}

}  // namespace

void Unref::operator()(void* object) const {
    if (object) g_object_unref(object);
}

namespace {

// GMime decodes the Subject of every message it parses (the mail and any message inside it) in time
// that grows with the square of the field's length when the field is full of encoded words that never
// close. The subject of the mail is decoded here from the raw bytes anyway, so such a field, far longer
// than any real one, is handed to GMime under another name; a message inside keeps it under that name.
constexpr qsizetype kLongestSubjectForGMime = 16 * 1024;
constexpr qsizetype kMostWordStartsForGMime = 64;

bool isSubjectField(const QByteArray& raw, qsizetype pos) {
    if (raw.size() - pos < 8 || qstrnicmp(raw.constData() + pos, "Subject", 7) != 0) return false;
    qsizetype colon = pos + 7;
    while (colon < raw.size() && (raw[colon] == ' ' || raw[colon] == '\t')) ++colon;
    return colon < raw.size() && raw[colon] == ':';
}

QByteArray withoutHostileSubjects(const QByteArray& raw) {
    QByteArray out;
    qsizetype copied = 0;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype nl = raw.indexOf('\n', pos);
        qsizetype end = nl < 0 ? raw.size() : nl + 1;
        if (isSubjectField(raw, pos)) {
            while (end < raw.size() && (raw[end] == ' ' || raw[end] == '\t')) {
                const qsizetype next = raw.indexOf('\n', end);
                end = next < 0 ? raw.size() : next + 1;
            }
            if (end - pos > kLongestSubjectForGMime &&
                QByteArrayView(raw).sliced(pos, end - pos).count("=?") >= kMostWordStartsForGMime) {
                out.append(QByteArrayView(raw).sliced(copied, pos - copied));
                out.append("X-Long-");
                copied = pos;
            }
        }
        pos = end;
    }
    if (out.isEmpty()) return out;
    out.append(QByteArrayView(raw).sliced(copied));
    return out;
}

// Parses the message a stream holds (the stream is given up). Part contents refer to the stream instead of
// being copied: for a file, they stay in the file.
MessagePtr parseStream(GMimeStream* stream) {
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser, TRUE);
    GMimeParserOptions* options = g_mime_parser_options_new();
    const char* fallback[] = {"UTF-8", "CP932", "ISO-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    g_object_unref(parser);
    g_object_unref(stream);
    return MessagePtr(message);
}

}  // namespace

MessagePtr parse(const QByteArray& raw) {
    ensureGMimeForParts();
    const QByteArray renamed = withoutHostileSubjects(raw);
    const QByteArray& given = renamed.isEmpty() ? raw : renamed;
    return parseStream(g_mime_stream_mem_new_with_buffer(given.constData(), size_t(given.size())));
}

namespace {

// A file of the message opened anew, with its own position, for GMime's stream to read and seek.
int reopen(int fd) {
    const int own = ::open(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), O_RDONLY | O_CLOEXEC);
    return own >= 0 ? own : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

// Whether a message in a file has a Subject field that withoutHostileSubjects would rename, read through
// once in pieces: a field name at a line start, its continuation lines, its length and its "=?" count.
bool hasHostileSubject(const store::Blob& raw) {
    constexpr qint64 kPiece = 1024 * 1024;
    static const char kName[] = "subject";
    enum class At { LineStart, Name, Colon, Line } at = At::LineStart;
    int matched = 0;
    bool inSubject = false, subjectLine = false;
    qint64 fieldStart = 0, words = 0;
    char previous = 0;
    const auto fieldEnds = [&](qint64 end) {
        return inSubject && end - fieldStart > kLongestSubjectForGMime && words >= kMostWordStartsForGMime;
    };
    for (qint64 offset = 0; offset < raw.size(); offset += kPiece) {
        const auto piece = raw.read(offset, kPiece);
        if (!piece) return true;  // unreadable: the careful way
        const char* p = piece->constData();
        const qsizetype n = piece->size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            switch (at) {
            case At::LineStart:
                if (c == ' ' || c == '\t') {
                    subjectLine = inSubject;  // a continuation of the field before
                    at = At::Line;
                    break;
                }
                if (fieldEnds(offset + i)) return true;
                inSubject = subjectLine = false;
                matched = 0;
                at = At::Name;
                [[fallthrough]];
            case At::Name:
                if (matched < 7 && (c | 0x20) == kName[matched]) {
                    if (++matched == 7) at = At::Colon;
                    if (matched == 1) fieldStart = offset + i;
                    break;
                }
                at = At::Line;
                break;
            case At::Colon:
                if (c == ' ' || c == '\t') break;
                if (c == ':') {
                    inSubject = subjectLine = true;
                    words = 0;
                }
                at = At::Line;
                break;
            case At::Line: break;
            }
            if (c == '\n') {
                at = At::LineStart;
            } else if (at == At::Line && subjectLine) {
                if (c == '?' && previous == '=') ++words;
            } else if (at == At::Line && !subjectLine) {
                // The rest of a line of no interest: straight to its end.
                const void* nl = std::memchr(p + i, '\n', size_t(n - i));
                if (!nl) {
                    previous = p[n - 1];
                    break;
                }
                i = static_cast<const char*>(nl) - p;
                at = At::LineStart;
            }
            previous = c;
        }
    }
    return fieldEnds(raw.size());
}

MessagePtr parse(const store::Blob& raw) {
    if (!raw.inFile()) return parse(raw.bytes());
    if (hasHostileSubject(raw)) {
        // Rare and hostile: such a message is parsed in memory, where the field can be renamed.
        const auto bytes = raw.all();
        return bytes ? parse(*bytes) : MessagePtr();
    }
    ensureGMimeForParts();
    const int fd = reopen(raw.fd());
    if (fd < 0) return {};
    return parseStream(g_mime_stream_fs_new(fd));  // the stream owns fd
}

qint64 bodyStart(const store::Blob& raw, qint64 headerSize) {
    const auto gap = raw.read(headerSize, 2);
    if (gap && gap->startsWith("\r\n")) return headerSize + 2;
    if (gap && gap->startsWith('\n')) return headerSize + 1;
    return -1;
}

RawSplit splitRaw(const QByteArray& raw) {
    const store::Blob blob(raw);
    QByteArray header = blob.headerBlock(raw.size());
    const qint64 start = bodyStart(blob, header.size());
    return {std::move(header), start < 0 ? QByteArray() : raw.mid(start)};
}

QByteArray rawField(const QByteArray& header, const QByteArray& name) {
    qsizetype pos = 0;
    while (pos < header.size()) {
        qsizetype nl = header.indexOf('\n', pos);
        qsizetype end = nl < 0 ? header.size() : nl + 1;
        // Old mailers may put white space between the field name and its colon.
        qsizetype colon = pos + name.size();
        while (colon < end && (header[colon] == ' ' || header[colon] == '\t')) ++colon;
        if (colon < end && header[colon] == ':' &&
            qstrnicmp(header.constData() + pos, name.constData(), name.size()) == 0) {
            // The field runs on over continuation lines that start with white space.
            while (end < header.size() && (header[end] == ' ' || header[end] == '\t')) {
                qsizetype next = header.indexOf('\n', end);
                end = next < 0 ? header.size() : next + 1;
            }
            return header.mid(colon + 1, end - colon - 1);
        }
        pos = end;
    }
    return {};
}

QByteArray rawHeader(GMimeObject* object, const char* name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    if (!list) return {};
    const int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* headerName = header ? g_mime_header_get_name(header) : nullptr;
        if (headerName && g_ascii_strcasecmp(headerName, name) == 0) {
            const char* value = g_mime_header_get_raw_value(header);
            return value ? QByteArray(value) : QByteArray();
        }
    }
    return {};
}

QByteArray mediaType(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* sub = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    if (!media || !sub) return "text/plain";
    return (QByteArray(media) + '/' + QByteArray(sub)).toLower();
}

QByteArray content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, mem);
    QByteArray bytes = streamBytes(mem);
    g_object_unref(mem);
    return bytes;
}

namespace {

// The start of a part's content, transfer decoding undone: at most `limit` bytes (more is not read).
QByteArray contentStart(GMimePart* part, qint64 limit, bool* cut) {
    *cut = false;
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* source = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!source) return {};
    g_mime_stream_reset(source);
    GMimeStream* decoded = g_mime_stream_filter_new(source);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GMimeFilter* filter = g_mime_filter_basic_new(encoding, FALSE);
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded), filter);
        g_object_unref(filter);
    }
    QByteArray out;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = g_mime_stream_read(decoded, buffer, sizeof buffer);
        if (n <= 0) break;
        const qint64 room = limit - out.size();
        out.append(buffer, qsizetype(qMin<qint64>(n, room)));
        if (n > room || (n == room && !g_mime_stream_eos(decoded))) {
            *cut = true;
            break;
        }
    }
    g_object_unref(decoded);
    return out;
}

}  // namespace

TextContent textContent(GMimePart* part, bool* cut) {
    GMimeObject* object = GMIME_OBJECT(part);
    TextContent t;
    t.html = mediaType(object) == "text/html";
    bool wasCut = false;
    t.bytes = contentStart(part, t.html ? kHtmlBytes : kTextBytes, &wasCut);
    if (cut) *cut = wasCut;
    t.charset = g_mime_object_get_content_type_parameter(object, "charset");
    if (t.html && t.charset.isEmpty()) t.charset = metaCharset(t.bytes);
    return t;
}

bool writeLeaf(GMimeObject* leaf, int fd) {
    GMimeStream* out = g_mime_stream_fs_new(fd);
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(out), FALSE);
    errno = 0;
    ssize_t written = -1;
    if (GMIME_IS_MESSAGE_PART(leaf)) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
        if (message) {
            GMimeFormatOptions* options = g_mime_format_options_clone(g_mime_format_options_get_default());
            g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
            written = g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out);
            g_mime_format_options_free(options);
        }
    } else if (GMIME_IS_PART(leaf)) {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(leaf));
        if (wrapper) written = g_mime_data_wrapper_write_to_stream(wrapper, out);
    }
    g_object_unref(out);
    if (written < 0 && errno == 0) errno = EIO;
    return written >= 0;
}

QString decodeTextContent(TextContent content) {
    QString decoded = charset::decode(content.bytes, content.charset);
    content.bytes = QByteArray();  // the bytes are not needed past this point: a large mail is not held twice
    return charset::withoutNul(content.html ? htmlToText(decoded) : crlf(std::move(decoded)));
}

QString text(GMimePart* part) { return decodeTextContent(textContent(part)); }

QString fileName(GMimeObject* object) {
    QString name = mimeparams::value(rawHeader(object, "Content-Disposition"), "filename");
    if (name.isEmpty()) name = mimeparams::value(rawHeader(object, "Content-Type"), "name");
    return name;
}

bool isAttachment(GMimeObject* object) {
    if (GMIME_IS_MESSAGE_PART(object)) return true;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (disposition && g_mime_content_disposition_is_attachment(disposition)) return true;
    const QByteArray type = mediaType(object);
    if (type != "text/plain" && type != "text/html") return true;
    return !fileName(object).isEmpty();
}

QByteArray serialize(GMimeMessage* message) { return serializeObject(GMIME_OBJECT(message)); }

QByteArray serializeObject(GMimeObject* object) {
    GMimeFormatOptions* options = g_mime_format_options_clone(g_mime_format_options_get_default());
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(object, options, mem);
    QByteArray bytes = streamBytes(mem);
    g_object_unref(mem);
    g_mime_format_options_free(options);
    return bytes;
}

QByteArray embeddedMessage(GMimeObject* object) {
    GMimeMessage* message =
        GMIME_IS_MESSAGE_PART(object) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)) : nullptr;
    return message ? serialize(message) : QByteArray();
}

}  // namespace maillib::mimeparts
