// GLib names a struct member "signals", which Qt headers define as a macro: GMime goes first.
#include <gmime/gmime.h>

#include "maillib/MimeDecoder.h"

#include "maillib/Charset.h"
#include "maillib/MimeParts.h"
#include "maillib/Rfc2047.h"

#include <array>
#include <cstring>
#include <optional>

namespace maillib {

namespace {

// The header block's fields as text: the block itself, subject, sender and date.
DecodedMail headFields(const QByteArray& header) {
    DecodedMail mail;
    mail.header = MimeDecoder::rawToText(header);
    mail.subject = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "Subject"));
    mail.from = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "From"));
    mail.date = MimeDecoder::decodeHeaderText(mimeparts::rawField(header, "Date"));
    return mail;
}

// Everything of the mail but its body text; `single` tells whether the body is one text part.
DecodedMail decodeHead(const store::Blob& raw, GMimeMessage* message, GMimePart** single) {
    const QByteArray header = raw.headerBlock();
    const qint64 bodyStart = mimeparts::bodyStart(raw, header.size());
    DecodedMail mail = headFields(header);

    GMimeObject* top = message ? g_mime_message_get_mime_part(message) : nullptr;
    if (top) {
        mail.multipart = GMIME_IS_MULTIPART(top);
    } else {
        mail.multipart = mimeparts::rawField(header, "Content-Type").trimmed().toLower().startsWith("multipart/");
    }
    // A single text part is the mail's text; anything else is shown as it came (of a message in a file,
    // only its start).
    const bool singleText =
        top && GMIME_IS_PART(top) && !GMIME_IS_MESSAGE_PARTIAL(top) && mimeparts::mediaType(top).startsWith("text/");
    *single = singleText ? GMIME_PART(top) : nullptr;
    if (!singleText && bodyStart >= 0) {
        const auto body = raw.read(bodyStart, raw.inFile() ? mimeparts::kRawBodyTextBytes : raw.size());
        if (body) mail.body = MimeDecoder::rawToText(*body);
    }
    return mail;
}

// The plain road: a mail of one text/plain part whose header is plain enough to read without the parser.

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// A MIME token (RFC 2045): printable ASCII but space and the special characters.
bool isTokenChar(char c) {
    return uchar(c) > 0x20 && uchar(c) < 0x7f && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// A field value unfolded (its line ends taken out) with the white space at either end gone.
QByteArray unfolded(const QByteArray& value) {
    QByteArray out = value;
    out.replace("\r\n", "").replace('\n', "");
    return out.trimmed();
}

struct PlainFields {
    QByteArray charset;   // the charset parameter, empty when none
    QByteArray encoding;  // the transfer encoding in lower case, empty when none
};

// Content-Type "text/plain" with parameters that are tokens or quoted strings without escapes, or no
// Content-Type; nullopt for anything else (the parser then reads it).
std::optional<QByteArray> plainTextCharset(const QByteArray& value) {
    const QByteArray v = unfolded(value);
    if (v.isEmpty()) return std::nullopt;
    qsizetype at = 0;
    const auto token = [&] {
        const qsizetype start = at;
        while (at < v.size() && isTokenChar(v[at])) ++at;
        return v.mid(start, at - start);
    };
    const auto spaces = [&] {
        while (at < v.size() && isSpace(v[at])) ++at;
    };
    if (token().toLower() != "text" || at >= v.size() || v[at] != '/') return std::nullopt;
    ++at;
    if (token().toLower() != "plain") return std::nullopt;
    QByteArray charset;
    bool charsetSeen = false;
    for (;;) {
        spaces();
        if (at == v.size()) return charset;
        if (v[at] != ';') return std::nullopt;
        ++at;
        spaces();
        const QByteArray name = token().toLower();
        if (name.isEmpty() || name.contains('*') || at >= v.size() || v[at] != '=') return std::nullopt;
        ++at;
        QByteArray text;
        if (at < v.size() && v[at] == '"') {
            const qsizetype close = v.indexOf('"', at + 1);
            if (close < 0) return std::nullopt;
            text = v.mid(at + 1, close - at - 1);
            for (const char c : std::as_const(text))
                if (c == '\\' || uchar(c) < 0x20 || uchar(c) >= 0x7f) return std::nullopt;
            at = close + 1;
        } else {
            text = token();
            if (text.isEmpty()) return std::nullopt;
        }
        if (name == "charset") {
            if (charsetSeen) return std::nullopt;
            charsetSeen = true;
            charset = text;
        }
    }
}

// The fields the plain road needs, when every line of the header block is a field ("name:" with a name of
// printable characters) or the continuation of one, and Content-Type and Content-Transfer-Encoding (each at
// most once) are plain: text/plain, and 7bit, 8bit, binary, base64 or quoted-printable.
std::optional<PlainFields> plainFields(const QByteArray& header) {
    PlainFields fields;
    int types = 0, encodings = 0;
    bool first = true;
    for (qsizetype pos = 0; pos < header.size();) {
        const qsizetype nl = header.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? header.size() : nl + 1;
        if (isSpace(header[pos])) {
            if (first) return std::nullopt;  // a continuation of nothing
        } else {
            qsizetype colon = pos;
            while (colon < end && uchar(header[colon]) > 0x20 && uchar(header[colon]) < 0x7f && header[colon] != ':')
                ++colon;
            if (colon == pos || colon >= end || header[colon] != ':') return std::nullopt;
            const QByteArrayView name(header.constData() + pos, colon - pos);
            types += name.compare("Content-Type", Qt::CaseInsensitive) == 0;
            encodings += name.compare("Content-Transfer-Encoding", Qt::CaseInsensitive) == 0;
        }
        first = false;
        pos = end;
    }
    if (types > 1 || encodings > 1) return std::nullopt;
    if (types == 1) {
        const auto charset = plainTextCharset(mimeparts::rawField(header, "Content-Type"));
        if (!charset) return std::nullopt;
        fields.charset = *charset;
    }
    if (encodings == 1) {
        fields.encoding = unfolded(mimeparts::rawField(header, "Content-Transfer-Encoding")).toLower();
        if (fields.encoding != "7bit" && fields.encoding != "8bit" && fields.encoding != "binary" &&
            fields.encoding != "base64" && fields.encoding != "quoted-printable")
            return std::nullopt;
    }
    return fields;
}

// Base64 of whole quantums in lines, padded only at its very end; nullopt for anything else.
std::optional<QByteArray> plainBase64(QByteArrayView text) {
    static const auto rank = [] {
        std::array<signed char, 256> r{};
        r.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) r[uchar(alphabet[i])] = static_cast<signed char>(i);
        return r;
    }();
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* o = out.data();
    quint32 quantum = 0;
    int digits = 0, padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            if (++padding > 2) return std::nullopt;
            ++digits;
            quantum <<= 6;
        } else {
            const int r = rank[uchar(c)];
            if (r < 0 || padding > 0) return std::nullopt;
            quantum = (quantum << 6) | quint32(r);
            ++digits;
        }
        if (digits == 4) {
            *o++ = char(quantum >> 16);
            if (padding < 2) *o++ = char(quantum >> 8);
            if (padding < 1) *o++ = char(quantum);
            quantum = 0;
            digits = 0;
        }
    }
    if (digits != 0) return std::nullopt;
    out.truncate(o - out.constData());
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Quoted-printable whose every "=" starts a soft line break or two upper-case hex digits, and with no white
// space at a line's end; nullopt for anything else.
std::optional<QByteArray> plainQuotedPrintable(QByteArrayView text) {
    const qsizetype n = text.size();
    QByteArray out(n, Qt::Uninitialized);  // never longer than the text
    char* o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if ((c == '\r' || c == '\n') && i > 0 && isSpace(text[i - 1])) return std::nullopt;
        if (c != '=') {
            *o++ = c;
            continue;
        }
        if (i + 1 < n && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < n && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            *o++ = char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (n > 0 && isSpace(text[n - 1])) return std::nullopt;
    out.truncate(o - out.constData());
    return out;
}

}  // namespace

std::optional<DecodedMail> MimeDecoder::decodePlainText(const store::Blob& raw) {
    if (raw.inFile()) return std::nullopt;
    const QByteArray& bytes = raw.bytes();
    const QByteArray header = raw.headerBlock();
    const qint64 start = mimeparts::bodyStart(raw, header.size());
    if (header.isEmpty() || start < 0) return std::nullopt;
    const auto fields = plainFields(header);
    if (!fields) return std::nullopt;
    const QByteArrayView body = QByteArrayView(bytes).sliced(start);
    mimeparts::TextContent content;
    content.charset = fields->charset;
    if (fields->encoding == "base64") {
        auto decoded = plainBase64(body);
        if (!decoded) return std::nullopt;
        content.bytes = std::move(*decoded);
    } else if (fields->encoding == "quoted-printable") {
        auto decoded = plainQuotedPrintable(body);
        if (!decoded) return std::nullopt;
        content.bytes = std::move(*decoded);
    } else {
        content.bytes = body.toByteArray();
    }
    if (content.bytes.size() > mimeparts::kTextBytes) content.bytes.truncate(mimeparts::kTextBytes);
    DecodedMail mail = headFields(header);
    mail.body = mimeparts::decodeTextContent(std::move(content));
    return mail;
}

DecodedMail MimeDecoder::decode(const QByteArray& raw) { return decode(store::Blob(raw)); }

DecodedMail MimeDecoder::decode(const store::Blob& raw) {
    if (auto plain = decodePlainText(raw)) return std::move(*plain);
    return decodeWithParser(raw);
}

DecodedMail MimeDecoder::decodeWithParser(const store::Blob& raw) {
    mimeparts::MessagePtr message = mimeparts::parse(raw);
    GMimePart* single = nullptr;
    DecodedMail mail = decodeHead(raw, message.get(), &single);
    if (single) {
        mimeparts::TextContent content = mimeparts::textContent(single);
        message.reset();  // the parser's copy of the mail goes before the text is decoded
        mail.body = mimeparts::decodeTextContent(std::move(content));
    }
    return mail;
}

DecodedMail mimeparts::decodeParsed(const store::Blob& raw, GMimeMessage* message) {
    GMimePart* single = nullptr;
    DecodedMail mail = decodeHead(raw, message, &single);
    if (single) mail.body = mimeparts::text(single);
    return mail;
}

QString MimeDecoder::decodeHeaderText(const QByteArray& value) { return rfc2047::decode(value); }

QString MimeDecoder::decodeText(const QByteArray& bytes, const QByteArray& charset) {
    return charset::withoutNul(charset::decode(bytes, charset));
}

QString MimeDecoder::rawToText(const QByteArray& bytes) { return charset::withoutNul(charset::guessByLine(bytes)); }

}  // namespace maillib
