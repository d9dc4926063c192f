#include "maillib/HeaderEncoding.h"

#include <QList>

#include <optional>

namespace maillib::headers {

namespace {

// Shorter than the 75 characters RFC 2047 allows a word, so that "Subject: " and its first word share a line.
constexpr int kMaxHeaderWord = 64;
constexpr int kHeaderFoldAt = 78;  // preferred header line length
constexpr int kLongestPlainToken = 900;

bool isPrintableHeader(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// Text a reader takes as it stands: printable ASCII that holds nothing looking like an encoded word.
bool staysPlain(const QString& s) { return isPrintableHeader(s) && !s.contains(QStringLiteral("=?")); }

bool isAddress(const QString& a) {
    const qsizetype at = a.lastIndexOf(u'@');
    if (at <= 0 || at == a.size() - 1 || a.count(u'@') != 1) return false;
    for (QChar c : a) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F) return false;
        if (QStringView(u"()<>[]:;,\\\"").contains(c)) return false;
    }
    return true;
}

QList<QByteArray> encodedWords(const QString& text) {
    const QByteArray prefix = "=?UTF-8?B?";
    const int maxBase64 = (kMaxHeaderWord - int(prefix.size()) - 2) / 4 * 4;
    QList<QByteArray> words;
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty()) words << prefix + piece.toUtf8().toBase64() + "?=";
        piece.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString next = piece + text.mid(i, len);
        if (!piece.isEmpty() && next.toUtf8().toBase64().size() > maxBase64) flush();
        piece += text.mid(i, len);
        i += len;
    }
    flush();
    return words;
}

// Plain text split at single spaces (an empty token keeps a run of spaces), or encoded words.
QList<QByteArray> textTokens(const QString& text) {
    if (text.isEmpty()) return {};
    if (staysPlain(text)) {
        const QList<QByteArray> tokens = text.toLatin1().split(' ');
        bool fits = true;
        for (const QByteArray& t : tokens) fits = fits && t.size() < kLongestPlainToken;
        if (fits) return tokens;
    }
    return encodedWords(text);
}

QByteArray field(const QByteArray& name, const QList<QByteArray>& tokens, const QByteArray& eol) {
    QByteArray out = name + ":";
    qsizetype lineStart = 0;
    bool first = true;
    for (const QByteArray& tok : tokens) {
        if (!first && tok.isEmpty()) {
            out += ' ';
            continue;
        }
        if (!first && out.size() - lineStart + 1 + tok.size() > kHeaderFoldAt) {
            out += eol;
            lineStart = out.size();
        }
        out += ' ';
        out += tok;
        first = false;
    }
    out += eol;
    return out;
}

struct Split {
    QString name, address;
};

// "name <address>" with a valid address in the brackets at the end; nullopt for anything else.
std::optional<Split> splitMailbox(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype lt = t.lastIndexOf(u'<');
    if (lt < 0 || !t.endsWith(u'>')) return std::nullopt;
    Split s{t.left(lt).trimmed(), t.mid(lt + 1, t.size() - lt - 2).trimmed()};
    if (!isAddress(s.address)) return std::nullopt;
    return s;
}

}  // namespace

QByteArray unstructuredField(const QByteArray& name, const QString& text, const QByteArray& eol) {
    return field(name, textTokens(text), eol);
}

QByteArray mailboxField(const QByteArray& name, const QString& text, const QByteArray& eol) {
    const QString t = text.trimmed();
    if (isAddress(t)) return field(name, {t.toLatin1()}, eol);
    const auto split = splitMailbox(t);
    if (!split) return field(name, textTokens(t), eol);  // no address to keep apart: the text as it is
    QList<QByteArray> tokens;
    if (!split->name.isEmpty()) {
        if (staysPlain(split->name)) {
            // Kept as received; a name with specials that came unquoted is quoted so the address stays one.
            QByteArray n = split->name.toLatin1();
            const bool quoted = n.size() >= 2 && n.startsWith('"') && n.endsWith('"');
            bool specials = false;
            for (char c : n) specials = specials || QByteArray("()<>[]:;@\\,.\"").contains(c);
            if (!quoted && specials) n = "\"" + n.replace('\\', "\\\\").replace('"', "\\\"") + "\"";
            tokens << n.split(' ');
        } else {
            tokens << encodedWords(split->name);
        }
    }
    tokens << "<" + split->address.toLatin1() + ">";
    return field(name, tokens, eol);
}

QString bareAddress(const QString& text) {
    const QString t = text.trimmed();
    if (isAddress(t)) return t;
    const auto split = splitMailbox(t);
    return split ? split->address : QString();
}

}  // namespace maillib::headers
