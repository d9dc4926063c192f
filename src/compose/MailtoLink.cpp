/*
 * Turns a mailto: link into a MailtoLink, or into a reason for refusing it. parseMailto strips the
 * scheme and any fragment, then splits the link at the first "?" into an address part and
 * "&"-separated fields. Every piece runs through decode, which gathers percent escapes and typed
 * text into one byte string and then requires that string to be UTF-8. Address lists go through
 * addAddresses, the subject through oneLine and the body through bodyText. The first step that
 * fails writes the reason, and parseMailto returns with link empty; mailtoRefusedText builds the
 * user's message from that reason.
 */
#include "compose/MailtoLink.h"

#include <QStringDecoder>

namespace compose {
namespace {

const QString kScheme = QStringLiteral("mailto:");
const QString kRefused = QStringLiteral("メールのリンクを開けません。\nリンク: %1\n理由: %2");
const QString kNotMailto = QStringLiteral("「mailto:」で始まるリンクではありません。");
const QString kBadPercent = QStringLiteral("「%」の後に16進数2桁がありません。");
const QString kNotUtf8 = QStringLiteral("UTF-8として読めない文字があります。");
const QString kBadAddress = QStringLiteral("「%1」はメールアドレスではありません。");
constexpr int kShownLinkChars = 200;

// The value of one hex digit in either case, e.g. 'b' and 'B' both give 11; anything else gives
// -1, which decode takes as a broken escape.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Percent-decoded as UTF-8; nullopt (with the reason) for a broken escape or bytes that are not UTF-8.
std::optional<QString> decode(QStringView part, QString* reason) {
    QByteArray bytes;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] != u'%') {
            // Text typed into the link as it stands (a surrogate pair stays whole).
            qsizetype n = 1;
            if (part[i].isHighSurrogate() && i + 1 < part.size() && part[i + 1].isLowSurrogate()) n = 2;
            bytes += part.mid(i, n).toUtf8();
            i += n - 1;
            continue;
        }
        // Both digits must exist: for "%4" at the end, i + 2 equals the size, so hi and lo are -1
        // and the link is refused without reading past the end.
        const int hi = i + 2 < part.size() ? hexValue(part[i + 1]) : -1;
        const int lo = i + 2 < part.size() ? hexValue(part[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            *reason = kBadPercent;
            return std::nullopt;
        }
        // Escapes add raw bytes, e.g. "%2C" gives 2 * 16 + 12 = 44; a character spelled as several
        // escapes only becomes one character in the UTF-8 check below.
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any invalid sequence sets the error flag, so one bad byte refuses the whole part instead of
    // showing a replacement character.
    if (utf8.hasError()) {
        *reason = kNotUtf8;
        return std::nullopt;
    }
    return text;
}

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// The addresses of a comma-separated list; empty items are skipped.
bool addAddresses(const QString& list, QStringList* into, QString* reason) {
    // Splitting happens after decoding, so "%2C" separates addresses just as a typed comma does;
    // "a@x, ,b@y" yields two addresses.
    for (const QString& item : list.split(u',')) {
        const QString address = item.trimmed();
        if (address.isEmpty()) continue;
        // An address needs an "@" and no space or control character anywhere, so "a b@x" is
        // refused and its text goes into the reason; nothing else about the address is checked.
        bool plain = address.contains(u'@');
        for (QChar c : address) plain = plain && !isControl(c) && !c.isSpace();
        if (!plain) {
            *reason = kBadAddress.arg(address);
            return false;
        }
        into->append(address);
    }
    return true;
}

// One line: every run of line breaks and other control characters becomes one space.
QString oneLine(const QString& text) {
    QString line;
    bool inRun = false;
    // Trace: "a\r\n\tb" gives "a b", because CR, LF and the tab (0x09) form one run.
    for (QChar c : text) {
        if (isControl(c)) {
            if (!inRun) line += u' ';
            inRun = true;
        } else {
            line += c;
            inRun = false;
        }
    }
    return line;
}

// Line breaks as "\n"; other control characters but the tab are dropped (a NUL would end the stored body).
QString bodyText(QString text) {
    // CR LF is replaced before a lone CR, so "a\r\nb\rc" becomes "a\nb\nc" rather than getting a
    // doubled break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.removeIf([](QChar c) { return isControl(c) && c != u'\n' && c != u'\t'; });
    return text;
}

}  // namespace

MailtoParse parseMailto(const QString& text) {
    MailtoParse result;
    // Surrounding whitespace is trimmed first, so " MAILTO:x@y " is accepted; the scheme match
    // ignores case.
    const QString link = text.trimmed();
    if (!link.startsWith(kScheme, Qt::CaseInsensitive)) {
        result.reason = kNotMailto;
        return result;
    }
    QStringView rest = QStringView(link).mid(kScheme.size());
    // The fragment is cut before looking for "?", so a "#" inside a field value ends the link
    // there.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    const QStringView toPart = question >= 0 ? rest.left(question) : rest;
    const QStringView fields = question >= 0 ? rest.mid(question + 1) : QStringView();

    MailtoLink mail;
    // decode writes straight into result.reason; every early return leaves link empty, which is
    // how callers tell a refusal.
    const std::optional<QString> to = decode(toPart, &result.reason);
    if (!to || !addAddresses(*to, &mail.to, &result.reason)) return result;
    bool haveSubject = false;
    bool haveBody = false;
    // Empty pieces from "&&" or a trailing "&" are skipped; a field without "=" gets an empty
    // value.
    for (QStringView field : fields.split(u'&')) {
        if (field.isEmpty()) continue;
        const qsizetype eq = field.indexOf(u'=');
        // Names are decoded before they are lower-cased and compared, so "SUBJECT" or "%73ubject"
        // counts as subject; a broken escape even in an ignored field refuses the link.
        const std::optional<QString> name = decode(eq >= 0 ? field.left(eq) : field, &result.reason);
        const std::optional<QString> value = decode(eq >= 0 ? field.mid(eq + 1) : QStringView(), &result.reason);
        if (!name || !value) return result;
        const QString key = name->toLower();
        if (key == QStringLiteral("to")) {
            if (!addAddresses(*value, &mail.to, &result.reason)) return result;
        } else if (key == QStringLiteral("cc")) {
            if (!addAddresses(*value, &mail.cc, &result.reason)) return result;
        } else if (key == QStringLiteral("bcc")) {
            if (!addAddresses(*value, &mail.bcc, &result.reason)) return result;
        } else if (key == QStringLiteral("subject") && !haveSubject) {
            mail.subject = oneLine(*value);
            haveSubject = true;
        } else if (key == QStringLiteral("body") && !haveBody) {
            mail.body = bodyText(*value);
            haveBody = true;
        }
    }
    result.link = std::move(mail);
    return result;
}

QString mailtoRefusedText(const QString& text, const QString& reason) {
    // Links longer than kShownLinkChars are cut in the box, e.g. a 250-character link shows its
    // first 200 characters followed by "…".
    const QString shown = text.size() > kShownLinkChars ? text.left(kShownLinkChars) + QStringLiteral("…") : text;
    return kRefused.arg(shown, reason);
}

}  // namespace compose
